// Frames and their notices routed by service id through the public interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_session_harness.h"

namespace sessiontest {
namespace {

class FrameRouting : public StreamSessionTest {};

TEST_F(FrameRouting, FramesForAnUnknownIdAreRefused) {
    unsigned char frame[4] = {0, 0, 0, 1};
    EXPECT_EQ(ov_stream_send_video(9, OV_VIDEO_FORMAT_H264, frame, sizeof frame, 1, 0), -1);
    EXPECT_EQ(ov_post_file_close(9, "x"), -1);
    EXPECT_EQ(ov_post_pre_complete(9), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>(3, "Service id is not exist, service_id = 9"));
}

}  // namespace
}  // namespace sessiontest
