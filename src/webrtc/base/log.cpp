/*
 * Holds the stack's log sink and minimum severity in atomics, so any thread may log while either
 * changes. RTC_LOG asks LogEnabled before a LogMessage is built. WriteLog hands the file's base
 * name to the sink, or prints to standard error when no sink is set.
 */
#include "base/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace webrtc {
namespace {

std::atomic<LogSink> g_sink{nullptr};
std::atomic<int> g_min_severity{LS_WARNING};

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

void SetLogSink(LogSink sink) { g_sink.store(sink); }

void SetMinLogSeverity(int severity) { g_min_severity.store(severity); }

// LS_NONE and above are never written, so setting the minimum to LS_NONE silences every line.
bool LogEnabled(int severity) { return severity >= g_min_severity.load() && severity < LS_NONE; }

void WriteLog(int severity, const char* file, int line, const std::string& text) {
    LogSink sink = g_sink.load();
    if (sink != nullptr) {
        sink(severity, BaseName(file), line, text.c_str());
        return;
    }
    std::fprintf(stderr, "(%s:%d) %s\n", BaseName(file), line, text.c_str());
}

}  // namespace webrtc
