/*
 * Records event names in memory and, if a file could be opened, as JSON lines flushed one by one.
 * The constructor settles whether there is a file; the first failure stays in error_ and ends file
 * output, while events_ goes on recording. Readers copy out under the same mutex, except total(),
 * which reads an atomic mirror.
 */
#include "platform/sdk/analytics.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

namespace canopy::sdk {

Analytics::Analytics(std::filesystem::path file, std::function<double()> clock)
    : path_(std::move(file)), clock_(std::move(clock)) {
    if (path_.empty()) return;
    std::error_code ec;
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec) {
        error_ = "analytics: cannot create directory '" + path_.parent_path().string() + "': " + ec.message();
        return;
    }
    out_.open(path_, std::ios::app);
    if (!out_) error_ = "analytics: cannot open '" + path_.string() + "' for appending";
}

void Analytics::logEvent(std::string_view name) {
    // Read before locking, so a clock that calls back into this object cannot deadlock on m_.
    double t = clock_ ? clock_() : 0.0;
    if (!std::isfinite(t)) t = 0.0;
    std::lock_guard lock(m_);
    events_.push(std::string(name));
    total_.store(events_.total(), std::memory_order_release);
    if (!out_.is_open() || !error_.empty()) return;
    // Names are the game's own text; invalid UTF-8 is replaced rather than refused.
    nlohmann::ordered_json line = {{"t", t}, {"event", std::string(name)}};
    out_ << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out_.flush();
    if (!out_) error_ = "analytics: writing to '" + path_.string() + "' failed";
}

std::vector<std::string> Analytics::events() const {
    std::lock_guard lock(m_);
    return events_.toVector();
}

std::size_t Analytics::total() const { return total_.load(std::memory_order_acquire); }

std::vector<std::string> Analytics::since(std::size_t& seen) const {
    std::lock_guard lock(m_);
    // Raising seen to the dropped count first keeps the unsigned subtraction from wrapping. With
    // 10 dropped and 4 kept, seen = 12 gives first = 2, the last two events; seen = 3 gives 0, all
    // four.
    const std::size_t first = std::max(seen, events_.dropped()) - events_.dropped();
    seen = std::max(seen, events_.total());
    if (first >= events_.size()) return {};
    return {events_.begin() + static_cast<std::ptrdiff_t>(first), events_.end()};
}

void Analytics::keepAll(bool on) {
    std::lock_guard lock(m_);
    events_.keepAll(on);
}

std::size_t Analytics::count(std::string_view name) const {
    std::lock_guard lock(m_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), name));
}

std::string Analytics::error() const {
    std::lock_guard lock(m_);
    return error_;
}

}  // namespace canopy::sdk
