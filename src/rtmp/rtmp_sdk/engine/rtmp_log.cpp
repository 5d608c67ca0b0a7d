/*
 * Keeps the engine's log sink and level in relaxed atomics. RTMP_LOG calls whatever RTMP_LogSink
 * returns. The default sink prints one line to stdout for levels 0 to 4 that are not above the set
 * level, so at the initial level 0 it prints errors only. A null callback is ignored.
 */
#include "rtmp/rtmp_sdk/engine/rtmp_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<RTMP_LOGCallback> g_rtmp_log_cb{RTMP_LogDefault};
std::atomic<int> g_rtmp_log_level{0};

}  // namespace

RTMP_LOGCallback RTMP_LogSink(void) { return g_rtmp_log_cb.load(std::memory_order_relaxed); }

int RTMP_LogLevel(void) { return g_rtmp_log_level.load(std::memory_order_relaxed); }

void RTMP_LogDefault(int level, const char* /*file*/, int /*line*/, const char* fmt, ...) {
    if (level < 0 || level > 4 || level > RTMP_LogLevel()) return;
    va_list args;
    va_start(args, fmt);
    vfprintf(stdout, fmt, args);
    va_end(args);
    fputc('\n', stdout);
    fflush(stdout);
}

int RTMP_SetLogLevel(int level) {
    g_rtmp_log_level.store(level, std::memory_order_relaxed);
    return level;
}

void RTMP_SetLogCallback(RTMP_LOGCallback log_cb) {
    if (log_cb != nullptr) g_rtmp_log_cb.store(log_cb, std::memory_order_relaxed);
}
