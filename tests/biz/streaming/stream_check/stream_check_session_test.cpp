// The stream session's registry tells the stream check about its ids: a push's id gets a unit while it is
// bound, and loses it when the ended push releases the id.
#include <string>
#include <vector>

#include "biz/streaming/stream_check/stream_check.h"
#include "net.h"
#include "stream_session_harness.h"

namespace sessiontest {
namespace {

class StreamCheckSessionTest : public StreamSessionTest {
protected:
    ov_config_s Config() const override {
        ov_config_s config = StreamSessionTest::Config();
        config.stream_auto_check = 1;
        return config;
    }
};

TEST_F(StreamCheckSessionTest, APushIdIsWatchedFromItsBindToItsRelease) {
    // Nothing listens there: the push ends at once and its id is released.
    const std::string url = CloudUrl(testsupport::FreeLoopbackPort(), "cam");
    ASSERT_EQ(Command("StartPushStreaming", PushPayload(url, 0)), 0);
    ASSERT_TRUE(Eventually([] {
        Settle();
        return DeviceCalls().size() == 2;
    })) << logs_.Dump();
    EXPECT_EQ(DeviceCalls().back(), "stop 1");
    // The unit of id 1 was made at the bind and goes with its totals once the id is released, which the
    // event task does after it queued the device's stop.
    EXPECT_TRUE(Eventually([this] { return logs_.Has("[Service 1] Total bitrate = 0 kBps"); })) << logs_.Dump();
    EXPECT_EQ(StreamCheck::GetInstance()->UnitCount(), 0u);

    logs_.Clear();
    unsigned char frame[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
    ov_stream_send_video(1, OV_VIDEO_FORMAT_H264, frame, sizeof frame, 1, 0);
    EXPECT_FALSE(logs_.HasSubstring("Key frame is too short")) << logs_.Dump();
}

}  // namespace
}  // namespace sessiontest
