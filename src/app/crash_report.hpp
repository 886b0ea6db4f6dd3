#pragma once
// Crash reports. On SIGSEGV, SIGABRT, SIGBUS, SIGFPE or SIGILL the handler writes
// DIR/crash-YYYYMMDD-HHMMSS.txt: the signal, the version, a backtrace with symbol names, the last
// lines of the diagnostic log and the path of this run's replay; then it re-raises the signal with
// the default action, so the process still ends as crashed (status, core dump). The handler runs
// on its own stack and only makes async-signal-safe calls into storage prepared at install time.
//
// Under AddressSanitizer or ThreadSanitizer the sanitizer's own report stands: install() does
// nothing there.
#include <string>

namespace canopy::crash {

// Whether this build installs the handler (not under a sanitizer).
bool available();
// Installs the handler; reports go to `dir` (created). `version` heads every report.
void install(const std::string& dir, const std::string& version);
// The replay file this run records, named in a report ("" for none).
void setReplayPath(const std::string& path);

// The newest report in `dir` that no start has pointed at yet ("" when there is none); it counts as
// pointed at from then on.
std::string takeNewReport(const std::string& dir);

}  // namespace canopy::crash
