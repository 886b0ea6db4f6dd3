#pragma once
// Opening an address in the browser or in another app.
//
// Accepted: http and https addresses with a host, and addresses of the extra schemes the caller allows
// (a social app's own scheme, e.g. "fb") with something after the colon. Refused: empty text, control
// characters, blanks, bytes outside ASCII and every other scheme. The game's record of addresses
// handed over is AppServices::urls; this keeps none. In a real run an accepted address is passed to the
// opener program as one argv word (spawned directly, never through a shell); a headless run only records it.
// Main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace canopy::sdk {

class UrlOpener {
  public:
    struct Options {
        bool headless = true;
        std::vector<std::string> extraSchemes;  // lower case, e.g. {"fb"}
        std::string program = "xdg-open";       // looked up in PATH
    };

    UrlOpener() : UrlOpener(Options{}) {}
    explicit UrlOpener(Options options);
    ~UrlOpener();
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // Whether the address was accepted (and, in a real run, the opener started). When not, error()
    // says why; the caller logs it.
    bool open(std::string_view url);

    // Why the address would be refused, or nothing when it is acceptable.
    std::optional<std::string> check(std::string_view url) const;

    const std::string& error() const { return error_; }

  private:
    void reap();

    Options options_;
    std::string error_;
    std::vector<int> children_;  // spawned openers not reaped yet
};

}  // namespace canopy::sdk
