/*
 * Routes every SDK log record into one process-wide list guarded by a mutex, and answers queries
 * on copies of it. The constructor installs the sink and empties the list. Each query takes a
 * snapshot through Records() under the lock and then scans the copy without holding it, so a sink
 * call from a logging thread never waits on a scan.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "utils/logger.h"

namespace testsupport {

namespace {

std::mutex g_mutex;
std::vector<LogRecord> g_records;

// Formats into a fixed 8192-byte buffer, so vsnprintf cuts longer messages short. Formatting
// happens before the lock is taken, so only the push is serialized. A null file is stored as an
// empty string.
void CapturingSink(int level, const char* file, int line, const char* fmt, ...) {
    char buf[8192];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.push_back({level, file != nullptr ? file : "", line, buf});
}

}  // namespace

LogCapture::LogCapture() {
    logger_set_user_define(CapturingSink);
    Clear();
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_records.clear();
}

std::vector<LogRecord> LogCapture::Records() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_records;
}

// Any negative level, such as the default -1, matches records at every level.
bool LogCapture::Has(const std::string& text, int level) const {
    for (const auto& record : Records()) {
        if (record.message == text && (level < 0 || record.level == level)) return true;
    }
    return false;
}

bool LogCapture::HasSubstring(const std::string& text) const {
    for (const auto& record : Records()) {
        if (record.message.find(text) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> LogCapture::Messages(int level) const {
    std::vector<std::string> messages;
    for (const auto& record : Records()) {
        if (record.level == level) messages.push_back(record.message);
    }
    return messages;
}

int LogCapture::Count(const std::string& text) const {
    int count = 0;
    for (const auto& record : Records()) count += record.message == text ? 1 : 0;
    return count;
}

std::string LogCapture::Dump() const {
    std::ostringstream out;
    for (const auto& record : Records()) {
        out << "[" << record.level << "] " << record.file << ":" << record.line << " " << record.message << "\n";
    }
    return out.str();
}

}  // namespace testsupport
