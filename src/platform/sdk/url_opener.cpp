/*
 * Vets an address and hands it to an external opener program as a child process. Opening first
 * runs the check, whose refusal text becomes the stored error, and a headless instance stops there
 * with success. Otherwise the program is spawned without waiting for it, and its pid is kept in a
 * list that is swept without blocking before the next spawn and on destruction.
 */
#include "platform/sdk/url_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace canopy::sdk {

namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

UrlOpener::UrlOpener(Options options) : options_(std::move(options)) {
    // Schemes are compared in lower case, so "FB" allowed here matches "fb:" or "Fb:" in an
    // address.
    for (auto& s : options_.extraSchemes) std::transform(s.begin(), s.end(), s.begin(), lower);
}

UrlOpener::~UrlOpener() { reap(); }

std::optional<std::string> UrlOpener::check(std::string_view url) const {
    if (url.empty()) return "the address is empty";
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        const std::string at = " at position " + std::to_string(i);
        if (c < 0x20 || c == 0x7f) return "control character" + at;
        if (c == ' ') return "blank" + at;
        if (c >= 0x80) return "byte outside ASCII" + at + " (percent-encode it)";
        // The control character test has to come first: strchr also matches the terminating zero,
        // so a NUL byte would land here.
        if (std::strchr("\"<>\\^`{|}", c)) return std::string("character '") + char(c) + "' not allowed" + at;
    }
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return "the address has no scheme";
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool ok = alpha(c) || (i > 0 && (digit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return "malformed scheme";
        scheme += lower(c);
    }
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        if (rest.substr(0, 2) != "//") return "a web address needs '//' and a host after '" + scheme + ":'";
        // For "//a.b/c" the search stops at 5, giving length 3 and "a.b"; without a delimiter the
        // huge length is clamped to the end.
        const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
        const auto hostStart = authority.rfind('@');
        const std::string_view host =
            hostStart == std::string_view::npos ? authority : authority.substr(hostStart + 1);
        if (host.empty() || host.front() == ':') return "the web address has no host";
        return std::nullopt;
    }
    if (std::find(options_.extraSchemes.begin(), options_.extraSchemes.end(), scheme) !=
        options_.extraSchemes.end()) {
        if (rest.empty()) return "nothing after '" + scheme + ":'";
        return std::nullopt;
    }
    return "scheme '" + scheme + "' is not allowed";
}

bool UrlOpener::open(std::string_view url) {
    error_.clear();
    if (auto why = check(url)) {
        error_ = "refused to open the address: " + *why;
        return false;
    }
    if (options_.headless) return true;

    reap();
    std::string program = options_.program;
    // The view may lack a terminating zero, and argv needs writable text.
    std::string address(url);
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        error_ = "cannot start '" + program + "' to open the address: " + std::strerror(rc);
        return false;
    }
    children_.push_back(pid);
    return true;
}

void UrlOpener::reap() {
    std::erase_if(children_, [](int pid) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // A result of 0 means still running, so the pid stays; ECHILD means nothing is left to
        // wait for.
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace canopy::sdk
