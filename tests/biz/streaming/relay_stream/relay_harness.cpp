/*
 * Implements the relay fixture and the builders for the scripted peer's steps. SetUp starts the
 * shared pool, both timer queues and the device dispatch before each test, then clears the device
 * recorder and the captured logs, so each test sees only its own records. TearDown destroys the
 * timer instances. StatusStep and PlayParamDescription build the JSON and AMF0 text that the
 * scripted RTMP peer sends, and DeadUrl points at a loopback port where nothing listens.
 */
#include "relay_harness.h"

#include <cstdio>
#include <cstring>

#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "common/thread_pool.h"
#include "common/timer_service.h"
#include "net.h"
#include "test_config.h"

namespace relaytest {

void RelayTest::SetUp() {
    ASSERT_EQ(ThreadPool::GetInstance()->Start(10), 0);
    ASSERT_EQ(TimerService::GetUserInstance()->Start(), 0);
    ASSERT_EQ(TimerService::GetNetworkInstance()->Start(), 0);
    MessageService::GetInstance()->SetPublisher(publisher_);
    const ov_config_s config = testconfig::ValidConfig();
    DeviceDispatch::GetInstance()->Init(&config);
    testconfig::DeviceRecorder::Get().Clear();
    logs_.Clear();
}

void RelayTest::TearDown() {
    // Runs the device calls still queued before the recorder is read by the next test.
    TimerService::DestroyUserInstance();
    TimerService::DestroyNetworkInstance();
}

bool RelayTest::DeviceGot(const std::string& prefix) {
    for (const std::string& text : testconfig::DeviceRecorder::Get().Texts()) {
        // rfind from position 0 can only match at the start, so this is a prefix test.
        if (text.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

int RelayTest::LogCount(const std::string& substring) const {
    int count = 0;
    for (const testsupport::LogRecord& record : logs_.Records()) {
        // Counts records, not occurrences: a message that holds the substring twice counts once.
        if (record.message.find(substring) != std::string::npos) ++count;
    }
    return count;
}

std::vector<int> RelayTest::ReportedErrorCodes() const {
    return messagingtest::ErrorReportCodes(*publisher_, "Relay");
}

namespace {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string AmfKey(const std::string& name) {
    // An AMF0 property name is a two-byte big-endian length followed by its bytes. The high byte
    // is fixed at 0, so this only handles names shorter than 256 bytes; "speed" gives 00 05.
    return std::string{'\0', static_cast<char>(name.size())} + name;
}

}  // namespace

std::string StatusStep(const std::string& code, const std::string& description) {
    return "{\"send\":\"onStatus\",\"code\":" + JsonString(code) + ",\"description\":" + JsonString(description) +
           "}";
}

std::string PlayParamDescription(bool only_key_frame, double speed) {
    uint64_t bits = 0;
    // memcpy reads the double's bit pattern without breaking aliasing rules.
    std::memcpy(&bits, &speed, sizeof bits);
    std::string number(1, '\0');  // AMF0 number marker, then the IEEE 754 double big-endian
    // The shifts run 56, 48 and so on down to 0, emitting the eight bytes most significant first.
    // The result is the object marker 0x03, onlyKeyFrame with boolean marker 0x01 and its byte,
    // speed with this number, and then the empty key and 0x09 that end an AMF0 object.
    for (int shift = 56; shift >= 0; shift -= 8) number += static_cast<char>((bits >> shift) & 0xFF);
    // Speeds are chosen so every byte stays below 0x80 and passes through the peer's UTF-8 text unchanged.
    return std::string("\x03") + AmfKey("onlyKeyFrame") + std::string{'\x01', only_key_frame ? '\x01' : '\0'} +
           AmfKey("speed") + number + std::string{'\0', '\0', '\x09'};
}

// The port was free when it was chosen, so connecting to it fails unless something else binds it
// in between.
std::string DeadUrl() { return "rtmp://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/live/cam"; }

}  // namespace relaytest
