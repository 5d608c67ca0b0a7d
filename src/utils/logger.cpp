/*
 * Prints log records to the terminal by default, and lets a caller swap in its own sink or change
 * the threshold at run time. The sink and the threshold are two relaxed atomics. OV_LOG reads the
 * sink once, asks logger_sink_wants about it and calls that same sink, so the threshold filters
 * only the default printer. logger_printf checks the level again because it can also be called
 * directly.
 */
#include "utils/logger.h"

#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// Indexed by level, so every level passed in must be below LEVEL_MAX.
const char* const LOGGER_LEVEL_NAME[LEVEL_MAX] = {
    "OV-ERROR  ", "OV-WARN   ", "OV-INFO   ", "OV-DEBUG  ", "OV-VERBOSE",
};

const char* const LOGGER_LEVEL_COLOR[LEVEL_MAX] = {
    "\033[31m", "\033[31m", "\033[33m", "\033[32m", "\033[32m",
};

const char* const LOGGER_COLOR_RESET = "\033[0m";

// Relaxed: each is a value on its own, and a record may go to the sink of just before a change.
std::atomic<logger_cb> g_logger_cb{logger_printf};
std::atomic<int> g_logger_level{LEVEL_DEBUG};

}  // namespace

logger_cb logger_sink(void) { return g_logger_cb.load(std::memory_order_relaxed); }

int logger_level(void) { return g_logger_level.load(std::memory_order_relaxed); }

void logger_printf(int level, const char* file, int line, const char* fmt, ...) {
    // The range check guards the table lookups below: a level of 7 or -1 would index past the name
    // and color tables.
    if (level < LEVEL_ERROR || level >= LEVEL_MAX || level > logger_level()) return;

    struct timeval now;
    gettimeofday(&now, nullptr);
    time_t seconds = now.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%y-%m-%d-%H:%M:%S", &local);
    char time_text[48];
    // Milliseconds come from the microsecond part: a tv_usec of 123456 gives ".123".
    snprintf(time_text, sizeof(time_text), "%s.%03d", stamp, static_cast<int>(now.tv_usec / 1000));

    // Three separate writes: other threads' records may interleave between them, never inside one.
    FILE* out = level == LEVEL_ERROR ? stderr : stdout;
    // Error records go to stderr and all others to stdout; the header is colored, and the color is
    // reset before the message text.
    fprintf(out, "%s[%s|%s] (%s:%d) : %s", LOGGER_LEVEL_COLOR[level], LOGGER_LEVEL_NAME[level], time_text,
            file, line, LOGGER_COLOR_RESET);
    va_list args;
    va_start(args, fmt);
    vfprintf(out, fmt, args);
    va_end(args);
    fputc('\n', out);
    fflush(out);
}

int logger_sink_wants(logger_cb sink, int level) {
    // Any sink other than the default printer takes every level, even out-of-range ones; only
    // logger_printf is held to the threshold.
    return sink != logger_printf || (level >= LEVEL_ERROR && level < LEVEL_MAX && level <= logger_level());
}

int logger_wants(int level) { return logger_sink_wants(logger_sink(), level); }

void logger_set_level(int level) {
    // An out-of-range level is ignored and the previous threshold stays.
    if (level >= LEVEL_ERROR && level < LEVEL_MAX) g_logger_level.store(level, std::memory_order_relaxed);
}

void logger_set_user_define(logger_cb log_cb) {
    // Null is ignored; passing logger_printf itself restores the default printer and its
    // filtering.
    if (log_cb != nullptr) g_logger_cb.store(log_cb, std::memory_order_relaxed);
}
