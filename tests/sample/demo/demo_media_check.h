// What a relay received from the demo, decoded by ffmpeg: the HEVC stream is taken out of nginx's FLV
// recording (tools/flv_hevc_extract.py), its pictures decoded and compared with the camera's own, and the
// time stamps of its video and audio checked to increase.
#pragma once

#include <string>
#include <vector>

namespace demotest {

// Consecutive decoded pictures of one size.
struct SizeRun {
    std::string size;  // "WIDTHxHEIGHT"
    size_t frames = 0;
};

struct DecodedPush {
    bool ok = false;
    std::string error;
    // ffmpeg's complaints while decoding, and time stamps of a stream that do not increase; empty when clean
    std::string decode_errors;
    std::vector<SizeRun> runs;         // in stream order
    std::vector<std::string> digests;  // MD5 of every decoded picture, in stream order
};

// Extracts the HEVC video of the FLV file into annexb_path and decodes it.
DecodedPush DecodeRecording(const std::string& flv_path, const std::string& annexb_path);
// MD5 of every decoded picture of a camera media set's video.
std::vector<std::string> FrameDigests(const std::string& prefix);
// How many digests appear in none of the sets.
size_t UnknownFrames(const std::vector<std::string>& digests, const std::vector<std::vector<std::string>>& sets);

}  // namespace demotest
