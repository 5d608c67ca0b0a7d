// The muxer alone: which tags a sequence of frames gives, with a recording sink in place of a connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "annexb_units.h"
#include "rtmp/rtmp_sdk/flv/flv_muxer.h"
#include "rtmp/rtmp_sdk/rtmp_client.h"
#include "wire_bytes.h"

namespace facadetest {
namespace {

// Every muxer here gets this headroom, as in the fuzzer; the sinks check that each tag's capacity
// is at least len + 16.
constexpr size_t kHeadroom = 18;
constexpr int kAvc = ZENQ_RTMP_VIDEO_FORMAT_AVC;
constexpr int kHevc = ZENQ_RTMP_VIDEO_FORMAT_HEVC;

// By the low five bits of their first bytes, kKey is an H.264 IDR slice and kInter a non-IDR
// slice; the HEVC units are a VPS, SPS, PPS and IDR slice.
const Bytes kKey = FromHex("6588840021");
const Bytes kInter = FromHex("419a2b3c4d");
const Bytes kPrivateSei = FromHex("0642414241010203040506");  // "BABA"
const Bytes kHevcVps = FromHex("40010c01ffff016000000300000300000300000300ba9409");
const Bytes kHevcSps = FromHex("4201010160000003000003000003000003005da00280802d165995");
const Bytes kHevcPps = FromHex("4401c172b462");
const Bytes kHevcIdr = FromHex("2601af0c3d");

// Builds the expected body of a video frame tag: the frame byte, packet type 01, a zero
// composition time and an 8-digit hex length. Nalu("17", kKey) is 17 01000000 00000005 followed by
// kKey's bytes.
std::string Nalu(const char* frame_byte, const Bytes& payload) {
    char length[9];
    std::snprintf(length, sizeof length, "%08zx", payload.size());
    return std::string(frame_byte) + "01000000" + length + ToHex(payload);
}

// These are the expected sequence headers for kSps1 and kSps2. They differ in the three SPS bytes
// copied after the version and in the SPS itself.
const std::string kAvcConfig1 = "17000000000142c01effe10007" + ToHex(kSps1) + "010004" + ToHex(kPps);
const std::string kAvcConfig2 = "17000000000142c028ffe10007" + ToHex(kSps2) + "010004" + ToHex(kPps);

// Holds what a sink keeps of each tag; equality lets whole expected vectors be compared.
struct SeenTag {
    FlvTagKind kind;
    uint32_t timestamp;
    std::string hex;
    bool operator==(const SeenTag& o) const { return kind == o.kind && timestamp == o.timestamp && hex == o.hex; }
};

// gtest uses this to print mismatches as kind@timestamp:hex.
void PrintTo(const SeenTag& tag, std::ostream* out) {
    *out << static_cast<int>(tag.kind) << "@" << tag.timestamp << ":" << tag.hex;
}

// Keeps what it is given; refuses the tags of one kind with a code while fail_left lasts.
class RecordingSink : public FlvTagSink {
public:
    // Every tag must leave 16 bytes of capacity beyond its length. A refused tag is not recorded
    // and uses up one of fail_left; with the defaults, nothing is refused.
    int Put(FlvTag& tag) override {
        EXPECT_GE(tag.capacity, tag.len + 16);
        if (fail_left > 0 && tag.kind == fail_kind) {
            --fail_left;
            return fail_code;
        }
        tags.push_back({tag.kind, tag.timestamp, ToHex(Bytes(tag.body, tag.body + tag.len))});
        return ZENQ_RTMP_SUCCESS;
    }

    std::vector<SeenTag> tags;
    FlvTagKind fail_kind = FlvTagKind::kScript;
    int fail_left = 0;
    int fail_code = ZENQ_RTMP_SEND_FAILED;
};

// Stands for one muxer call; tags holds only what that call gives, since the sink is cleared
// before each step.
struct Step {
    bool video;
    Bytes frame;
    bool key;
    uint32_t timestamp;
    int result;
    std::vector<SeenTag> tags;
    int fail_left = 0;  // how many tags of fail_kind the sink refuses during this step
    FlvTagKind fail_kind = FlvTagKind::kScript;
};

Step Video(const Bytes& frame, bool key, uint32_t ts, std::vector<SeenTag> tags, int result = 0) {
    return {true, frame, key, ts, result, std::move(tags)};
}

Step Audio(const Bytes& frame, uint32_t ts, std::vector<SeenTag> tags, int result = 0) {
    return {false, frame, false, ts, result, std::move(tags)};
}

// Makes the sink refuse the first tag of the given kind during the step.
Step Failing(Step step, FlvTagKind kind) {
    step.fail_left = 1;
    step.fail_kind = kind;
    return step;
}

struct Scenario {
    const char* name;
    int video_format;
    FlvAudioFormat audio_format;
    std::vector<Step> steps;
};

// Fields are in FlvAudioFormat order. kAac and kG711a give the same configuration bytes as the
// 44.1k stereo and G.711 A-law cases of the body tests.
const FlvAudioFormat kAac{ZENQ_RTMP_AUDIO_FORMAT_AAC, 3, 1, 1, 4};
const FlvAudioFormat kG711a{ZENQ_RTMP_AUDIO_FORMAT_G711A, 0, 1, 0, 11};
const FlvAudioFormat kAdpcm{ZENQ_RTMP_AUDIO_FORMAT_ADPCM, 2, 1, 1, 7};

using K = FlvTagKind;

// Video waits for a key frame, and after an SPS change it drops inter frames until a key frame
// brings its new configuration. A key frame's SPS and PPS never reach its frame tag, and a key
// frame with no slice sends nothing. A refused video configuration drops the frame with result 0,
// while a refused audio one fails the call; both are tried again on the next frame. H.265 sends
// nothing without a VPS, an unknown video format errs only once a slice arrives, and ADPCM has no
// configuration tag.
std::vector<Scenario> Scenarios() {
    // This key frame's private SEI is sent with its own start code in front of later slices. The
    // inter frame at 40 carries a 0605 unit with 14 zero bytes ahead of its slice, which is enough
    // room, and that unit itself is not sent. A bare 0605 unit is too little, and the frame is
    // dropped.
    const Bytes sei_frame = Annexb({kSps1, kPps, kPrivateSei, kKey});
    const Bytes samples = FromHex("0102030405");
    return {
        {"h264 waits for a key frame and resends its configuration after an SPS change",
         kAvc,
         kAac,
         {Video(Annexb({kInter}), false, 0, {}),
          Video(Annexb({kSps1, kPps, kKey}), true, 40,
                {{K::kVideoConfig, 40, kAvcConfig1}, {K::kKeyFrame, 40, Nalu("17", kKey)}}),
          Video(Annexb({kInter}), false, 80, {{K::kInterFrame, 80, Nalu("27", kInter)}}),
          Video(Annexb({kSps2, kInter}), false, 120, {}), Video(Annexb({kInter}), false, 160, {}),
          Video(Annexb({kSps2, kPps, kKey}), true, 200,
                {{K::kVideoConfig, 200, kAvcConfig2}, {K::kKeyFrame, 200, Nalu("17", kKey)}}),
          Video(Annexb({kSps1}), true, 240, {})}},
        {"a private SEI travels in front of every slice with its own start code until a frame has none",
         kAvc,
         kAac,
         {Video(sei_frame, true, 0,
                {{K::kVideoConfig, 0, kAvcConfig1},
                 {K::kKeyFrame, 0, Nalu("17", Annexb({kPrivateSei, kKey}))}}),
          Video(Annexb({FromHex("0605"), FromHex("0000000000000000000000000000"), kInter}), false, 40,
                {{K::kInterFrame, 40, Nalu("27", Concat({{0, 0, 1}, kPrivateSei, Annexb({kInter})}))}}),
          Video(Annexb({kInter}), false, 80, {{K::kInterFrame, 80, Nalu("27", kInter)}})}},
        {"a slice without room in front for the cached SEI is dropped",
         kAvc,
         kAac,
         {Video(sei_frame, true, 0,
                {{K::kVideoConfig, 0, kAvcConfig1},
                 {K::kKeyFrame, 0, Nalu("17", Annexb({kPrivateSei, kKey}))}}),
          Video(Annexb({FromHex("0605"), kInter}), false, 40, {})}},
        {"a failed configuration drops its key frame and is tried again with the next",
         kAvc,
         kAac,
         {Failing(Video(Annexb({kSps1, kPps, kKey}), true, 0, {}), K::kVideoConfig),
          Video(Annexb({kInter}), false, 40, {}),
          Video(Annexb({kSps1, kPps, kKey}), true, 80,
                {{K::kVideoConfig, 80, kAvcConfig1}, {K::kKeyFrame, 80, Nalu("17", kKey)}})}},
        {"h265 needs all three parameter sets for its record",
         kHevc,
         kAac,
         {Video(Annexb({kHevcSps, kHevcPps, kHevcIdr}), true, 0, {}),
          Video(Annexb({kHevcVps, kHevcSps, kHevcPps, kHevcIdr}), true, 40,
                {{K::kVideoConfig, 40,
                  "1c00000000" "010160000000000000000000baf000fcfdf8f800000f03" "20000100" "18" + ToHex(kHevcVps) +
                      "21000100" "1b" + ToHex(kHevcSps) + "22000100" "06" + ToHex(kHevcPps)},
                 {K::kKeyFrame, 40, Nalu("1c", kHevcIdr)}})}},
        {"an unknown video format is refused once a slice comes",
         3,
         kAac,
         {Video(Annexb({kSps1, kPps}), true, 0, {}),
          Video(Annexb({kSps1, kPps, kKey}), true, 0, {}, ZENQ_RTMP_UNSUPPORT_FORMAT)}},
        {"aac sends its configuration once, frames without their ADTS header",
         kAvc,
         kAac,
         {Audio(Concat({FromHex("fff15080017ffc"), samples}), 0,
                {{K::kAudioConfig, 0, "af00121056e500"}, {K::kAudioFrame, 0, "af01" + ToHex(samples)}}),
          Audio(samples, 23, {{K::kAudioFrame, 23, "af01" + ToHex(samples)}})}},
        {"a failed audio configuration fails the frame and is tried again",
         kAvc,
         kG711a,
         {Failing(Audio(samples, 0, {}, ZENQ_RTMP_SEND_FAILED), K::kAudioConfig),
          Audio(samples, 20, {{K::kAudioConfig, 20, "7200b000"}, {K::kAudioFrame, 20, "7201" + ToHex(samples)}})}},
        {"adpcm has no configuration",
         kAvc,
         kAdpcm,
         {Audio(samples, 0, {{K::kAudioFrame, 0, "1b" + ToHex(samples)}})}},
        {"an unknown audio format is refused",
         kAvc,
         {2, 3, 1, 0, 4},
         {Audio(samples, 0, {}, ZENQ_RTMP_UNSUPPORT_FORMAT)}},
    };
}

// Takes frame bytes as tails, which must lie inside the frame; records body and tail as one.
class TailRecordingSink : public RecordingSink {
public:
    // Every kind of tag may carry a tail.
    bool TakesTail(FlvTagKind) const override { return true; }
    // Tags without a tail go straight through. Otherwise body and tail are joined into one buffer
    // with 16 spare bytes of capacity, so the base class records the same hex as it would without
    // tails.
    int Put(FlvTag& tag) override {
        if (tag.tail_len == 0) return RecordingSink::Put(tag);
        EXPECT_TRUE(tag.tail >= frame.data() && tag.tail + tag.tail_len <= frame.data() + frame.size());
        Bytes whole(tag.body, tag.body + tag.len);
        whole.insert(whole.end(), tag.tail, tag.tail + tag.tail_len);
        FlvTag joined{tag.kind, tag.timestamp, whole.data(), whole.size(), whole.size() + 16};
        return RecordingSink::Put(joined);
    }

    Bytes frame;
};

// Each step's frame is copied into sink_frame and muxed from there, so TailRecordingSink checks
// tails against the very bytes the muxer reads. SetTimestamps(true, 0, 0) keeps timestamps as
// given, as the expected tags show.
void PlayScenarios(RecordingSink& sink, Bytes* sink_frame) {
    for (const Scenario& scenario : Scenarios()) {
        FlvMuxer muxer(kHeadroom);
        muxer.SetTimestamps(true, 0, 0);
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            sink.tags.clear();
            sink.fail_left = step.fail_left;
            sink.fail_kind = step.fail_kind;
            *sink_frame = step.frame;
            const Bytes& frame = *sink_frame;
            int result = step.video
                             ? muxer.MuxVideo(scenario.video_format, {frame.data(), frame.size(), step.key, step.timestamp},
                                              sink)
                             : muxer.MuxAudio(scenario.audio_format, {frame.data(), frame.size(), step.timestamp}, sink);
            EXPECT_EQ(result, step.result) << scenario.name << ", step " << i;
            EXPECT_EQ(sink.tags, step.tags) << scenario.name << ", step " << i;
            // The muxer must leave the caller's frame bytes unchanged.
            EXPECT_EQ(frame, step.frame) << scenario.name << ", step " << i;
        }
    }
}

TEST(FlvMuxer, FramesGiveTheirTagsAndTheCallersBytesStayAsTheyWere) {
    RecordingSink sink;
    Bytes frame;
    PlayScenarios(sink, &frame);
}

// These are the same scenarios, and tails must yield byte-identical tags.
TEST(FlvMuxer, FrameBytesLeftInPlaceAsTailsGiveTheSameTags) {
    TailRecordingSink sink;
    PlayScenarios(sink, &sink.frame);
}

// The muxer prints why it dropped a video frame on stdout while MuxVideo still returns 0. The
// cases are a refused configuration with the sink's code -6, an H.265 key frame without a VPS with
// -1 twice, and a slice without room for the cached SEI.
TEST(FlvMuxer, DroppedFramesSayWhy) {
    struct Case {
        std::vector<Step> steps;
        int video_format;
        const char* printed;
    };
    const Case cases[] = {
        {{Failing(Video(Annexb({kSps1, kPps, kKey}), true, 0, {}), K::kVideoConfig)}, kAvc,
         "Send sps pps failed, ret = -6\n"},
        {{Video(Annexb({kHevcSps, kHevcPps, kHevcIdr}), true, 0, {})}, kHevc,
         "Parse hevc header failed, ret = -1\nSend h265 failed, ret = -1\n"},
        {{Video(Annexb({kSps1, kPps, kPrivateSei, kKey}), true, 0, {}), Video(Annexb({FromHex("0605"), kInter}), false, 40, {})},
         kAvc, "SEI INFO ERROR, Should not be here\n"},
    };
    for (const Case& c : cases) {
        FlvMuxer muxer(kHeadroom);
        RecordingSink sink;
        testing::internal::CaptureStdout();
        for (const Step& step : c.steps) {
            sink.fail_left = step.fail_left;
            sink.fail_kind = step.fail_kind;
            EXPECT_EQ(muxer.MuxVideo(c.video_format, {step.frame.data(), step.frame.size(), step.key, step.timestamp}, sink), 0);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

// Without SetTimestamps, each kind is rebased on its own first frame to 1000: audio 5000 and 5040
// become 1000 and 1040, and video 7000 becomes 1000. The hundred audio frames at 3000, 2 s before
// their base, return 0 and give no tag. The video frame at 5000, 2 s before its own base, then
// returns ZENQ_RTMP_READ_TIMESTAMP_ERROR.
TEST(FlvMuxer, RebasedTimestampsStartAtOneSecondAndRefuseLateFramesUpToAHundred) {
    FlvMuxer muxer(kHeadroom);
    RecordingSink sink;
    const Bytes samples = FromHex("d5d5");
    ASSERT_EQ(muxer.MuxAudio(kAdpcm, {samples.data(), samples.size(), 5000}, sink), 0);
    ASSERT_EQ(muxer.MuxAudio(kAdpcm, {samples.data(), samples.size(), 5040}, sink), 0);
    std::vector<SeenTag> expected = {{K::kAudioFrame, 1000, "1bd5d5"}, {K::kAudioFrame, 1040, "1bd5d5"}};
    EXPECT_EQ(sink.tags, expected);
    const Bytes frame = Annexb({kSps1, kPps, kKey});
    ASSERT_EQ(muxer.MuxVideo(kAvc, {frame.data(), frame.size(), true, 7000}, sink), 0);
    EXPECT_EQ(sink.tags.back().timestamp, 1000u);  // each kind has its own base
    sink.tags.clear();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(muxer.MuxAudio(kAdpcm, {samples.data(), samples.size(), 3000}, sink), 0) << i;
    }
    EXPECT_EQ(muxer.MuxVideo(kAvc, {frame.data(), frame.size(), true, 5000}, sink), ZENQ_RTMP_READ_TIMESTAMP_ERROR);
    EXPECT_TRUE(sink.tags.empty());
}

// After ForgetSentConfiguration, both configuration tags go out again ahead of the next video and
// audio frames.
TEST(FlvMuxer, ForgottenConfigurationIsSentAgainAndMetadataCarriesTheDuration) {
    FlvMuxer muxer(kHeadroom);
    muxer.SetTimestamps(true, 0, 0);
    RecordingSink sink;
    const Bytes frame = Annexb({kSps1, kPps, kKey}), samples = FromHex("d5");
    for (int connection = 0; connection < 2; ++connection) {
        ASSERT_EQ(muxer.MuxVideo(kAvc, {frame.data(), frame.size(), true, 0}, sink), 0);
        ASSERT_EQ(muxer.MuxAudio(kG711a, {samples.data(), samples.size(), 0}, sink), 0);
        muxer.ForgetSentConfiguration();
    }
    std::vector<K> kinds;
    for (const SeenTag& tag : sink.tags) kinds.push_back(tag.kind);
    const std::vector<K> expected = {K::kVideoConfig, K::kKeyFrame, K::kAudioConfig, K::kAudioFrame,
                                     K::kVideoConfig, K::kKeyFrame, K::kAudioConfig, K::kAudioFrame};
    EXPECT_EQ(kinds, expected);

    // The script tag is AMF0: the string onMetaData, object marker 03, a 2-byte key length of 8
    // and the key duration, the number 12.5, then the end marker 00 00 09.
    sink.tags.clear();
    ASSERT_EQ(muxer.MuxMetadata(12.5, sink), 0);
    ASSERT_EQ(sink.tags.size(), 1u);
    EXPECT_EQ(sink.tags[0].kind, K::kScript);
    EXPECT_EQ(sink.tags[0].hex, ToHex(Concat({AmfString("onMetaData"), {0x03}, {0, 8}, Bytes{'d', 'u', 'r', 'a', 't', 'i', 'o', 'n'},
                                              AmfNumber(12.5), {0, 0, 9}})));
}

}  // namespace
}  // namespace facadetest
