/*
 * Writes a report when the process dies by a crash signal, and at a later start finds the newest
 * report not yet announced. install and setReplayPath copy their strings into fixed global buffers
 * while the process is healthy; onCrash then reads only those buffers and its own stack, because
 * the heap may be broken by then. takeNewReport relies on the file names that reportName builds
 * sorting by time.
 */
#include "app/crash_report.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/diag.hpp"

namespace canopy::crash {

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Everything the handler reads, prepared before any crash.
char g_dir[4096];
char g_version[256];
char g_replay[4096];
char g_altStack[64 * 1024];

// write() may take only part of the text, so the loop goes on with the rest. An error ends it
// quietly, as a handler has nobody to tell.
void put(int fd, const char* s) {
    std::size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Decimal text of v into buf (at least 21 bytes); no allocation, no locale.
const char* decimal(char* buf, unsigned long v, int width = 0) {
    // Digits come out lowest first and are reversed at the end: 7 with width 2 gives "70" in tmp
    // and "07" in buf. The do-while lets 0 produce one digit.
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n < width) tmp[n++] = '0';
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
    return buf;
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV (invalid memory access)";
        case SIGABRT:
            return "SIGABRT (abort)";
        case SIGBUS:
            return "SIGBUS (bus error)";
        case SIGFPE:
            return "SIGFPE (arithmetic error)";
        case SIGILL:
            return "SIGILL (illegal instruction)";
        default:
            return "signal";
    }
}

// "crash-YYYYMMDD-HHMMSS" of a UTC time, by the civil-from-days rule (gmtime is not signal-safe).
void reportName(char* out, time_t t) {
    long days = static_cast<long>(t / 86400), secs = static_cast<long>(t % 86400);
    // Moves day 0 from 1970-01-01 to 1 March of year 0, so that a leap day is the last day of its
    // year. For t = 0: days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1
    // January 1970.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year; hence the extra 1 below.
    const long m = mp < 10 ? mp + 3 : mp - 9;
    const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char b[24];
    std::strcpy(out, "crash-");
    // Fixed widths make the name 21 characters long and let plain string order be time order.
    std::strcat(out, decimal(b, static_cast<unsigned long>(y), 4));
    std::strcat(out, decimal(b, static_cast<unsigned long>(m), 2));
    std::strcat(out, decimal(b, static_cast<unsigned long>(d), 2));
    std::strcat(out, "-");
    std::strcat(out, decimal(b, static_cast<unsigned long>(secs / 3600), 2));
    std::strcat(out, decimal(b, static_cast<unsigned long>(secs / 60 % 60), 2));
    std::strcat(out, decimal(b, static_cast<unsigned long>(secs % 60), 2));
}

void onCrash(int sig) {
    // g_dir holds at most 4095 characters, and the slash, the name and ".txt" add 26, so the
    // unbounded copies below fit.
    char path[4096 + 64];
    char name[48];
    reportName(name, time(nullptr));
    std::strcpy(path, g_dir);
    std::strcat(path, "/");
    std::strcat(path, name);
    std::strcat(path, ".txt");
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // If the file cannot be opened, the report is skipped but the process still ends by its
    // signal.
    if (fd >= 0) {
        char num[24];
        put(fd, "canopy crashed: ");
        put(fd, signalName(sig));
        put(fd, ", signal ");
        put(fd, decimal(num, static_cast<unsigned long>(sig)));
        put(fd, "\nversion: ");
        put(fd, g_version);
        put(fd, "\nreplay of this run: ");
        put(fd, g_replay[0] ? g_replay : "(none recorded)");
        put(fd, "\n\nbacktrace:\n");
        void* frames[64];
        const int n = backtrace(frames, 64);
        // Writes the symbol lines straight to the file, where backtrace_symbols would allocate its
        // result.
        backtrace_symbols_fd(frames, n, fd);
        put(fd, "\nlast lines of the diagnostic log:\n");
        diag::writeRecent(fd);
        ::close(fd);
        put(2, "canopy: crashed (");
        put(2, signalName(sig));
        put(2, "); report: ");
        put(2, path);
        put(2, "\n");
    }
    // The default action ends the process as this signal would have (the handler was reset on entry).
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so this one is delivered as the handler
    // returns.
    raise(sig);
}

// Cuts text that is too long to cap - 1 bytes, so the buffer always ends in a zero.
void copyInto(char* dst, std::size_t cap, const std::string& s) {
    const std::size_t n = std::min(s.size(), cap - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

}  // namespace

bool available() { return !kSanitized; }

void install(const std::string& dir, const std::string& version) {
    if (kSanitized || dir.empty()) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    copyInto(g_dir, sizeof g_dir, dir);
    copyInto(g_version, sizeof g_version, version);
    // backtrace() loads its unwinder on first use, which allocates: do it now, not in the handler.
    void* warm[2];
    backtrace(warm, 2);
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);  // a stack overflow still gets its report
    struct sigaction sa {};
    sa.sa_handler = &onCrash;
    sigemptyset(&sa.sa_mask);
    // SA_ONSTACK runs the handler on g_altStack. SA_RESETHAND restores the default action on
    // entry, so the same fault inside the handler ends the process instead of looping.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int s : kSignals) sigaction(s, &sa, nullptr);
}

void setReplayPath(const std::string& path) {
    // Written before the frames that could crash run; a crash inside this copy reads a cut path.
    copyInto(g_replay, sizeof g_replay, path);
}

std::string takeNewReport(const std::string& dir) {
    std::error_code ec;
    std::string newest;
    // With `ec` a missing folder yields no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string n = entry.path().filename().string();
        if (n.rfind("crash-", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".txt" && n > newest)
            newest = n;
    }
    if (newest.empty()) return {};
    const fs::path seen = fs::path(dir) / "crash-reported";
    std::string last;
    if (std::ifstream in(seen); in) std::getline(in, last);
    // `last` is empty when no report was ever announced, so the first one found counts as new.
    if (newest <= last) return {};
    std::ofstream(seen) << newest << "\n";
    return (fs::path(dir) / newest).string();
}

}  // namespace canopy::crash
