// Live pushes end to end: a "StartPushStreaming" with a cloud push URL goes in through ov_tessera_adapter,
// the test plays the device program (configuration and every frame of an ffmpeg clip through the ov_
// calls), and nginx's recording must decode with every video frame in order, also when encrypted. Faults:
// the relay server vanishing mid-push, and pushes started and ended in a loop.
#include <cjson/cJSON.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "flv_file.h"
#include "media_pusher.h"
#include "media_reader.h"
#include "peers.h"
#include "rtmp_server_peer.h"
#include "stream_session_harness.h"
#include "wire_bytes.h"

namespace sessiontest {
namespace {

using facadetest::Bytes;
using facadetest::DecodeErrors;
using facadetest::FlvTag;
using facadetest::PushMedia;
using testsupport::CaptureCommand;

// Frame rate and sample rate of the generated clips, also given to the SDK in PushClip's
// configuration.
constexpr int kFps = 25;
constexpr int kSampleRate = 44100;
const std::string kKeyBase64 = "iJmqu8zd7v8AESIzRFVmdw==";  // 8899aabbccddeeff0011223344556677
const std::string kIvBase64 = "Dw4NDAsKCQgHBgUEAwIBAA==";   // 0f0e0d0c0b0a09080706050403020100

// The generated clips and the directory holding their files; the H.264 and H.265 media share one
// decoded AAC track.
struct Clips {
    testsupport::TempDir dir;
    PushMedia h264;
    PushMedia h265;
};

const Clips& TestClips() {
    // Built on the first call and never deleted, so the clip files stay for the whole test binary.
    // A failed generator only records an expectation failure, and the clips are not rebuilt later.
    static Clips* clips = [] {
        auto* c = new Clips;
        const std::string h264 = c->dir.File("clip.h264"), h265 = c->dir.File("clip.hevc"), aac = c->dir.File("a.aac");
        EXPECT_TRUE(facadetest::MakeH264(h264, 2, kFps));
        EXPECT_TRUE(facadetest::MakeH265(h265, 2, kFps));
        EXPECT_TRUE(facadetest::MakeAdtsAac(aac, 2, kSampleRate, 1));
        const auto audio = facadetest::ReadAdtsFrames(facadetest::ReadBytes(aac));
        c->h264 = {facadetest::ReadAccessUnits(facadetest::VideoCodec::kH264, facadetest::ReadBytes(h264)), kFps,
                   audio, kSampleRate};
        c->h265 = {facadetest::ReadAccessUnits(facadetest::VideoCodec::kH265, facadetest::ReadBytes(h265)), kFps,
                   audio, kSampleRate};
        return c;
    }();
    return *clips;
}

// Video tags carrying a frame (not the decoder configuration); byte 1 is never encrypted.
size_t VideoFrames(const std::vector<FlvTag>& tags) {
    size_t frames = 0;
    // Type 9 is an FLV video tag, and a body byte 1 of 1 marks a coded frame, so configuration
    // tags and bodies under two bytes are not counted.
    for (const FlvTag& tag : tags) frames += tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1 ? 1 : 0;
    return frames;
}

std::vector<uint32_t> VideoFrameTimes(const std::vector<FlvTag>& tags) {
    std::vector<uint32_t> times;
    for (const FlvTag& tag : tags) {
        // Same selection as VideoFrames, keeping each frame's timestamp in recording order.
        if (tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1) times.push_back(tag.timestamp);
    }
    return times;
}

std::vector<uint32_t> SentVideoTimes(const PushMedia& media) {
    std::vector<uint32_t> times;
    // The timestamps the clip sends, one per access unit, to compare with a recording.
    for (size_t i = 0; i < media.video.size(); ++i) times.push_back(media.VideoTimestamp(i));
    return times;
}

FlvTag Decrypt(const FlvTag& tag) {
    // Tags the sender left in clear pass through. Otherwise the first ClearHead bytes stay as they
    // are and only the rest is AES-CBC decrypted.
    if (facadetest::SentInClear(tag)) return tag;
    const size_t clear = facadetest::ClearHead(tag);
    // The same key and IV as kKeyBase64 and kIvBase64, in the hex their comments give.
    const Bytes key = facadetest::FromHex("8899aabbccddeeff0011223344556677");
    const Bytes iv = facadetest::FromHex("0f0e0d0c0b0a09080706050403020100");
    Bytes head(tag.body.begin(), tag.body.begin() + static_cast<long>(clear));
    Bytes plain = facadetest::AesCbcDecrypt(key, iv, Bytes(tag.body.begin() + static_cast<long>(clear), tag.body.end()));
    // The test treats an empty result as a failed decryption.
    EXPECT_FALSE(plain.empty()) << "tag at " << tag.timestamp << " does not decrypt";
    return FlvTag{tag.type, tag.timestamp, facadetest::Concat({head, plain})};
}

// FLV 10.1 E.2/E.3: header, then each tag with its previous-tag size.
void WriteFlv(const std::string& path, const std::vector<FlvTag>& tags) {
    // The 13 header bytes end with the zero previous-tag size that comes before the first tag.
    Bytes out = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
    for (const FlvTag& tag : tags) {
        const uint32_t size = static_cast<uint32_t>(tag.body.size());
        // 11-byte tag header: type, 24-bit body size, the low 24 bits of the timestamp, then its
        // top 8 bits, then a zero stream id.
        const Bytes head = {static_cast<uint8_t>(tag.type), static_cast<uint8_t>(size >> 16),
                            static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size),
                            static_cast<uint8_t>(tag.timestamp >> 16), static_cast<uint8_t>(tag.timestamp >> 8),
                            static_cast<uint8_t>(tag.timestamp), static_cast<uint8_t>(tag.timestamp >> 24), 0, 0, 0};
        // The trailing previous-tag size counts header and body: a 100-byte body gives 111.
        const uint32_t total = size + 11;
        out = facadetest::Concat({out, head, tag.body,
                                  {static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                                   static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)}});
    }
    ASSERT_TRUE(facadetest::WriteBytes(path, out));
}

int OpenDescriptors() {
    int count = 0;
    // The count includes ".", ".." and the descriptor of the open directory itself, an offset that
    // cancels when two counts are compared. The result is -1 when the directory cannot be opened.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

// Pushes to a local nginx started in SetUp; each test plays the device side and reads nginx's FLV
// recording.
class LivePush : public StreamSessionTest {
protected:
    // Sends the push command, then plays the device: configuration and every frame of the clip, in
    // timestamp order. The service id the device was started with.
    int PushClip(int rtmp_port, const std::string& stream, const PushMedia& media, ov_video_format_e format,
                 const std::string& extra = "", size_t max_steps = SIZE_MAX) {
        // Start ids accumulate for the whole test, so success means exactly one more than before;
        // the loop test relies on this.
        const size_t before = StartedIds().size();
        EXPECT_EQ(Command("StartPushStreaming", PushPayload(CloudUrl(rtmp_port, stream), 0, extra)), 0);
        const std::vector<int> ids = StartedIds();
        if (ids.size() != before + 1) {
            ADD_FAILURE() << "the device was not started\n" << logs_.Dump();
            // 0 tells the caller no device was started; the failure is already recorded.
            return 0;
        }
        const int id = ids.back();
        const ov_video_param_s video{format, kFps, 2000};
        const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_44100, OV_AUDIO_SAMPLE_BITS_16BIT,
                                     OV_AUDIO_CHANNEL_MONO};
        // Sends the configuration for the newly started id before any frame.
        EXPECT_EQ(ov_stream_send_config(id, 1000, 0, &video, &audio), 0);
        const std::vector<facadetest::PushStep> schedule = facadetest::PushSchedule(media);
        // max_steps cuts the schedule short; the loop test sends only the first step and leaves
        // the rest to FeedUntilStopped.
        for (size_t i = 0; i < schedule.size() && i < max_steps; ++i) EXPECT_EQ(Send(id, media, schedule[i], format), 0);
        return id;
    }
    // Keeps sending frames, as a device does, until the device is told to stop the id.
    bool FeedUntilStopped(int id, const PushMedia& media) {
        const std::vector<facadetest::PushStep> schedule = facadetest::PushSchedule(media);
        size_t step = 0;
        // Each poll sends one more step, cycling through the schedule with the modulo, settles the
        // queues and checks whether the newest device call is the stop for this id. Send results
        // are ignored here.
        const bool stopped = Eventually([&] {
            Send(id, media, schedule[step++ % schedule.size()], OV_VIDEO_FORMAT_H264);
            Settle();
            const std::vector<std::string> calls = DeviceCalls();
            return !calls.empty() && calls.back() == "stop " + std::to_string(id);
        });
        // The device may hear of the stop before the event queue has unbound the id.
        Settle();
        return stopped;
    }
    static int Send(int id, const PushMedia& media, const facadetest::PushStep& step, ov_video_format_e format) {
        if (step.video) {
            // Copies the frame out of the const clip so the call gets a non-const buffer.
            std::vector<uint8_t> frame = media.video[step.index].bytes;
            return ov_stream_send_video(id, format, frame.data(), static_cast<uint32_t>(frame.size()),
                                        media.video[step.index].key_frame ? 1 : 0, media.VideoTimestamp(step.index));
        }
        std::vector<uint8_t> frame = media.audio[step.index];
        return ov_stream_send_audio(id, OV_AUDIO_FORMAT_AAC, frame.data(), static_cast<uint32_t>(frame.size()),
                                    media.AudioTimestamp(step.index));
    }
    // Waits until nginx has recorded every video frame, then ends the SDK, which ends the push.
    void FinishRecording(const std::string& stream, size_t video_frames) {
        const std::string path = nginx_.RecordPath(stream);
        // Polls the recording until it holds at least the expected number of frames, reporting the
        // count reached if the wait gives up.
        EXPECT_TRUE(Eventually([&] { return VideoFrames(facadetest::ReadFlvTags(path)) >= video_frames; }, 3000))
            << VideoFrames(facadetest::ReadFlvTags(path)) << " of " << video_frames;
        // Ending the SDK closes the push; nginx's error log then has to show the disconnect.
        ov_destroy();
        EXPECT_TRUE(Eventually([&] { return nginx_.ErrorLog().find("disconnect") != std::string::npos; }, 3000));
    }
    void SetUp() override {
        // Generates the clips, on the first test only, before the SDK starts; nginx starts after
        // the SDK.
        TestClips();
        StreamSessionTest::SetUp();
        ASSERT_TRUE(nginx_.Start());
    }

    testsupport::NginxPeer nginx_;
};

TEST_F(LivePush, H264AndAacAreRecordedWithEveryFrameInOrderAndDecode) {
    const PushMedia& media = TestClips().h264;
    // The recording is compared frame by frame with the clip, which has to open on a key frame.
    ASSERT_TRUE(media.video.front().key_frame);
    const int id = PushClip(nginx_.rtmp_port(), "avc", media, OV_VIDEO_FORMAT_H264);
    FinishRecording("avc", media.video.size());
    const std::vector<FlvTag> tags = facadetest::ReadFlvTags(nginx_.RecordPath("avc"));
    // Every frame arrived once and in send order: the recorded timestamps equal the clip's.
    EXPECT_EQ(VideoFrameTimes(tags), SentVideoTimes(media));
    EXPECT_EQ(DecodeErrors(nginx_.RecordPath("avc")), "");
    // ffprobe counts the audio packets in the recording; its output, the number plus a newline,
    // must equal the AAC frames sent.
    EXPECT_EQ(CaptureCommand("timeout 60 ffprobe -v error -select_streams a -count_packets -show_entries "
                             "stream=nb_read_packets -of csv=p=0 '" + nginx_.RecordPath("avc") + "'"),
              std::to_string(media.audio.size()) + "\n");
    // The push went out under the signed URL: nginx saw the application with its token.
    EXPECT_NE(nginx_.ErrorLog().find("app='live'"), std::string::npos);
    // The relay logs under its id, here the one PushClip returned.
    EXPECT_TRUE(logs_.Has("[Live relay " + std::to_string(id) + "] start service success")) << logs_.Dump();
}

TEST_F(LivePush, H265AndAacAreRecordedWithEveryFrameInOrderAndDecode) {
    const PushMedia& media = TestClips().h265;
    ASSERT_TRUE(media.video.front().key_frame);
    PushClip(nginx_.rtmp_port(), "hevc", media, OV_VIDEO_FORMAT_H265);
    FinishRecording("hevc", media.video.size());
    testsupport::TempDir work;
    const std::string annexb = work.File("out.hevc");
    // A helper script extracts the HEVC frames from the recording into an Annex B file and prints
    // a JSON summary. The unique_ptr frees the parsed tree with cJSON_Delete, and a failed parse
    // fails the test.
    std::unique_ptr<cJSON, void (*)(cJSON*)> summary(
        cJSON_Parse(CaptureCommand("/usr/bin/python3 '" + testsupport::SourcePath("tools/flv_hevc_extract.py") +
                                   "' '" + nginx_.RecordPath("hevc") + "' '" + annexb + "'")
                        .c_str()),
        cJSON_Delete);
    ASSERT_NE(summary, nullptr);
    const cJSON* frames = cJSON_GetObjectItem(summary.get(), "frames");
    ASSERT_EQ(static_cast<size_t>(cJSON_GetArraySize(frames)), media.video.size());
    // Each extracted frame must keep the timestamp and key-frame flag of the frame sent at the
    // same position.
    for (size_t i = 0; i < media.video.size(); ++i) {
        const cJSON* frame = cJSON_GetArrayItem(frames, static_cast<int>(i));
        EXPECT_EQ(static_cast<uint32_t>(cJSON_GetObjectItem(frame, "ts")->valueint), media.VideoTimestamp(i)) << i;
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItem(frame, "key")), media.video[i].key_frame) << i;
    }
    // The extracted stream must decode and hold as many frames as were sent.
    EXPECT_EQ(DecodeErrors(annexb, "-f hevc"), "");
    EXPECT_EQ(CaptureCommand("timeout 60 ffprobe -v error -f hevc -count_frames -show_entries "
                             "stream=nb_read_frames -of csv=p=0 '" + annexb + "'"),
              std::to_string(media.video.size()) + "\n");
}

TEST_F(LivePush, AnEncryptedPushDecryptsToEveryFrameAndDecodes) {
    const PushMedia& media = TestClips().h264;
    // The EncryptKey member is added to the push payload, so this push is encrypted with the key
    // and IV above.
    PushClip(nginx_.rtmp_port(), "secret", media, OV_VIDEO_FORMAT_H264, EncryptKeyMember(kKeyBase64, kIvBase64));
    FinishRecording("secret", media.video.size());
    const std::vector<FlvTag> recorded = facadetest::ReadFlvTags(nginx_.RecordPath("secret"));
    // Encryption leaves timing untouched: every frame is still recorded, in order.
    EXPECT_EQ(VideoFrameTimes(recorded), SentVideoTimes(media));
    // The recording itself does not decode: the frames really are encrypted.
    EXPECT_NE(DecodeErrors(nginx_.RecordPath("secret")), "");
    std::vector<FlvTag> clear;
    // Decrypts each tag, then writes a fresh FLV so ffmpeg and ffprobe can check the clear stream.
    for (const FlvTag& tag : recorded) clear.push_back(Decrypt(tag));
    testsupport::TempDir work;
    const std::string path = work.File("clear.flv");
    WriteFlv(path, clear);
    EXPECT_EQ(DecodeErrors(path), "");
    EXPECT_EQ(CaptureCommand("timeout 60 ffprobe -v error -select_streams v -count_frames -show_entries "
                             "stream=nb_read_frames -of csv=p=0 '" + path + "'"),
              std::to_string(media.video.size()) + "\n");
}

TEST_F(LivePush, AVanishedRelayServerStopsTheDeviceAndANewPushWorks) {
    const PushMedia& media = TestClips().h264;
    const int id = PushClip(nginx_.rtmp_port(), "first", media, OV_VIDEO_FORMAT_H264);
    // Kills the server mid-push, after the whole clip has been sent.
    nginx_.Kill();
    // The relay notices when it next sends; the device keeps sending until it is told to stop.
    ASSERT_TRUE(FeedUntilStopped(id, media)) << logs_.Dump();
    // Cleared so that Errors sees only the refusal of the next frame.
    logs_.Clear();
    unsigned char frame[4] = {0, 0, 0, 1};
    // Once stopped, the id is unbound: a frame for it returns -1 and logs exactly one error.
    EXPECT_EQ(ov_stream_send_video(id, OV_VIDEO_FORMAT_H264, frame, sizeof frame, 1, 0), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Service id is not exist, service_id = " + std::to_string(id)});
    // Both relay workers went back to the pool.
    EXPECT_TRUE(Eventually([] { return ThreadPool::GetInstance()->GetThreadRemain() == 10; }));

    // A second nginx takes the next push; its start id is one more than the first.
    testsupport::NginxPeer second;
    ASSERT_TRUE(second.Start());
    const int next = PushClip(second.rtmp_port(), "second", media, OV_VIDEO_FORMAT_H264);
    EXPECT_EQ(next, id + 1);
    const std::string path = second.RecordPath("second");
    // Waits for the frames before ending the SDK, then compares the timestamps.
    EXPECT_TRUE(Eventually([&] { return VideoFrames(facadetest::ReadFlvTags(path)) >= media.video.size(); }, 3000));
    ov_destroy();
    EXPECT_EQ(VideoFrameTimes(facadetest::ReadFlvTags(path)), SentVideoTimes(media));
}

TEST_F(LivePush, TenPushesEndedInALoopLeaveNoWorkerOrDescriptorBehind) {
    const PushMedia& media = TestClips().h264;
    // The descriptor count before any round; after ten rounds it must be the same.
    const int descriptors = OpenDescriptors();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // A relay server that takes a few frames and then closes the connection.
        testsupport::RtmpServerPeer peer("[{\"publish_ok\":true},{\"expect_count\":3,\"type\":9},{\"drop\":true}]");
        ASSERT_TRUE(peer.Start());
        // Sends only the first schedule step; FeedUntilStopped supplies frames until the drop has
        // stopped the device.
        const int id = PushClip(peer.port(), "loop", media, OV_VIDEO_FORMAT_H264, "", 1);
        ASSERT_TRUE(FeedUntilStopped(id, media)) << logs_.Dump();
        // Each round waits for the workers to return before the next push starts.
        ASSERT_TRUE(Eventually([] { return ThreadPool::GetInstance()->GetThreadRemain() == 10; }));
        peer.Stop();
    }
    // Every round started the device exactly once.
    EXPECT_EQ(StartedIds().size(), 10u);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Bytes left behind are reported by the leak checker when the test binary ends.
}

}  // namespace
}  // namespace sessiontest
