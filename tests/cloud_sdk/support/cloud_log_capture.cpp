/*
 * Gathers the SDK's log records into a list while a CloudLogCapture lives. The constructor hands
 * CaptureSink to IOT_SetLogSink with this object as context and lowers the level to debug. The
 * destructor clears the sink and sets the level to info. Add and Clear take the mutex, and every
 * query gets a snapshot through Lines() under the lock, then searches that copy outside it.
 */
#include "cloud_log_capture.h"

#include "tessera_log.h"

namespace testsupport {
namespace {

void CaptureSink(const tessera_log_record* record, void* context) {
    static_cast<CloudLogCapture*>(context)->Add(
        {record->level, record->module, record->function, record->message, record->text});
}

}  // namespace

CloudLogCapture::CloudLogCapture() {
    IOT_SetLogSink(CaptureSink, this);
    IOT_SetLogLevel(TESSERA_LOG_DEBUG);
}

CloudLogCapture::~CloudLogCapture() {
    // Cleared before the object goes, so the sink's context never points at a destroyed capture.
    IOT_SetLogSink(nullptr, nullptr);
    IOT_SetLogLevel(TESSERA_LOG_INFO);
}

void CloudLogCapture::Add(CloudLogLine line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<CloudLogLine> CloudLogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> CloudLogCapture::Messages() const {
    std::vector<std::string> messages;
    for (const CloudLogLine& line : Lines()) messages.push_back(line.message);
    return messages;
}

std::vector<std::string> CloudLogCapture::WithPrefix(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& message : Messages()) {
        // A message shorter than prefix compares unequal, and an empty prefix matches every
        // message.
        if (message.compare(0, prefix.size(), prefix) == 0) found.push_back(message);
    }
    return found;
}

bool CloudLogCapture::Has(const std::string& message) const { return Count(message) > 0; }

bool CloudLogCapture::HasSubstring(const std::string& text) const {
    for (const CloudLogLine& line : Lines()) {
        if (line.message.find(text) != std::string::npos) return true;
    }
    return false;
}

int CloudLogCapture::Count(const std::string& message) const {
    int count = 0;
    for (const CloudLogLine& line : Lines()) count += line.message == message ? 1 : 0;
    return count;
}

std::string CloudLogCapture::Dump() const {
    std::string all;
    for (const CloudLogLine& line : Lines()) all += line.text;
    return all;
}

void CloudLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

}  // namespace testsupport
