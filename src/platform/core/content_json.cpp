/*
 * Loads authored JSON in stages: readFile bounds the size, parse bounds the nesting, and Fields
 * checks the type of single members. readFile and parse stop at the first problem and describe it
 * in err, while Fields adds its messages to the caller's list, so one pass over an object can
 * report several mistakes.
 */
#include "platform/core/content_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/core/json_reader.hpp"

namespace canopy::content {

bool readFile(const std::string& file, std::string& text, std::string& err) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = file + ": cannot open";
        return false;
    }
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Pipes, devices and a failed fstat count as 0 here, so only the read loop limits them.
    const auto size = regular ? static_cast<std::uintmax_t>(st.st_size) : 0;
    if (size > kMaxFileBytes) {
        err = file + ": " + std::to_string(size) + " bytes, over the limit of " +
              std::to_string(kMaxFileBytes) + " bytes (" + std::to_string(kMaxFileBytes >> 20) +
              " MiB) for a content file";
        return false;
    }
    // Read to the end, stopping once past the limit: a file that grows, or a special file, is
    // refused too.
    text.clear();
    text.reserve(static_cast<std::size_t>(size));
    char buf[64 * 1024];
    // The text can pass the limit by at most one buffer, which is enough to tell a file of exactly
    // 8388608 bytes (accepted) from a larger one.
    while (text.size() <= kMaxFileBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt read before any data arrives; that is no failure, so the call is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = file + ": cannot be read";
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t have = text.size();
    if (have > kMaxFileBytes) {
        err = file + ": over the limit of " + std::to_string(kMaxFileBytes) + " bytes (" +
              std::to_string(kMaxFileBytes >> 20) + " MiB) for a content file";
        text.clear();
        return false;
    }
    return true;
}

namespace {
// The deepest nesting of lists and objects in JSON text (brackets inside strings do not count).
int nesting(const std::string& text) {
    // For [{"a":"]"}] the result is 2, as the bracket inside the string is skipped.
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Steps over the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}
}  // namespace

bool parse(const std::string& file, const std::string& text, nlohmann::json& out, std::string& err) {
    // The quick reader gives the same value as nlohmann, and it declines any nesting deeper than
    // kMaxNesting, so what it reads needs no nesting check.
    static_assert(kSimpleJsonMaxDepth <= kMaxNesting);
    if (readSimpleJson(text, out)) return true;
    if (nesting(text) > kMaxNesting) {
        err = file + ": lists and objects nested deeper than " + std::to_string(kMaxNesting) + " levels";
        return false;
    }
    try {
        out = nlohmann::json::parse(text);
        return true;
    } catch (const std::exception& e) {
        err = file + ": not valid JSON (" + e.what() + ")";
        return false;
    }
}

// A key holding JSON null is still found, so Fields reports it as a wrong type and does not take
// it for an absent member.
const nlohmann::json* member(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}

// Escapes in one pass, so the tildes it adds are not escaped again: a/b~c becomes a~1b~0c.
std::string pointerKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// sub carries its own leading slash. Once ok is false no method here sets it back, so a caller can
// test it after a whole run of reads.
void Fields::fail(const std::string& sub, const std::string& what) {
    std::string p = ptr + sub;
    errors.push_back(file + ": " + (p.empty() ? std::string("/") : p) + ": " + what);
    ok = false;
}

// An absent optional string returns true with out unchanged, so the caller's value acts as the
// default. The readers below treat their member as optional in the same way.
bool Fields::text(const char* key, std::string& out, bool required) {
    const nlohmann::json* m = member(obj, key);
    if (!m) {
        if (required) fail(std::string("/") + key, "missing (expected a string)");
        return !required;
    }
    if (!m->is_string()) return fail(std::string("/") + key, "expected a string"), false;
    out = m->get<std::string>();
    return true;
}

bool Fields::number(const char* key, float& out) {
    const nlohmann::json* m = member(obj, key);
    if (!m) return true;
    std::optional<float> f = m->is_number() ? floatOf(m->get<double>()) : std::nullopt;
    if (!f)
        return fail(std::string("/") + key, "expected a number within the range of a 32-bit float"), false;
    out = *f;
    return true;
}

bool Fields::flag(const char* key, bool& out) {
    const nlohmann::json* m = member(obj, key);
    if (!m) return true;
    if (!m->is_boolean()) return fail(std::string("/") + key, "expected true or false"), false;
    out = m->get<bool>();
    return true;
}

// Accepts 3.0 as 3; 3.5 and 3000000000 are errors.
bool Fields::whole(const char* key, int& out) {
    const nlohmann::json* m = member(obj, key);
    if (!m) return true;
    std::optional<int> n = wholeNumber<int>(*m);
    if (!n) return fail(std::string("/") + key, "expected " + wholeRange<int>()), false;
    out = *n;
    return true;
}

}  // namespace canopy::content
