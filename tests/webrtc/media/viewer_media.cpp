/*
 * Produces real media with ffmpeg and checks the viewer's reconstruction of it. MakeFrames turns
 * four seconds of video and AAC or A-law audio into one time-ordered InjectedFrame list. Image
 * turns each entry into an EncodedImage, and FeedUntilViewerDone hands these to a caller-supplied
 * send function until the viewer exits. ExpectViewerRebuiltEveryFrame then compares the viewer's
 * output files and summary against the same list index by index. That list's size must therefore
 * be what ViewerProcess::Start passes as --frames.
 */
#include "viewer_media.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "eventually.h"

namespace webrtc {
namespace {

using facadetest::VideoCodec;

// Four seconds of a 440 Hz tone at 8000 samples/s, one A-law byte per sample, cut into 320-byte
// frames. 32000 bytes give 100 frames, and a tail shorter than 320 bytes would be dropped.
void ReadAlaw(const testsupport::TempDir& dir, std::vector<std::vector<uint8_t>>* frames) {
    std::string path = dir.File("audio.alaw");
    testsupport::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 4 "
                            "-c:a pcm_alaw -f alaw '" + path + "'");
    std::vector<uint8_t> bytes = facadetest::ReadBytes(path);
    for (size_t pos = 0; pos + 320 <= bytes.size(); pos += 320) frames->emplace_back(bytes.begin() + pos, bytes.begin() + pos + 320);
}

// Noisy 640x480 video at about 2 Mbit/s, so that frames span tens of packets.
bool MakeVideo(VideoCodec codec, const std::string& path) {
    // No B-frames, and a key frame every 25 frames.
    std::string encoder = codec == VideoCodec::kH264 ? "-c:v libx264 -bf 0 -g 25 -f h264"
                                                     : "-c:v libx265 -x265-params log-level=error:bframes=0:keyint=25 -f hevc";
    // True only when ffmpeg exits with status 0; its output is discarded.
    return testsupport::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -t 4 "
                                   "-vf noise=alls=30:allf=t -pix_fmt yuv420p -b:v 2M -maxrate 2M -bufsize 1M " +
                                   encoder + " '" + path + "' >/dev/null 2>&1") == 0;
}

// Joins the payloads of only audio or only video frames, in list order. This is the byte stream
// the viewer should write to audio.es or video.es.
std::vector<uint8_t> Concat(const std::vector<InjectedFrame>& frames, bool audio) {
    std::vector<uint8_t> out;
    for (const InjectedFrame& f : frames) {
        if (f.audio == audio) out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

// A missing or non-numeric field yields -1, so equality with 0 and greater-than-0 checks fail on
// it.
double Number(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsNumber(item) ? item->valuedouble : -1;
}

// False when the field is missing or is anything but JSON true.
bool Flag(const cJSON* object, const char* name) { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(object, name)); }

}  // namespace

bool ViewerProcess::Start(const ViewerScenario& s, size_t frames, const std::vector<std::string>& mode_args) {
    // The literal is joined with OV_SOURCE_DIR at compile time, so python3 finds the p2p_viewer
    // package under the source tree's tools.
    std::vector<std::string> argv = {"env", "PYTHONPATH=" OV_SOURCE_DIR "/tools", "/usr/bin/python3", "-m", "p2p_viewer"};
    argv.insert(argv.end(), mode_args.begin(), mode_args.end());
    argv.insert(argv.end(), {"--out", out(), "--frames", std::to_string(frames), "--drop", std::to_string(s.drop), "--pli"});
    // Succeeds only when the process starts and its log shows "ready" before Eventually gives up.
    return process_.Start(argv, dir_.File("viewer.log")) &&
           testsupport::Eventually([&] { return log().find("ready") != std::string::npos; });
}

std::vector<InjectedFrame> MakeFrames(const ViewerScenario& s, const testsupport::TempDir& dir) {
    std::string video_path = dir.File("source.es");
    EXPECT_TRUE(MakeVideo(s.codec, video_path));
    std::vector<std::vector<uint8_t>> audio;
    // 40 ms per A-law frame (320 samples at 8000/s), replaced by 64 for AAC.
    int audio_ms = 40;
    if (s.audio == RTC_EncType_AAC) {
        EXPECT_TRUE(facadetest::MakeAdtsAac(dir.File("source.aac"), 4, 16000, s.audio_channel ? 2 : 1));
        audio = facadetest::ReadAdtsFrames(facadetest::ReadBytes(dir.File("source.aac")));
        audio_ms = 64;
    } else {
        ReadAlaw(dir, &audio);
    }
    std::vector<InjectedFrame> frames;
    auto units = facadetest::ReadAccessUnits(s.codec, facadetest::ReadBytes(video_path));
    size_t a = 0;
    for (size_t v = 0; v < units.size(); ++v) {
        // Before video unit v (at v*40 ms), every audio frame at or before that time is emitted.
        // With 64 ms AAC, v=2 (80 ms) is preceded by audio 1 (64 ms), while audio 2 (128 ms) waits
        // for v=4 (160 ms). Audio later than the last video unit is not emitted.
        for (; a < audio.size() && static_cast<int64_t>(a) * audio_ms <= static_cast<int64_t>(v) * 40; ++a) {
            frames.push_back({audio[a], true, false, static_cast<int64_t>(a) * audio_ms});
        }
        frames.push_back({units[v].bytes, false, units[v].key_frame, static_cast<int64_t>(v) * 40});
    }
    return frames;
}

EncodedImage Image(const ViewerScenario& s, const InjectedFrame& frame) {
    EncodedImage image;
    image._buffer = frame.data.data();
    image._length = frame.data.size();
    // Capture times start at 100000 ms plus the frame's own offset.
    image.capture_time_ms_ = 100000 + frame.time_ms;
    image._frameType = frame.key ? kVideoFrameKey : kVideoFrameDelta;
    if (frame.audio) {
        image.frame_info_ = {RTC_FrameType_Mixer_Audio, s.audio, 16, s.audio == RTC_EncType_AAC ? 16000 : 8000, s.audio_channel};
    } else {
        image.frame_info_.rtc_frame_type_ = RTC_FrameType_Mixer_Video;
        image.frame_info_.rtc_enc_type_ = s.codec == VideoCodec::kH265 ? RTC_EncType_HEVC : RTC_EncType_H264;
    }
    return image;
}

bool FeedUntilViewerDone(const ViewerScenario& s, const std::vector<InjectedFrame>& frames,
                         const std::function<bool(EncodedImage&)>& send, const std::function<bool()>& viewer_done) {
    for (const InjectedFrame& frame : frames) {
        // Retries until the send accepts the frame. A fresh image is built on each try because
        // send takes it by non-const reference.
        bool taken = testsupport::Eventually([&] {
            EncodedImage image = Image(s, frame);
            return send(image);
        });
        if (!taken) {
            ADD_FAILURE() << "frame " << &frame - frames.data() << " of " << frames.size() << " never taken";
            return false;
        }
        // A 10 ms pause after each 40 ms video frame or shorter audio frame.
        usleep(10000);
    }
    // The first frame's payload is resent, marked non-key at time 0, until the viewer has exited.
    InjectedFrame filler{frames.front().data, frames.front().audio, false, 0};
    return testsupport::Eventually([&] {
        EncodedImage image = Image(s, filler);
        send(image);
        return viewer_done();
    }, 6000);
}

double ExpectViewerRebuiltEveryFrame(const ViewerScenario& s, const std::vector<InjectedFrame>& frames,
                                     const std::string& out) {
    EXPECT_EQ(facadetest::ReadBytes(out + "/video.es"), Concat(frames, false));
    EXPECT_EQ(facadetest::ReadBytes(out + "/audio.es"), Concat(frames, true));
    cJSON* summary = cJSON_Parse(testsupport::ReadFile(out + "/summary.json").c_str());
    if (summary == nullptr) {
        ADD_FAILURE() << "no summary from the viewer";
        return 0;
    }
    const cJSON* rebuilt = cJSON_GetObjectItemCaseSensitive(summary, "frames");
    EXPECT_EQ(static_cast<size_t>(cJSON_GetArraySize(rebuilt)), frames.size());
    // The loop is bounded by both counts, so a short array is never indexed past its end; the
    // count mismatch is already reported above.
    for (size_t i = 0; i < frames.size() && i < static_cast<size_t>(cJSON_GetArraySize(rebuilt)); ++i) {
        const cJSON* f = cJSON_GetArrayItem(rebuilt, static_cast<int>(i));
        SCOPED_TRACE(i);
        EXPECT_EQ(Number(f, "len"), static_cast<double>(frames[i].data.size()));
        EXPECT_EQ(Flag(f, "audio"), frames[i].audio);
        EXPECT_EQ(Flag(f, "key"), frames[i].key);
        EXPECT_EQ(Flag(f, "hevc"), !frames[i].audio && s.codec == VideoCodec::kH265);
        EXPECT_EQ(Flag(f, "aac"), frames[i].audio && s.audio == RTC_EncType_AAC);
        EXPECT_EQ(Flag(f, "stereo"), frames[i].audio && s.audio_channel != 0);
    }
    EXPECT_GT(Number(summary, "encrypted_packets"), 0);
    EXPECT_EQ(Number(summary, "inconsistent"), 0);
    EXPECT_EQ(Number(summary, "malformed"), 0);
    EXPECT_GE(Number(summary, "sender_reports"), 1);
    double dropped = Number(summary, "dropped");
    if (s.drop > 0) {
        EXPECT_GT(dropped, 0);
        // At least 99% of the dropped packets must be recovered, and retransmission packets must
        // appear exactly when RTX is negotiated.
        EXPECT_GE(Number(summary, "recovered"), 0.99 * dropped);
        EXPECT_EQ(Number(summary, "retransmission_packets") > 0, s.rtx);
    }
    cJSON_Delete(summary);
    // An empty string from DecodeErrors means the rebuilt video decoded without errors.
    EXPECT_EQ(facadetest::DecodeErrors(out + "/video.es", s.codec == VideoCodec::kH264 ? "-f h264" : "-f hevc"), "");
    return dropped;
}

}  // namespace webrtc
