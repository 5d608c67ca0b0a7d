// The stack's log lines go to one replaceable sink, so a layer above can forward them to its own logger.
#pragma once

#include <sstream>
#include <string>

namespace webrtc {

// Severities, lowest first; a line is written when its severity is at least the minimum.
enum LogSeverity { LS_SENSITIVE = 0, LS_VERBOSE = 1, LS_INFO = 2, LS_WARNING = 3, LS_ERROR = 4, LS_NONE = 5 };

// file is the source file's base name.
using LogSink = void (*)(int severity, const char* file, int line, const char* text);

// Null restores the default sink: standard error.
void SetLogSink(LogSink sink);
// Default LS_WARNING.
void SetMinLogSeverity(int severity);
bool LogEnabled(int severity);
void WriteLog(int severity, const char* file, int line, const std::string& text);

// Collects one line and hands it to the sink when it goes out of scope.
class LogMessage {
public:
    LogMessage(int severity, const char* file, int line) : severity_(severity), file_(file), line_(line) {}
    ~LogMessage() { WriteLog(severity_, file_, line_, stream_.str()); }
    std::ostream& stream() { return stream_; }

private:
    int severity_;
    const char* file_;
    int line_;
    std::ostringstream stream_;
};

// Turns the streamed expression into void so that RTC_LOG can sit in a conditional expression.
struct LogVoidify {
    void operator&(std::ostream&) {}
};

}  // namespace webrtc

#define RTC_LOG(severity)                                     \
    !::webrtc::LogEnabled(::webrtc::severity) ? (void)0       \
                                              : ::webrtc::LogVoidify() & \
                                                    ::webrtc::LogMessage(::webrtc::severity, __FILE__, __LINE__).stream()
