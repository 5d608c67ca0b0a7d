// What stream session tests share: the SDK started through ov_init with a recording device program and a
// recording cloud publisher, commands handed in through ov_tessera_adapter, and helpers to wait for the
// SDK's task queues and to read what the device program was asked to do.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drop_clock.h"
#include "eventually.h"
#include "log_capture.h"
#include "orvia_ipc.h"
#include "recording_publisher.h"

namespace sessiontest {

using testsupport::Eventually;

// Base64 of a 16-byte device secret, so the push URLs are signed.
constexpr const char* kDeviceSecret = "AAECAwQFBgcICQoLDA0ODw==";

class StreamSessionTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The configuration SetUp starts the SDK with.
    virtual ov_config_s Config() const;

    // Hands the service call to ov_tessera_adapter, then waits until the command and the device calls it
    // queued have run. The adapter's result.
    int Command(const std::string& name, const std::string& payload);
    // Queues a group-of-picture or message-to-device text on the SDK channel.
    int ChannelMessage(const std::string& topic, const std::string& payload);
    // Waits until the event task queue, then the user task queue, have run everything queued so far.
    static void Settle();

    // What the device program was called with, without the callbacks' end marks.
    static std::vector<std::string> DeviceCalls();
    // The service ids of the start callbacks so far, in order.
    static std::vector<int> StartedIds();
    // The error-level messages logged since the last Clear, in order.
    std::vector<std::string> Errors() const;
    // The warnings logged since the last Clear, in order.
    std::vector<std::string> Warnings() const;

    testsupport::LogCapture logs_;
    messagingtest::DropClock drop_clock_;
    std::shared_ptr<messagingtest::RecordingPublisher> publisher_ =
        std::make_shared<messagingtest::RecordingPublisher>();
};

// {"PushUrl": url, "StreamType": stream_type} plus the extra members given as JSON text ("" for none).
std::string PushPayload(const std::string& url, int stream_type, const std::string& extra = "");
// A relay URL as the cloud gives it: rtmp://127.0.0.1:port/app?token=T[&query]/stream.
std::string CloudUrl(int port, const std::string& stream, const std::string& query = "");
// The EncryptKey member, its value a JSON text itself.
std::string EncryptKeyMember(const std::string& key, const std::string& iv);

}  // namespace sessiontest
