// What the intercom tests share: a test device started through the public interface, whose intercom
// callbacks record what they get, and the scripted intercom server.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drop_clock.h"
#include "eventually.h"
#include "log_capture.h"
#include "orvia_ipc.h"
#include "recording_publisher.h"
#include "rtmp_server_peer.h"
#include "utils/logger.h"

namespace intercomtest {

using testsupport::Eventually;

using Bytes = std::vector<uint8_t>;

// The base64 key and IV a cloud command carries: "0123456789abcdef" and "fedcba9876543210".
constexpr char kKey[] = "MDEyMzQ1Njc4OWFiY2RlZg==";
constexpr char kIv[] = "ZmVkY2JhOTg3NjU0MzIxMA==";

// What the device program's intercom callbacks received. Process-wide: the callbacks are C functions.
class IntercomDevice {
public:
    static IntercomDevice& Get();
    void Clear();

    std::vector<int> Started();
    std::vector<int> Stopped();
    std::vector<std::string> Formats();  // "service 3 format 1 rate 11 bits 1 channel 0"
    std::vector<Bytes> Received();

    // While held, a receive-data callback waits inside the device program until Release.
    void HoldReceiving();
    void Release();
    bool receiving_held() const { return held_; }

    // Callbacks.
    static int OnStart(int service_id);
    static int OnStop(int service_id);
    static int OnMetadata(int service_id, const ov_audio_param_s* param);
    static void OnData(const char* buffer, uint32_t size);

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::atomic<bool> held_{false};
    std::vector<int> started_;
    std::vector<int> stopped_;
    std::vector<std::string> formats_;
    std::vector<Bytes> received_;
};

// The SDK initialised with the recording device, upstream messages kept by a recording publisher, and
// the cloud connected. ov_destroy at the end.
class IntercomTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Hands a "StartVoiceIntercom" call to ov_tessera_adapter, as the cloud client would.
    int CloudStartsIntercom(const std::string& payload);
    // The payload for url, with a "Key" text holding key and iv when both are given.
    static std::string Payload(const std::string& url, const std::string& key = "", const std::string& iv = "");
    // The payload for url with key_text as its "Key".
    static std::string PayloadWithKeyText(const std::string& url, const std::string& key_text);
    // Waits for the device's start callback of a session opened after `already` starts: its service id, or -1.
    int WaitForStart(size_t already = 0);
    bool WaitForStop(int service_id);

    std::vector<std::string> Errors() const { return logs_.Messages(LEVEL_ERROR); }
    std::vector<std::string> Warnings() const { return logs_.Messages(LEVEL_WARN); }
    // The codes of the "Voice" error reports published so far, in order.
    std::vector<int> VoiceErrorCodes() const;

    testsupport::LogCapture logs_;
    messagingtest::DropClock drop_clock_;
    std::shared_ptr<messagingtest::RecordingPublisher> publisher_ =
        std::make_shared<messagingtest::RecordingPublisher>();
};

// The scripted intercom server: steps after the publish is accepted, the cipher when key is given.
std::unique_ptr<testsupport::RtmpServerPeer> IntercomPeer(const std::string& steps, bool encrypted = false);
// "rtmp://127.0.0.1:port/live?token=t1/talk" for the cloud command: the device signs it.
std::string CloudUrl(const testsupport::RtmpServerPeer& peer);
// The viewer's frames the peer sent, in order.
std::vector<Bytes> ViewerFrames(const testsupport::RtmpServerPeer& peer);
// How many record lines start with prefix.
int RecordLines(const testsupport::RtmpServerPeer& peer, const std::string& prefix);

}  // namespace intercomtest
