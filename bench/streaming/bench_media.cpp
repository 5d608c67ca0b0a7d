/*
 * Builds the benchmark stream once per run. ffmpeg encodes a test video and an AAC clip, and both
 * are split into frames and interleaved by the push schedule. Every frame is written end to end
 * into one frames file, and its offset, size and timestamp go into BenchMedia's schedule. Video
 * frames are also written, marked with 'F' in their last bytes, to a second Annex B file. ffmpeg
 * muxes that file with the AAC into the FLV that the ffmpeg pushers send.
 */
#include "bench_media.h"

#include <malloc.h>

#include <algorithm>
#include <fstream>

#include "arrival_proxy.h"
#include "media_pusher.h"
#include "media_reader.h"
#include "process.h"

namespace livebench {
namespace {

// The video's frame rate serves the encode, the schedule's video timestamps and the FLV mux, which
// reads the raw Annex B file at this rate.
constexpr int kFps = 25;
constexpr int kSampleRate = 44100;

bool MakeVideo(const std::string& path, int seconds) {
    // 720p at 4 Mbit/s, a key frame every 2 s, no B-frames and no SEI, as a camera sends.
    return testsupport::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=" +
                                   std::to_string(kFps) + " -t " + std::to_string(seconds) +
                                   " -pix_fmt yuv420p -c:v libx264 -preset veryfast -b:v 4M -maxrate 4M -bufsize 2M"
                                   " -g 50 -bf 0 -bsf:v filter_units=remove_types=6 -f h264 '" +
                                   path + "'") == 0;
}

void Append(std::ofstream& out, const std::vector<uint8_t>& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the frames file and the marked video; fills the schedule.
void WriteFrames(const facadetest::PushMedia& push, const std::string& marked_path, BenchMedia* media) {
    std::ofstream frames(media->frames_path, std::ios::binary);
    std::ofstream marked(marked_path, std::ios::binary);
    uint64_t offset = 0;
    for (const facadetest::PushStep& step : facadetest::PushSchedule(push)) {
        // Fields in FrameRef order are offset, size, video, key, ts_ms and video_seq; size and the
        // video-only fields are filled below.
        FrameRef ref{offset, 0, step.video, false, 0, 0};
        if (step.video) {
            // This is a copy because the marker is written into it: the frames file gets the bytes
            // before marking and the marked file gets them after.
            std::vector<uint8_t> bytes = push.video[step.index].bytes;
            ref.key = push.video[step.index].key_frame;
            ref.ts_ms = push.VideoTimestamp(step.index);
            ref.video_seq = static_cast<uint32_t>(step.index);
            ref.size = static_cast<uint32_t>(bytes.size());
            Append(frames, bytes);
            WriteMarker(bytes.data() + bytes.size() - kMarkerBytes, 'F', ref.video_seq);
            Append(marked, bytes);
            ++media->video_frames;
        } else {
            const std::vector<uint8_t>& bytes = push.audio[step.index];
            ref.ts_ms = push.AudioTimestamp(step.index);
            ref.size = static_cast<uint32_t>(bytes.size());
            Append(frames, bytes);
        }
        // Frames lie back to back, so the next one starts where this one ends: sizes 3000 and 400
        // give offsets 0, 3000 and 3400.
        offset += ref.size;
        // This sizes the single read buffer each camera thread allocates.
        media->largest_frame = std::max(media->largest_frame, ref.size);
        media->schedule.push_back(ref);
    }
    media->bytes = offset;
}

}  // namespace

bool PrepareMedia(const std::string& dir, int seconds, BenchMedia* media) {
    const std::string h264 = dir + "/bench.h264", aac = dir + "/bench.aac", marked = dir + "/marked.h264";
    media->frames_path = dir + "/bench.frames";
    media->flv_path = dir + "/bench.flv";
    media->fps = kFps;
    media->seconds = seconds;
    if (!MakeVideo(h264, seconds) || !facadetest::MakeAdtsAac(aac, seconds, kSampleRate, 1)) return false;
    {
        // Kept in its own scope so that the decoded clip is freed before malloc_trim below.
        const facadetest::PushMedia push{
            facadetest::ReadAccessUnits(facadetest::VideoCodec::kH264, facadetest::ReadBytes(h264)), kFps,
            facadetest::ReadAdtsFrames(facadetest::ReadBytes(aac)), kSampleRate};
        // A clip with no video, or one that does not open on a key frame, fails the preparation.
        if (push.video.empty() || !push.video.front().key_frame) return false;
        WriteFrames(push, marked, media);
    }
    // The clip's copies are gone; give their pages back so that they do not count as the SDK's.
    malloc_trim(0);
    // Probing the input decodes its first frames, whose marked ends do not decode: not worth a line.
    return testsupport::RunCommand("ffmpeg -nostdin -v fatal -y -framerate " + std::to_string(kFps) + " -i '" +
                                   marked + "' -i '" + aac + "' -c copy -f flv '" + media->flv_path + "'") == 0;
}

}  // namespace livebench
