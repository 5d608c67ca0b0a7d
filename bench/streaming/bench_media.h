// The stream every pusher of the benchmark sends: H.264 at about 4 Mbit/s with AAC, made once per run by
// ffmpeg. The frames live in a file and are read one at a time, so the benchmark's own memory stays small
// beside the SDK's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace livebench {

struct FrameRef {
    uint64_t offset;  // in the frames file
    uint32_t size;
    bool video;
    bool key;
    uint32_t ts_ms;
    uint32_t video_seq;  // video frames only: the marker's sequence number
};

struct BenchMedia {
    std::string frames_path;       // every frame, schedule order, Annex B / ADTS as the device sends them
    std::vector<FrameRef> schedule;  // timestamp order
    size_t video_frames = 0;
    uint32_t largest_frame = 0;
    uint64_t bytes = 0;
    std::string flv_path;  // the same frames, video marked with stream 'F', for ffmpeg
    int fps = 0;
    int seconds = 0;
};

// false when ffmpeg could not make the media.
bool PrepareMedia(const std::string& dir, int seconds, BenchMedia* media);

}  // namespace livebench
