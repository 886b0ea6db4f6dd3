/*
 * Reduces an engine's clock, scenes and objects to one number and logs it at intervals, so that
 * two runs can be compared as text. hashGameState feeds the clock, then the object trees, into a
 * single StateHasher; hashObjectTree passes each field to StateHasher::value, which dispatches on
 * its type. The running hash depends on order, so moving any of these calls changes the digests.
 * The output setting is process-wide: setStateHashOutput has to run before forLaunch, which reads
 * it and returns the log.
 */
#include "app/state_hash.hpp"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/engine.hpp"

namespace canopy {

namespace {

// Kind bytes that start every hashed item.
enum class Kind : uint8_t {
    // The numbers themselves are hashed, so inserting or reordering kinds changes the digests and
    // breaks comparison with logs written before.
    None = 1,
    False,
    True,
    Int,
    Number,
    String,
    Vec3,
    Object,
    Component,
    List,
    Map,
    Unresolved,
    GameObject,
    ObjectEnd,
    ComponentHeader,
    Clock,
    SceneHeader,
};

constexpr double kStep = 1e4;  // numbers are hashed in steps of 1e-4
// Anything beyond this (in steps) saturates; no game value comes near it, and llround of a larger
// double would overflow.
constexpr double kLimit = 4e18;
// The three codes lie outside the saturated range of -4e18 to 4e18, so no finite number can hash
// like one of them.
constexpr int64_t kNaN = INT64_MIN;
constexpr int64_t kPlusInf = INT64_MAX;
constexpr int64_t kMinusInf = INT64_MIN + 1;

std::string g_output;

// Pre-order walk. ObjectEnd closes each object after its children, which keeps nesting apart: a
// child B of A gives A B End End, siblings give A End B End.
void hashObjectTree(StateHasher& h, GameObject& o) {
    h.u64(static_cast<uint64_t>(Kind::GameObject));
    h.str(o.name);
    h.boolean(o.activeSelf());
    const Vec3 p = o.position();
    const Quat q = o.rotation();
    for (float c : {p.x, p.y, p.z, q.x, q.y, q.z, q.w}) h.number(c);
    for (const auto& c : o.components()) {
        h.u64(static_cast<uint64_t>(Kind::ComponentHeader));
        h.str(c->type().name);
        h.boolean(c->enabled());
        // Fields of the type and of its registered bases: the base's table is its own.
        for (const TypeInfo* t = &c->type(); t; t = t->base())
            for (const FieldInfo& f : t->fields) {
                h.str(f.name);
                h.value(f.get(*c));
            }
    }
    for (GameObject* ch : o.children()) hashObjectTree(h, *ch);
    h.u64(static_cast<uint64_t>(Kind::ObjectEnd));
}

}  // namespace

void StateHasher::bytes(const void* data, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        h_ ^= b[i];
        h_ *= 1099511628211ull;
    }
}

void StateHasher::u64(uint64_t v) {
    unsigned char b[8];
    // Lowest byte first: 0x0102 goes in as 02, 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));  // fixed byte order
    bytes(b, sizeof b);
}

void StateHasher::boolean(bool b) {
    const unsigned char k = static_cast<unsigned char>(b ? Kind::True : Kind::False);
    bytes(&k, 1);
}

int64_t quantiseForHash(double d) {
    // NaN has to leave first: it fails both comparisons below and would reach llround, which has
    // no defined result for it.
    if (std::isnan(d)) return kNaN;
    const double s = d * kStep;
    // isinf looks at d, not s: a finite 1e305 overflows to infinity when scaled, yet still gets
    // the saturated code rather than the infinity one.
    if (s >= kLimit) return std::isinf(d) ? kPlusInf : static_cast<int64_t>(kLimit);
    if (s <= -kLimit) return std::isinf(d) ? kMinusInf : -static_cast<int64_t>(kLimit);
    // 1.23456 scales to 12345.6 and gives 12346; -0.00004 scales to -0.4 and gives 0.
    return static_cast<int64_t>(std::llround(s));  // llround(-0.0) is 0: the sign of zero is gone
}

void StateHasher::number(double d) {
    const unsigned char k = static_cast<unsigned char>(Kind::Number);
    bytes(&k, 1);
    u64(static_cast<uint64_t>(quantiseForHash(d)));
}

void StateHasher::str(std::string_view s) {
    const unsigned char k = static_cast<unsigned char>(Kind::String);
    bytes(&k, 1);
    u64(s.size());
    bytes(s.data(), s.size());
}

void StateHasher::value(const Value& v) {
    auto kind = [&](Kind k) {
        const unsigned char b = static_cast<unsigned char>(k);
        bytes(&b, 1);
    };
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                kind(Kind::None);
            } else if constexpr (std::is_same_v<T, bool>) {
                boolean(x);
            } else if constexpr (std::is_same_v<T, long long>) {
                // The kind keeps integers apart from doubles: integer 1 and 1.0 hash differently.
                kind(Kind::Int);
                u64(static_cast<uint64_t>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                number(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                str(x);
            } else if constexpr (std::is_same_v<T, Vec3>) {
                kind(Kind::Vec3);
                number(x.x), number(x.y), number(x.z);
            } else if constexpr (std::is_same_v<T, ObjectHandle>) {
                if (GameObject* o = detail::resolveObject(x.h)) {
                    kind(Kind::Object);
                    str(o->path());
                } else {
                    // Handles that resolve to no object give this same item, whatever their slot
                    // held before.
                    kind(Kind::Unresolved);
                }
            } else if constexpr (std::is_same_v<T, ComponentHandle>) {
                if (Component* c = detail::resolveComponent(x.h)) {
                    kind(Kind::Component);
                    str(c->gameObject().path());
                    str(c->type().name);
                } else {
                    kind(Kind::Unresolved);
                }
            } else if constexpr (std::is_same_v<T, ValueList>) {
                kind(Kind::List);
                u64(x.size());
                for (const Value& e : x) value(e);
            } else {
                // A type added to Value and not handled above stops the build here instead of
                // being hashed as a map.
                static_assert(std::is_same_v<T, ValueMap>);
                kind(Kind::Map);
                u64(x.size());
                for (const auto& [k, e] : x) {
                    str(k);
                    value(e);
                }
            }
        },
        v.v);
}

uint64_t hashGameState(Engine& e) {
    StateHasher h;
    const Time& t = e.time();
    h.u64(static_cast<uint64_t>(Kind::Clock));
    h.u64(t.frameCount);
    h.number(t.time);
    h.number(t.unscaledTime);
    h.number(t.timeScale);
    if (const Scene* sc = e.activeScene()) {
        h.u64(static_cast<uint64_t>(Kind::SceneHeader));
        h.str(sc->name);
        // Widened with its sign, so a build index of -1 goes in as eight 0xff bytes.
        h.u64(static_cast<uint64_t>(static_cast<int64_t>(sc->buildIndex)));
        for (GameObject* r : sc->roots) hashObjectTree(h, *r);
    }
    // The objects kept across loads, in the engine's order.
    h.u64(static_cast<uint64_t>(Kind::SceneHeader));
    for (GameObject* r : e.persistentScene().roots)
        if (!r->isDestroying()) hashObjectTree(h, *r);
    return h.digest();
}

bool setStateHashOutput(const std::string& file, std::string& error) {
    if (!file.empty() && file != "-") {
        // Opening with "w" empties the file and shows at once whether it can be written. On
        // failure g_output keeps its previous value.
        std::FILE* f = std::fopen(file.c_str(), "w");
        if (!f) {
            error = "cannot write the state hash file " + file + ": " + std::strerror(errno);
            return false;
        }
        std::fclose(f);
    }
    g_output = file;
    return true;
}

const std::string& stateHashOutput() { return g_output; }

std::unique_ptr<StateHashLog> StateHashLog::forLaunch() {
    if (g_output.empty()) return nullptr;
    // stdout is passed as not owned, so the destructor leaves it open.
    if (g_output == "-") return std::make_unique<StateHashLog>(stdout, false);
    // Append mode keeps the lines of earlier logs; "w" here would drop them.
    std::FILE* f = std::fopen(g_output.c_str(), "a");
    if (!f) {
        std::fprintf(stderr, "canopy: cannot append to the state hash file %s: %s\n", g_output.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    return std::make_unique<StateHashLog>(f, true);
}

StateHashLog::~StateHashLog() {
    if (owned_ && out_) std::fclose(out_);
}

void StateHashLog::afterFrame(Engine& e) {
    const uint64_t n = e.time().frameCount;
    // Skips frame 0 and a repeated call for a frame already logged: if the count stays at 120 over
    // several calls, one line is written.
    if (n == 0 || n == lastFrame_ || n % kStateHashEveryFrames != 0) return;
    lastFrame_ = n;
    std::fprintf(out_, "frame %" PRIu64 " hash %016" PRIx64 "\n", n, hashGameState(e));
    std::fflush(out_);  // script runs fork: nothing may wait in a buffer
}

}  // namespace canopy
