// How intercom sessions start, fail and end, seen from the test device through the public interface:
// refused cloud commands, the pool check, an unreachable or vanishing server, keep-alives, and a stop
// that neither waits for an idle viewer nor holds up the other sessions, keep-alives on time while idle.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "biz/streaming/voice_stream/voice_session.h"
#include "common/thread_pool.h"
#include "net.h"
#include "thread_usage.h"
#include "utils/logger.h"
#include "voice_intercom_harness.h"

namespace intercomtest {
namespace {

using testsupport::RtmpServerPeer;

const char kAlawFrame[160] = {};
const ov_audio_param_s kAlaw{OV_AUDIO_FORMAT_G711A, OV_AUDIO_SAMPLE_RATE_8000, OV_AUDIO_SAMPLE_BITS_16BIT,
                             OV_AUDIO_CHANNEL_MONO};

int SendFrame(int service_id, uint32_t timestamp) {
    return ov_voice_intercom_send_audio(service_id, kAlawFrame, sizeof kAlawFrame, timestamp);
}

std::string DeadUrl() {
    return "rtmp://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/live?token=t1/talk";
}

int Keepalives(const RtmpServerPeer& peer) {
    int count = 0;
    for (const auto& m : peer.Commands("onStatus")) {
        if (m.args.find("\"code\":\"NetStream.Talk.Keepalive\"") != std::string::npos) ++count;
    }
    return count;
}

class IntercomSession : public IntercomTest {
protected:
    // The cloud opens a session towards url and the device starts it with G.711 A-law; its id, or -1.
    int OpenAndStart(const std::string& payload) {
        const size_t before = IntercomDevice::Get().Started().size();
        if (CloudStartsIntercom(payload) != 0) return -1;
        const int id = WaitForStart(before);
        if (id < 0 || ov_voice_intercom_start_service(id, &kAlaw) != 0) return -1;
        return id;
    }
};

struct RefusedCommand {
    const char* name;
    std::string payload;
    const char* error;
    const char* reason;  // in the warning that names the call
};

TEST_F(IntercomSession, MalformedCommandsAreRefusedAndTheDeviceIsNotAsked) {
    const std::string url = "rtmp://127.0.0.1:1/live?token=t1/talk";
    const RefusedCommand cases[] = {
        {"not JSON", "{\"IntercomUrl\":", "Can't parse url", "payload not usable"},
        {"not an object", "[1,2]", "Can't parse url", "payload not usable"},
        {"no url", "{\"Key\":\"{}\"}", "Can't parse url", "payload not usable"},
        {"url not a string", "{\"IntercomUrl\":5,\"Key\":\"{}\"}", "Can't parse url", "payload not usable"},
        {"no key", "{\"IntercomUrl\":\"" + url + "\"}", "Can't parse url", "payload not usable"},
        {"key not a string", "{\"IntercomUrl\":\"" + url + "\",\"Key\":{}}", "Can't parse url",
         "payload not usable"},
        {"url without query", Payload("rtmp://127.0.0.1:1/live/talk"), "parse url error", "URL not usable"},
        {"url without scheme", Payload("127.0.0.1:1/live?token=t1/talk"), "parse url error", "URL not usable"},
        {"key of 15 bytes", Payload(url, "MDEyMzQ1Njc4OWFiY2Rl", kIv), "Key or iv is not 16 bytes, refuse",
         "encrypt key not usable"},
        {"key of 17 bytes", Payload(url, "MDEyMzQ1Njc4OWFiY2RlZmc=", kIv), "Key or iv is not 16 bytes, refuse",
         "encrypt key not usable"},
        {"iv not base64", Payload(url, kKey, "not base64!"), "Key or iv is not 16 bytes, refuse",
         "encrypt key not usable"},
    };
    for (const RefusedCommand& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        drop_clock_.PassInterval();  // each case in an interval of its own, so none is held back
        EXPECT_EQ(CloudStartsIntercom(c.payload), 0);  // the message service answers every call
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << logs_.Dump();
        EXPECT_EQ(Warnings(), std::vector<std::string>{std::string("Dropped service StartVoiceIntercom (id 17): ") +
                                                       c.reason})
            << logs_.Dump();
    }
    // The user task queue runs the device's calls in order: one queued now comes after any start.
    ASSERT_EQ(CloudStartsIntercom(Payload(url)), 0);
    const int id = WaitForStart();
    EXPECT_EQ(IntercomDevice::Get().Started(), std::vector<int>{id});
    EXPECT_EQ(ov_voice_intercom_stop_service(id), 0);  // never started: nothing to wait for
}

// Key texts that do not carry both a key and an IV leave the session in clear.
TEST_F(IntercomSession, KeyTextsWithoutKeyAndIvStartAClearSession) {
    const char* keys[] = {"not json", "{\"key\":\"MDEyMzQ1Njc4OWFiY2RlZg==\"}", "{\"key\":\"\",\"iv\":\"\"}"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        auto peer = IntercomPeer(",{\"expect_count\":2,\"type\":8}");
        ASSERT_TRUE(peer->Start());
        const int id = OpenAndStart(PayloadWithKeyText(CloudUrl(*peer), key));
        ASSERT_GT(id, 0) << logs_.Dump();
        ASSERT_EQ(SendFrame(id, 0), 0);
        ASSERT_TRUE(Eventually([&] { return RecordLines(*peer, "device_audio ") == 2; })) << peer->Record();
        // The configuration message in clear: A-law sound header, marker 0, rate index 8000 Hz.
        EXPECT_NE(peer->Record().find("device_audio body=7200b000"), std::string::npos) << peer->Record();
        EXPECT_TRUE(logs_.Has("Voice service " + std::to_string(id) + " Not encrypt"));
        EXPECT_EQ(ov_voice_intercom_stop_service(id), 0);
        EXPECT_TRUE(peer->WaitForEnd());
    }
}

TEST_F(IntercomSession, WithTwoIdlePoolWorkersTheDeviceStartFails) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ThreadPool* pool = ThreadPool::GetInstance();
    const uint32_t idle = pool->GetThreadRemain();
    const uint32_t busy = idle - 2;
    for (uint32_t i = 0; i < busy; ++i) {
        ASSERT_TRUE(pool->AddJob([](void* arg) { static_cast<std::shared_future<void>*>(arg)->wait(); }, &released));
    }
    ASSERT_TRUE(Eventually([&] { return pool->GetThreadRemain() == 2; }));

    ASSERT_EQ(CloudStartsIntercom(Payload(DeadUrl())), 0);
    const int id = WaitForStart();
    ASSERT_GT(id, 0);
    logs_.Clear();
    EXPECT_EQ(ov_voice_intercom_start_service(id, &kAlaw), -1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"No idle thread available", "Open failed, ret = -1"}));
    EXPECT_EQ(VoiceErrorCodes(), std::vector<int>{1001});
    EXPECT_EQ(ov_voice_intercom_stop_service(id), -1);  // the failed session is gone
    release.set_value();
    EXPECT_TRUE(Eventually([&] { return pool->GetThreadRemain() == idle; }));  // done with the future
    EXPECT_TRUE(IntercomDevice::Get().Stopped().empty());
}

TEST_F(IntercomSession, AnUnreachableServerEndsTheSessionWhichStaysUntilTheDeviceStopsIt) {
    const int id = OpenAndStart(Payload(DeadUrl()));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitForStop(id));
    EXPECT_EQ(VoiceErrorCodes(), std::vector<int>{1005});
    EXPECT_EQ(SendFrame(id, 0), 0);
    // Audio the send buffer cannot take is refused with a line each.
    const std::string too_large(VoiceSession::kSendRingBytes, 'a');
    logs_.Clear();
    EXPECT_EQ(ov_voice_intercom_send_audio(id, nullptr, 160, 20), -1);
    EXPECT_EQ(ov_voice_intercom_send_audio(id, kAlawFrame, -1, 20), -1);
    EXPECT_EQ(ov_voice_intercom_send_audio(id, too_large.data(), static_cast<int>(too_large.size()), 20), -1);
    const std::string prefix = "Service " + std::to_string(id);
    EXPECT_EQ(Errors(), (std::vector<std::string>{prefix + " Invalid buffer parameter",
                                                  prefix + " Invalid buffer parameter", prefix + " Buffer too large"}));
    EXPECT_EQ(ov_voice_intercom_stop_service(id), 0);
    EXPECT_EQ(ov_voice_intercom_stop_service(id), -1);
}

TEST_F(IntercomSession, AVanishedServerEndsTheSessionAndANewSessionWorks) {
    auto vanishing = IntercomPeer(",{\"expect_count\":4,\"type\":8},{\"drop\":true}");
    ASSERT_TRUE(vanishing->Start());
    const int first = OpenAndStart(Payload(CloudUrl(*vanishing)));
    ASSERT_GT(first, 0);
    for (uint32_t ts = 0; ts < 60; ts += 20) ASSERT_EQ(SendFrame(first, ts), 0);
    ASSERT_TRUE(WaitForStop(first)) << logs_.Dump();
    EXPECT_TRUE(vanishing->WaitForEnd());
    EXPECT_EQ(VoiceErrorCodes(), std::vector<int>{1010});
    EXPECT_TRUE(logs_.Has("VoiceSession " + std::to_string(first) + " Connection is close"));
    EXPECT_EQ(ov_voice_intercom_stop_service(first), 0);

    // A viewer's A-law of 5 frames of 160 bytes.
    testsupport::TempDir dir;
    std::string samples;
    for (int i = 0; i < 800; ++i) samples += static_cast<char>(i * 7);
    ASSERT_TRUE(testsupport::WriteFile(dir.File("viewer.alaw"), samples));
    auto next = IntercomPeer(",{\"viewer_audio\":\"g711a\",\"file\":\"" + dir.File("viewer.alaw") +
                             "\"},{\"expect_count\":2,\"type\":8}",
                             true);
    ASSERT_TRUE(next->Start());
    const int second = OpenAndStart(Payload(CloudUrl(*next), kKey, kIv));
    ASSERT_GT(second, first);
    ASSERT_EQ(SendFrame(second, 0), 0);
    ASSERT_TRUE(Eventually([&] {
        return RecordLines(*next, "device_audio ") == 2 && IntercomDevice::Get().Received().size() == 5;
    })) << next->Record();
    EXPECT_EQ(IntercomDevice::Get().Received(), ViewerFrames(*next));
    EXPECT_EQ(ov_voice_intercom_stop_service(second), 0);
    EXPECT_TRUE(next->WaitForEnd());
    EXPECT_EQ(VoiceErrorCodes(), std::vector<int>{1010});
}

// One viewer's receive callback is held inside the device program, so that session's stop waits for it;
// meanwhile another session's audio must still go in. That other session's viewer sends nothing and its
// socket read may wait for an hour: its stop closes the connection instead of waiting.
TEST_F(IntercomSession, AStopClosesTheConnectionAndDoesNotHoldUpOtherSessions) {
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFile(dir.File("viewer.alaw"), std::string(320, '\x55')));
    auto talking = IntercomPeer(",{\"viewer_audio\":\"g711a\",\"file\":\"" + dir.File("viewer.alaw") + "\"}");
    auto idle = IntercomPeer("");
    ASSERT_TRUE(talking->Start());
    ASSERT_TRUE(idle->Start());
    IntercomDevice::Get().HoldReceiving();
    const int held = OpenAndStart(Payload(CloudUrl(*talking)));
    const int other = OpenAndStart(Payload(CloudUrl(*idle) + " timeout=3600"));
    ASSERT_GT(held, 0);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(Eventually([] { return !IntercomDevice::Get().Received().empty(); }));
    // Keep-alives go out every 5 seconds without any audio.
    ASSERT_TRUE(Eventually([&] { return Keepalives(*idle) >= 2; })) << idle->Record();
    EXPECT_EQ(idle->Commands("onMetaData").size(), 0u);

    std::atomic<bool> stop_returned{false};
    std::thread stopper([&] {
        EXPECT_EQ(ov_voice_intercom_stop_service(held), 0);
        stop_returned = true;
    });
    const std::string stopping = "Stop VoiceSession, service id = " + std::to_string(held);
    ASSERT_TRUE(Eventually([&] { return logs_.Has(stopping); }));
    EXPECT_EQ(SendFrame(other, 0), 0);
    EXPECT_FALSE(stop_returned);  // still waiting for the held callback
    IntercomDevice::Get().Release();
    stopper.join();
    EXPECT_TRUE(talking->WaitForEnd());

    ASSERT_TRUE(Eventually([&] { return RecordLines(*idle, "device_audio ") == 2; })) << idle->Record();
    EXPECT_EQ(ov_voice_intercom_stop_service(other), 0);
    EXPECT_TRUE(idle->WaitForEnd());
    // The device hears of the end on the user task queue, after the stop has returned.
    EXPECT_TRUE(Eventually([] { return IntercomDevice::Get().Stopped().size() == 2; }));
    EXPECT_EQ(IntercomDevice::Get().Stopped(), (std::vector<int>{held, other}));
}

// With no audio to send the send worker sleeps, yet each keep-alive leaves on time: due 5 s after the one
// before, counted in whole seconds of the steady clock.
TEST_F(IntercomSession, AnIdleSessionSleepsButSendsItsKeepAlivesOnTime) {
    auto idle = IntercomPeer("");
    ASSERT_TRUE(idle->Start());
    const int id = OpenAndStart(Payload(CloudUrl(*idle) + " timeout=3600"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Eventually([&] { return Keepalives(*idle) >= 1; })) << idle->Record();
    const auto first = std::chrono::steady_clock::now();
    const testsupport::ThreadUsage before = testsupport::OtherThreadsUsage();
    ASSERT_TRUE(Eventually([&] { return Keepalives(*idle) >= 2; })) << idle->Record();
    const auto gap = std::chrono::steady_clock::now() - first;
    const uint64_t wakeups = testsupport::OtherThreadsUsage().wakeups - before.wakeups;
    EXPECT_GT(gap, std::chrono::milliseconds(3500));
    EXPECT_LT(gap, std::chrono::milliseconds(6500));
    // Between keep-alives nothing is due: a worker polling every 10 ms alone would wake 100 times a second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(gap).count();
    EXPECT_LT(wakeups, static_cast<uint64_t>(20 * seconds)) << wakeups << " wake-ups in " << seconds << " s";
    std::printf("idle intercom session: %llu wake-ups in %lld s\n", static_cast<unsigned long long>(wakeups),
                static_cast<long long>(seconds));
    EXPECT_EQ(ov_voice_intercom_stop_service(id), 0);
    EXPECT_TRUE(idle->WaitForEnd());
}

// ov_destroy ends running sessions before the pool their workers run on, and tells the device.
TEST_F(IntercomSession, DestroyEndsRunningSessionsAndANewInitStartsAfresh) {
    auto idle = IntercomPeer("");
    ASSERT_TRUE(idle->Start());
    const int id = OpenAndStart(Payload(CloudUrl(*idle) + " timeout=3600"));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Eventually([&] { return Keepalives(*idle) >= 1; })) << idle->Record();
    EXPECT_EQ(ov_destroy(), 0);
    EXPECT_TRUE(idle->WaitForEnd());
    EXPECT_EQ(IntercomDevice::Get().Stopped(), std::vector<int>{id});  // queued calls run before the queue goes

    SetUp();
    EXPECT_EQ(ov_voice_intercom_stop_service(id), -1);
    ASSERT_EQ(CloudStartsIntercom(Payload(DeadUrl())), 0);
    EXPECT_GT(WaitForStart(), id);  // ids are not reused within the process
}

}  // namespace
}  // namespace intercomtest
