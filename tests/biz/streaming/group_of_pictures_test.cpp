// Group-of-picture requests on the SDK channel: checked before anything runs, repeated key-frame requests
// for a live stream, and ended by ov_destroy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "biz/streaming/stream_session.h"
#include "stream_session_harness.h"

namespace sessiontest {
namespace {

using Calls = std::vector<std::string>;

// Adds nothing to the session harness; each test below gets its own harness set-up.
class GroupOfPictureRequests : public StreamSessionTest {};

// Each case sends one params object and waits for the log line it must cause. Duration 1001 is
// refused while 10 passes, gop 0 and 0.0001 are refused while 2 passes, and stream type 2 is
// refused. Action 0 stops, and the last case parses. The gop is logged with six decimals, so
// 0.0001 shows as 0.000100.
TEST_F(GroupOfPictureRequests, GroupOfPictureRequestsAreCheckedAndEndWithoutALiveStream) {
    const std::string topic = "/vision/biz/dev/StreamGroupOfPicture/invoke";
    const struct {
        std::string params;
        std::string line;
    } cases[] = {
        {"\"duration\":1001,\"action\":1,\"gop\":2,\"streamType\":0",
         "data error: action = 1, stream_type = 0, duration = 1001, gop = 2.000000"},
        {"\"duration\":10,\"action\":1,\"gop\":0,\"streamType\":0",
         "data error: action = 1, stream_type = 0, duration = 10, gop = 0.000000"},
        {"\"duration\":10,\"action\":1,\"gop\":0.0001,\"streamType\":0",
         "data error: action = 1, stream_type = 0, duration = 10, gop = 0.000100"},
        {"\"duration\":10,\"action\":1,\"gop\":2,\"streamType\":2",
         "data error: action = 1, stream_type = 2, duration = 10, gop = 2.000000"},
        {"\"duration\":10,\"action\":0,\"gop\":2,\"streamType\":1", "Stop StreamGroupOfPicture"},
        {"\"duration\":10,\"action\":1,\"gop\":2,\"streamType\":1",
         "parse value success: action = 1, stream_type = 1, duration = 10, gop = 2.000000"},
    };
    // Clearing the log first makes Has match only the line caused by this case, not one left over
    // from an earlier case.
    for (const auto& c : cases) {
        logs_.Clear();
        // The channel returns 0 even for refused data, so only the log tells the cases apart; the
        // line may appear after ChannelMessage returns, hence Eventually.
        EXPECT_EQ(ChannelMessage(topic, "{\"params\":{" + c.params + "}}"), 0);
        EXPECT_TRUE(Eventually([&] { return logs_.Has(c.line); })) << c.params << logs_.Dump();
    }
    logs_.Clear();
    // A params object missing every field but duration fails to parse: exactly one error, which
    // quotes the whole payload, and exactly one warning, from the adapter dropping it.
    EXPECT_EQ(ChannelMessage(topic, "{\"params\":{\"duration\":10}}"), 0);  // the adapter only hands it on
    EXPECT_EQ(Errors(), std::vector<std::string>{"parse value error:{\"params\":{\"duration\":10}}"});
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Dropped message on " + topic + ": payload not usable"});
    ov_destroy();  // waits for the request still running, if any
    // None of the cases, including the one that parsed, reached the device.
    EXPECT_TRUE(DeviceCalls().empty());
}

// With a live session on, a parsed request with duration 1000 and gop 1000 keeps asking the device
// for key frames.
TEST_F(GroupOfPictureRequests, AGroupOfPictureRequestAsksForKeyFramesUntilDestroyEndsIt) {
    StreamSession::GetInstance()->OnStatus(true);  // a live session of index 0
    Settle();
    const std::string topic = "/vision/biz/dev/StreamGroupOfPicture/invoke";
    ASSERT_EQ(ChannelMessage(topic, "{\"params\":{\"duration\":1000,\"action\":1,\"gop\":1000,\"streamType\":0}}"), 0);
    // The test waits until exactly two device calls are recorded, the second being this command
    // string.
    ASSERT_TRUE(Eventually([] {
        const Calls calls = DeviceCalls();
        return calls.size() == 2 && calls[1] == "cmd 1 6 seek 0 speed 0 key_only 0";
    })) << logs_.Dump();
    ov_destroy();  // must not wait for the 1000 s of the request
    // The count is still two after destroy, so no further request went out although the request's
    // duration had not run out.
    EXPECT_EQ(DeviceCalls().size(), 2u);
}

}  // namespace
}  // namespace sessiontest
