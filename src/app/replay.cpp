/*
 * Records a run of the game as a text file and plays it back step by step. The header holds the
 * build, seed, window flag, ad options and store contents, ending at "start"; after it comes one
 * "f" line per step, with other events on lines between them. Recorder::begin comes first, then
 * beforeStep and afterStep around each step, since held input is written as differences from the
 * state the last step left. On the way back, read checks the header, Playback builds a host from
 * it and Player replays the lines.
 */
#include "app/replay.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/crash_report.hpp"
#include "app/game_host.hpp"
#include "app/version.hpp"
#include "platform/diag.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/store/settings_store.hpp"
#include "platform/ui/ui.hpp"

namespace canopy::replay {

namespace {

constexpr const char* kMagic = "canopy-replay 1";
// Not owned: the caller of Recorder::open holds the recorder, and its destructor clears this
// pointer.
Recorder* g_current = nullptr;

// Words are written with %-escapes for the characters that would split them.
std::string encode(std::string_view s) {
    std::string out;
    for (char c : s) {
        // The percent sign is escaped too, or decode could not tell a literal one from an escape:
        // "50% off" becomes "50%25%20off".
        if (c == ' ' || c == '%' || c == '\n' || c == '\r' || c == '\t') {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
            out += b;
        } else {
            out += c;
        }
    }
    return out;
}
std::string decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two characters after the percent sign; a percent sign nearer the end is
        // kept as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}
// Hexadecimal floating point keeps every bit, so strtod gives back the very same number where
// rounded decimals could let a replay drift; 0.5 is written as 0x1p-1.
std::string hex(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%a", v);
    return b;
}
// Runs of whitespace count as one separator, so an empty field leaves no word at all; writers and
// readers of the format have to allow for that.
std::vector<std::string> words(const std::string& l) {
    std::vector<std::string> w;
    std::istringstream in(l);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// "Root/Child/Button" and the rank among the live objects of that type at that path, which tells
// apart siblings of one name.
std::string pathOf(const GameObject& o) {
    std::string p = o.name;
    for (const GameObject* q = o.parent(); q; q = q->parent()) p = q->name + "/" + p;
    return p;
}
// Recording and playback both look objects up here, so a rank names the same object only while
// findObjectsOfType returns them in the same order in both runs.
template <class T>
std::vector<T*> atPath(const std::string& path) {
    std::vector<T*> out;
    for (T* c : engine().findObjectsOfType<T>())
        if (pathOf(c->gameObject()) == path) out.push_back(c);
    return out;
}
// Gives two words, the escaped path and the rank: the second of two buttons at "Menu/Play Now"
// becomes "Menu/Play%20Now 1".
template <class T>
std::string addressOf(T& c) {
    const std::string p = pathOf(c.gameObject());
    const auto same = atPath<T>(p);
    std::size_t rank = 0;
    for (std::size_t i = 0; i < same.size(); ++i)
        if (same[i] == &c) rank = i;
    return encode(p) + " " + std::to_string(rank);
}

// Installed as the UI's input observer while a recorder is open. A button carries no value, so it
// goes its own way.
void onUiInput(Component& c, float value) {
    Recorder* r = Recorder::current();
    if (!r) return;
    if (dynamic_cast<Button*>(&c))
        r->uiPress(c);
    else
        r->uiValue(c, value);
}

}  // namespace

// Keys stored as false are left out, because beforeStep compares by presence: a released key may
// still sit in the map with the value false.
InputState InputState::of(const Input& in) {
    InputState s;
    s.axis = in.axis;
    for (auto& [k, v] : in.held)
        if (v) s.held[k] = true;
    return s;
}

// The newest recorder becomes the current one and takes over the UI observer and the crash
// report's replay path. When the file cannot be opened, none of these change and the result is
// null.
std::unique_ptr<Recorder> Recorder::open(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Recorder> r(new Recorder(f, path));
    g_current = r.get();
    observeUiInput(&onUiInput);
    crash::setReplayPath(path);
    diag::line("recording the run to " + path);
    return r;
}

Recorder::~Recorder() {
    // If a newer recorder has been opened meanwhile, the shared hooks belong to it, and the older
    // one going away must leave them alone.
    if (g_current == this) {
        g_current = nullptr;
        observeUiInput(nullptr);
        crash::setReplayPath("");
    }
    if (f_) std::fclose(f_);
}

Recorder* Recorder::current() { return g_current; }

// Writes without flushing; an event line gets flushed along with the next step line.
void Recorder::line(const std::string& l) {
    std::fputs(l.c_str(), f_);
    std::fputc('\n', f_);
}

void Recorder::begin(uint32_t seed, bool window, const SettingsStore& store) {
    line(kMagic);
    // The dash stands for an empty build id, which would otherwise leave two words where read
    // expects three.
    line("build " + std::string(version()) + " " + (buildId().empty() ? "-" : buildId()));
    line("seed " + std::to_string(seed));
    line(std::string("window ") + (window ? "1" : "0"));
    for (const std::string& a : SdkServices::launchAdsOptions()) line("ads " + encode(a));
    // The replay starts from a fresh store, so the values have to be written as they are before
    // the first step. Settings of any other type are left out.
    for (const std::string& k : store.keys()) {
        switch (store.typeOf(k)) {
            case SettingType::Int:
                line("store i " + encode(k) + " " + std::to_string(store.getInt(k, 0)));
                break;
            case SettingType::Float:
                line("store f " + encode(k) + " " + hex(store.getFloat(k, 0)));
                break;
            case SettingType::String:
                line("store s " + encode(k) + " " + encode(store.getString(k, "")));
                break;
            default:
                break;
        }
    }
    line("start");
    std::fflush(f_);
}

// Writes axis and held keys only where they differ from the last state, but pressed and released
// keys in full each time. With a dt of 0.015625 and Jump newly held and pressed, the line is "f
// 0x1p-6 h+ Jump p Jump".
void Recorder::beforeStep(const Input& in, double dt) {
    std::string l = "f " + hex(dt);
    const InputState now = InputState::of(in);
    if (now.axis.x != last_.axis.x || now.axis.y != last_.axis.y || now.axis.z != last_.axis.z)
        l += " a " + hex(now.axis.x) + " " + hex(now.axis.y) + " " + hex(now.axis.z);
    for (auto& [k, v] : now.held)
        if (!last_.held.count(k)) l += " h+ " + encode(k);
    for (auto& [k, v] : last_.held)
        if (!now.held.count(k)) l += " h- " + encode(k);
    for (auto& [k, v] : in.pressed)
        if (v) l += " p " + encode(k);
    for (auto& [k, v] : in.released)
        if (v) l += " r " + encode(k);
    line(l);
    std::fflush(f_);  // a crash keeps every step before it
}

// Taken after the step, so that input changes the step itself made are not written as outside
// input.
void Recorder::afterStep(const Input& in) { last_ = InputState::of(in); }

// The cast is unchecked: the caller must pass a Button, as onUiInput does after its dynamic_cast.
void Recorder::uiPress(Component& button) { line("button " + addressOf(static_cast<Button&>(button))); }
void Recorder::uiValue(Component& c, float value) {
    if (auto* s = dynamic_cast<Slider*>(&c))
        line("slider " + addressOf(*s) + " " + hex(value));
    else if (auto* t = dynamic_cast<Toggle*>(&c))
        line("toggle " + addressOf(*t) + " " + (value != 0 ? "1" : "0"));
}
void Recorder::focus(bool on) { line(std::string("focus ") + (on ? "1" : "0")); }
void Recorder::adClosed() { line("ad-close"); }
// Has the form of a header store line, but after "start" Player applies it at this point of the
// run.
void Recorder::storeInt(const std::string& key, int32_t value) {
    line("store i " + encode(key) + " " + std::to_string(value));
}
void Recorder::load(int buildIndex) { line("load " + std::to_string(buildIndex)); }

bool read(const std::string& path, Recording& out, std::string& error) {
    std::ifstream in(path);
    if (!in) return error = "cannot read " + path, false;
    std::string l;
    int n = 0;
    auto bad = [&](const std::string& why) {
        error = path + ":" + std::to_string(n) + ": " + why;
        return false;
    };
    if (!std::getline(in, l) || (++n, l != kMagic)) return bad("not a canopy replay");
    bool started = false;
    while (std::getline(in, l)) {
        ++n;
        // Lines after "start" are kept raw; a bad one is reported when Player reaches it.
        if (started) {
            out.lines.push_back(l);
            continue;
        }
        const auto w = words(l);
        if (w.empty()) continue;
        if (w[0] == "build" && w.size() == 3) {
            out.version = w[1];
            out.buildId = w[2] == "-" ? "" : w[2];
        } else if (w[0] == "seed" && w.size() == 2) {
            out.seed = static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 10));
        } else if (w[0] == "window" && w.size() == 2) {
            out.window = w[1] == "1";
        } else if (w[0] == "ads" && w.size() == 2) {
            out.ads.push_back(decode(w[1]));
        } else if (w[0] == "store" && w.size() >= 3) {
            // Drops the leading "store ", so "store i coins 5" is kept as "i coins 5". Three words
            // are enough because an empty string value leaves no fourth.
            out.store.push_back(l.substr(6));
        } else if (w[0] == "start") {
            started = true;
        } else {
            return bad("unknown header line \"" + l + "\"");
        }
    }
    if (!started) return bad("the replay ends before its first step");
    // Both version and build id must match; two builds without an id match on the version alone.
    if (out.version != version() || out.buildId != buildId())
        return error = path + " was recorded by canopy " + out.version + " (build " +
                       (out.buildId.empty() ? "unknown" : out.buildId.substr(0, 12)) + "); this is " +
                       versionLine() + ": a replay plays only on the build that recorded it",
               false;
    return true;
}

// Sets the recorded keys without clearing others, so it expects a fresh store. A bad line returns
// before the commit.
bool Player::restoreStore(SettingsStore& store, std::string& error) const {
    for (const std::string& s : rec_.store) {
        const auto w = words(s);
        if (w.size() < 2) return error = "bad store line \"" + s + "\"", false;
        const std::string key = decode(w[1]), value = w.size() > 2 ? decode(w[2]) : "";
        if (w[0] == "i")
            store.setInt(key, static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)));
        else if (w[0] == "f")
            store.setFloat(key, std::strtof(value.c_str(), nullptr));
        else
            store.setString(key, value);
    }
    store.commit();
    return true;
}

// Applies event lines until it has run one "f" line, then returns true. False means the end of the
// recording or a failure; only a failure sets error, so the caller must pass it in empty.
bool Player::step(GameHost& host, std::string& error) {
    Engine& e = host.engine();
    auto fail = [&](const std::string& why) {
        error = "step " + std::to_string(steps_ + 1) + ": " + why;
        return false;
    };
    while (next_ < rec_.lines.size()) {
        const std::string& l = rec_.lines[next_++];
        const auto w = words(l);
        if (w.empty()) continue;
        if (w[0] == "f" && w.size() >= 2) {
            Input& in = e.input;
            // Words 0 and 1 are the tag and dt. An axis takes four words: with "a" at 2, i moves
            // to 5 and the loop's increment puts it on the next marker at 6. Other markers take
            // one name.
            for (std::size_t i = 2; i < w.size(); ++i) {
                if (w[i] == "a" && i + 3 < w.size()) {
                    in.axis = {std::strtof(w[i + 1].c_str(), nullptr), std::strtof(w[i + 2].c_str(), nullptr),
                               std::strtof(w[i + 3].c_str(), nullptr)};
                    i += 3;
                } else if (i + 1 < w.size()) {
                    const std::string name = decode(w[i + 1]);
                    if (w[i] == "h+")
                        in.held[name] = true;
                    else if (w[i] == "h-")
                        in.held[name] = false;
                    else if (w[i] == "p")
                        in.pressed[name] = true;
                    else if (w[i] == "r")
                        in.released[name] = true;
                    else
                        return fail("unknown input \"" + w[i] + "\"");
                    ++i;
                } else {
                    return fail("a cut input line \"" + l + "\"");
                }
            }
            // The recorded dt drives the host, so playback does not depend on how fast it runs.
            host.step(std::strtod(w[1].c_str(), nullptr));
            ++steps_;
            return true;
        }
        if ((w[0] == "button" || w[0] == "slider" || w[0] == "toggle") && w.size() >= 3) {
            const std::string path = decode(w[1]);
            const std::size_t rank = std::strtoul(w[2].c_str(), nullptr, 10);
            if (w[0] == "button") {
                auto found = atPath<Button>(path);
                // Too few matches means the scene no longer agrees with the recorded run, so
                // playback stops rather than press another button.
                if (rank >= found.size()) return fail("no button " + path + " to press");
                found[rank]->press();
            } else if (w[0] == "slider" && w.size() == 4) {
                auto found = atPath<Slider>(path);
                if (rank >= found.size()) return fail("no slider " + path);
                found[rank]->setValue(std::strtof(w[3].c_str(), nullptr));
            } else if (w[0] == "toggle" && w.size() == 4) {
                auto found = atPath<Toggle>(path);
                if (rank >= found.size()) return fail("no toggle " + path);
                found[rank]->setIsOn(w[3] == "1");
            } else {
                return fail("bad line \"" + l + "\"");
            }
        } else if (w[0] == "store" && w.size() == 4 && w[1] == "i") {
            host.store().setInt(decode(w[2]), static_cast<int32_t>(std::strtol(w[3].c_str(), nullptr, 10)));
        } else if (w[0] == "load" && w.size() == 2) {
            e.loadScene(std::atoi(w[1].c_str()));
        } else if (w[0] == "ad-close") {
            if (SdkServices* s = SdkServices::current()) s->ads.closeShowingNow();
        } else if (w[0] == "focus") {
            // Informational: while the window is away no steps run, and the input was let go.
        } else {
            return fail("unknown line \"" + l + "\"");
        }
    }
    return false;
}

// On null, status is 2 for a recording that cannot be read or belongs to another build, and 1 for
// a failure after that.
std::unique_ptr<Playback> Playback::open(const std::string& path, int& status) {
    std::unique_ptr<Playback> p(new Playback());
    p->path_ = path;
    std::string err;
    if (!read(path, p->rec_, err)) {
        std::fprintf(stderr, "canopy: --replay: %s\n", err.c_str());
        status = 2;
        return nullptr;
    }
    status = 1;
    // Host setup reads these options when it attaches the ads service, so they are set before the
    // host is built.
    SdkServices::setLaunchAdsOptions(p->rec_.ads);
    HostOptions ho;
    ho.temporaryStore = true;
    ho.seed = p->rec_.seed;
    ho.stopOnContentError = true;
    ho.recordAddressesOnly = true;  // a replay opens nothing the recorded run opened
    p->host_ = std::make_unique<GameHost>(ho);
    p->player_ = std::make_unique<Player>(p->rec_);
    // The store is filled before scene 0 loads, so that the scene starts from the recorded
    // settings.
    if (!p->player_->restoreStore(p->host_->store(), err)) {
        std::fprintf(stderr, "canopy: --replay: %s: %s\n", path.c_str(), err.c_str());
        return nullptr;
    }
    if (p->rec_.window)
        if (SdkServices* s = SdkServices::current()) s->ads.setOnScreenDuration(5);  // as the window has it
    if (p->host_->contentFailed() || !p->host_->engine().loadSceneNow(0, &err)) return nullptr;
    status = 0;
    return p;
}

Playback::~Playback() = default;

// False ends the run either way; failed_ tells a failure from a normal end and keeps later calls
// from going on. A content error stops playback after the step that met it.
bool Playback::step() {
    if (failed_) return false;
    if (!player_->step(*host_, error_)) {
        failed_ = !error_.empty();
        return false;
    }
    if (host_->contentFailed()) failed_ = true;
    return !failed_;
}

// A content error leaves error_ empty and gives status 1 without a message here, as the host has
// already sent it to stderr.
int Playback::finish() {
    if (!error_.empty()) std::fprintf(stderr, "canopy: --replay: %s: %s\n", path_.c_str(), error_.c_str());
    if (failed_) return 1;
    std::printf("replay: %s: %zu steps played\n", path_.c_str(), player_->stepsRun());
    return 0;
}

// Steps follow one another with no waiting, so a long run plays as fast as the host can go.
int runReplay(const std::string& path) {
    int status = 0;
    auto playback = Playback::open(path, status);
    if (!playback) return status;
    while (playback->step()) {
    }
    return playback->finish();
}

}  // namespace canopy::replay
