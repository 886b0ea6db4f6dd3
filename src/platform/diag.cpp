/*
 * Timestamps lines and sends each one to two places: a fixed ring of recent lines, and either the
 * open log file or a queue that waits for it. One mutex guards the shared state, and writeRecent
 * alone reads the ring without it. Opening the file drains the queue in order; closing it sends
 * later lines back to the queue. The file class tracks its own size and rotates before an append
 * that would pass the limit.
 */
#include "platform/diag.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/core/xdg.hpp"

namespace canopy::diag {

namespace fs = std::filesystem;

namespace {

// The ring of recent lines read by a crash handler: fixed storage, so that reading it needs no
// allocation; `next` counts every line ever kept.
constexpr std::size_t kRecentLines = 24;
// Bytes per slot, including the closing newline, so at most 239 bytes of a line are kept.
constexpr std::size_t kRecentWidth = 240;
struct Ring {
    std::array<std::array<char, kRecentWidth>, kRecentLines> text{};
    std::array<std::size_t, kRecentLines> len{};
    std::atomic<std::size_t> next{0};
};

// `lock` covers the file, the queue and writes to the ring. RotatingFile has no locking of its own
// and relies on it.
struct State {
    std::mutex lock;
    std::unique_ptr<RotatingFile> file;
    std::deque<std::string> pending;  // written before the file opened
    Ring ring;
};

State& state() {
    static State* s = new State;  // never destroyed: lines may come from threads during exit
    return *s;
}

std::string stamp() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    gmtime_r(&ts.tv_sec, &t);
    char buf[80];
    // tm_year counts from 1900 and tm_mon from 0; nanoseconds divided by 1000000 give the
    // milliseconds.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
    return buf;
}

// The caller holds the lock. The newline is taken off first and put back after cutting, so even a
// shortened line ends in one.
void keepRecent(Ring& r, std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const std::size_t slot = r.next % kRecentLines;
    const std::size_t n = std::min(text.size(), kRecentWidth - 1);
    std::memcpy(r.text[slot].data(), text.data(), n);
    r.text[slot][n] = '\n';
    r.len[slot] = n + 1;
    // Counted only after the slot is filled, because writeRecent reads `next` without the lock to
    // learn which slots hold lines.
    r.next.fetch_add(1, std::memory_order_release);
}

}  // namespace

std::string stateDir() {
    const fs::path state = xdg::stateHome();
    return state.empty() ? std::string() : (state / "canopy").string();
}

bool open(const std::string& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Opened before taking the lock, so other threads can go on logging meanwhile.
    auto file =
        std::make_unique<RotatingFile>((fs::path(dir) / "canopy.log").string(), kMaxBytes, kKeptFiles);
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // On failure the queue and any file already in use stay as they were.
    if (!file->ok()) {
        if (error) *error = file->error();
        return false;
    }
    // Draining and installing the file happen under one lock, so no new line can slip in ahead of
    // the older ones.
    for (const std::string& l : s.pending) file->append(l);
    s.pending.clear();
    s.file = std::move(file);
    return true;
}

void close() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.file.reset();
}

std::string path() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.file ? s.file->path() : std::string();
}

void line(std::string_view text) {
    std::string l = stamp();
    l.reserve(l.size() + text.size() + 1);
    for (char c : text) l.push_back(c == '\n' || c == '\r' ? ' ' : c);
    l.push_back('\n');
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    keepRecent(s.ring, l);
    if (s.file) {
        s.file->append(l);
    } else {
        // With kPendingLines already waiting, the oldest is dropped to make room for the new one.
        if (s.pending.size() >= kPendingLines) s.pending.pop_front();
        s.pending.push_back(std::move(l));
    }
}

std::string recent() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    std::string out;
    // After 30 lines this covers 6 to 29, that is slots 6 to 23 and then 0 to 5, which gives
    // oldest first.
    const std::size_t end = s.ring.next, begin = end > kRecentLines ? end - kRecentLines : 0;
    for (std::size_t i = begin; i < end; ++i)
        out.append(s.ring.text[i % kRecentLines].data(), s.ring.len[i % kRecentLines]);
    return out;
}

void writeRecent(int fd) noexcept {
    Ring& r = state().ring;
    const std::size_t end = r.next, begin = end > kRecentLines ? end - kRecentLines : 0;
    for (std::size_t i = begin; i < end; ++i) {
        const std::size_t slot = i % kRecentLines;
        const std::size_t n = std::min(r.len[slot], kRecentWidth);
        [[maybe_unused]] ssize_t w = ::write(fd, r.text[slot].data(), n);
    }
}

RotatingFile::RotatingFile(std::string path, long maxBytes, int kept)
    : path_(std::move(path)), maxBytes_(maxBytes), kept_(kept) {
    openFile();
}

RotatingFile::~RotatingFile() {
    if (fd_ >= 0) ::close(fd_);
}

void RotatingFile::openFile() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = "cannot open " + path_ + ": " + std::strerror(errno);
        return;
    }
    // The file may hold lines from an earlier run, and these count towards the limit.
    struct stat st {};
    size_ = fstat(fd_, &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

void RotatingFile::rotate() {
    ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    // Works from the highest number down so that no file is overwritten before it has moved. With
    // two kept files, FILE.1 replaces FILE.2, then FILE becomes FILE.1. Rename errors are ignored,
    // as older files may not exist yet.
    for (int i = kept_; i >= 1; --i) {
        const fs::path from = i == 1 ? fs::path(path_) : fs::path(path_ + "." + std::to_string(i - 1));
        fs::rename(from, path_ + "." + std::to_string(i), ec);
    }
    // With nothing to keep, the loop does not run and the full file is deleted instead.
    if (kept_ <= 0) fs::remove(path_, ec);
    openFile();
}

void RotatingFile::append(std::string_view text) {
    if (fd_ < 0) return;
    // The size_ > 0 test lets an entry larger than the whole limit go into an empty file instead
    // of rotating for nothing.
    if (size_ > 0 && size_ + static_cast<long>(text.size()) > maxBytes_) {
        rotate();
        if (fd_ < 0) return;
    }
    std::size_t done = 0;
    // write may take only part of the data or be interrupted by a signal; the loop carries on from
    // the first unwritten byte.
    while (done < text.size()) {
        ssize_t w = ::write(fd_, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(w);
    }
    size_ += static_cast<long>(text.size());
}

}  // namespace canopy::diag
