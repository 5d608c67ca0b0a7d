/*
 * Turns caller frames into FLV tags for a sink. MuxVideo rebases the timestamp, splits the Annex-B
 * frame and refreshes the cached parameter sets and private SEI. On the first key frame after a
 * new connection or a changed set, it puts the decoder configuration before the frame, and frames
 * before that configuration goes out are dropped. MuxAudio puts the codec's sequence header once
 * per connection, then frame heads. The payload is copied behind the head in its kind's TagBuffer
 * or handed to the sink as a tail. A configuration counts as sent only once the sink accepts it.
 */
#include "rtmp/rtmp_sdk/flv/flv_muxer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "rtmp/rtmp_sdk/flv/annexb_frame_layout.h"
#include "rtmp/rtmp_sdk/flv/big_endian_writer.h"
#include "rtmp/rtmp_sdk/flv/flv_script_body.h"
#include "rtmp/rtmp_sdk/flv/flv_video_body.h"
#include "rtmp/rtmp_sdk/rtmp_client.h"

namespace {

constexpr size_t kVideoBodyBytes = 52224;
constexpr size_t kAudioBodyBytes = 9216;
constexpr size_t kScriptBodyBytes = 64;
constexpr size_t kSeiCacheInitialBytes = 102400;
constexpr size_t kBlockPaddingBytes = 16;  // what a sink may add behind a body
constexpr size_t kStartCodeBytes = 3;
constexpr size_t kPrivateSeiMinBytes = 9;
constexpr uint32_t kMaxRefusedTimestamps = 100;

// True when the cache took a new parameter set.
bool UpdateParameterSet(nal_unit_s* cache, const uint8_t* data, const FrameLayout& layout, int index) {
    if (index < 0) return false;
    const FrameUnit& unit = layout.units[index];
    // An unchanged set is not stored again and reports no change, so a key frame that repeats the
    // same SPS does not resend the configuration.
    if (cache->Equals(data + unit.offset, unit.len)) return false;
    cache->Assign(data + unit.offset, unit.len);
    return true;
}

bool IsPrivateSei(const uint8_t* unit, size_t len) {
    static const uint8_t kMarkers[][4] = {{'B', 'A', 'B', 'A'}, {'9', '9', '8', '8'}};
    // The marker is compared at bytes 1 to 4, after the unit's header byte, and units under 9
    // bytes never match.
    if (len < kPrivateSeiMinBytes) return false;
    return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                       [unit](const uint8_t* marker) { return std::memcmp(unit + 1, marker, 4) == 0; });
}

// A frame without SEI forgets the cached one; a frame with another SEI keeps it.
void UpdateSeiCache(nal_unit_s* cache, const uint8_t* data, const FrameLayout& layout) {
    if (layout.sei < 0) {
        cache->Clear();
        return;
    }
    const FrameUnit& unit = layout.units[layout.sei];
    if (!IsPrivateSei(data + unit.offset, unit.len)) return;
    // The cache also holds the three bytes before the unit, its 00 00 01, which always lie inside
    // the frame because a unit's offset is at least 3. A 20-byte SEI caches 23 bytes.
    size_t with_start_code = unit.len + kStartCodeBytes;
    cache->Grow(with_start_code);
    cache->Assign(data + unit.offset - kStartCodeBytes, with_start_code);
}

bool IsSupportedVideo(int format) {
    return format == ZENQ_RTMP_VIDEO_FORMAT_AVC || format == ZENQ_RTMP_VIDEO_FORMAT_HEVC;
}

const char* ConfigurationFailureText(int format) {
    return format == ZENQ_RTMP_VIDEO_FORMAT_HEVC ? "Send h265 failed, ret = %d\n" : "Send sps pps failed, ret = %d\n";
}

int Put(FlvTagSink& sink, FlvTagKind kind, uint32_t timestamp, uint8_t* body, size_t len, size_t capacity) {
    FlvTag tag{kind, timestamp, body, len, capacity};
    return sink.Put(tag);
}

// A frame tag whose head is in the body: a sink that takes tails gets the payload where it lies in the
// caller's frame, any other sink a body with the payload copied behind the head. A head of 0 bytes (the
// frame could not be packaged) goes on empty.
int PutFrame(FlvTagSink& sink, FlvTag& tag, const uint8_t* payload, size_t payload_len) {
    if (tag.len != 0 && sink.TakesTail(tag.kind)) {
        tag.tail = payload;
        tag.tail_len = payload_len;
    } else if (tag.len != 0) {
        BigEndianWriter out(tag.body + tag.len);
        out.Bytes(payload, payload_len);  // an empty frame may have no bytes at all to point at
        tag.len += out.Size();
    }
    return sink.Put(tag);
}

}  // namespace

FlvMuxer::FlvMuxer(size_t headroom)
    : video_buffer_(headroom, kVideoBodyBytes),
      sei_(kSeiCacheInitialBytes),
      audio_buffer_(headroom, kAudioBodyBytes),
      script_buffer_(headroom, kScriptBodyBytes) {}

void FlvMuxer::SetTimestamps(bool keep_unchanged, uint32_t video_base, uint32_t audio_base) {
    keep_timestamps_ = keep_unchanged;
    video_timestamps_.Reset(video_base);
    audio_timestamps_.Reset(audio_base);
}

void FlvMuxer::ForgetSentConfiguration() {
    video_config_sent_ = false;
    audio_config_sent_ = false;
}

bool FlvMuxer::Rebase(TimestampRebase* rebase, uint32_t timestamp, uint32_t* sent, int* result) {
    RebasedTimestamp rebased = rebase->Apply(keep_timestamps_, timestamp);
    if (rebased.send) {
        *sent = rebased.timestamp;
        return true;
    }
    ++timestamp_error_count_;
    *result = timestamp_error_count_ > kMaxRefusedTimestamps ? ZENQ_RTMP_READ_TIMESTAMP_ERROR : ZENQ_RTMP_SUCCESS;
    return false;
}

void FlvMuxer::RememberUnits(const uint8_t* data, const FrameLayout& layout) {
    // Each update call stands left of ||, so all three caches refresh even once changed is true.
    bool changed = UpdateParameterSet(&sps_, data, layout, layout.sps);
    changed = UpdateParameterSet(&pps_, data, layout, layout.pps) || changed;
    changed = UpdateParameterSet(&vps_, data, layout, layout.vps) || changed;
    if (changed) video_config_sent_ = false;  // the next key frame carries the new configuration
    // The SEI cache follows every frame, so a frame that carries only parameter sets and no SEI
    // clears it.
    UpdateSeiCache(&sei_, data, layout);
}

int FlvMuxer::MuxVideo(int format, const VideoFrame& frame, FlvTagSink& sink) {
    video_buffer_.Reserve(frame.len);
    uint32_t timestamp = 0;
    int refused = 0;
    if (!Rebase(&video_timestamps_, frame.timestamp, &timestamp, &refused)) return refused;
    // Any format but HEVC is parsed as AVC, so an unsupported format still updates the caches
    // before it is refused below.
    auto codec = format == ZENQ_RTMP_VIDEO_FORMAT_HEVC ? ZENQ_RTMP_VIDEO_FORMAT_HEVC : ZENQ_RTMP_VIDEO_FORMAT_AVC;
    FrameLayout layout = AnalyzeAnnexBFrame(frame.data, frame.len, codec);
    RememberUnits(frame.data, layout);
    // A frame with no slice, such as one holding only parameter sets, is taken with success and no
    // tag.
    if (layout.slice < 0) return ZENQ_RTMP_SUCCESS;
    if (!IsSupportedVideo(format)) return ZENQ_RTMP_UNSUPPORT_FORMAT;
    return MuxSlice(format, frame, timestamp, layout.units[layout.slice], sink);
}

int FlvMuxer::PutVideoConfiguration(int format, const VideoFrame& frame, uint32_t timestamp, FlvTagSink& sink) {
    uint8_t* body = video_buffer_.Body();
    size_t capacity = video_buffer_.Capacity();
    size_t len = 0;
    if (format == ZENQ_RTMP_VIDEO_FORMAT_HEVC) {
        int result = 0;
        // HEVC builds its header from the whole current frame, while AVC builds it from the cached
        // SPS and PPS. The padding bytes are held back from the HEVC writer's room.
        len = WriteHevcSequenceHeader(body, capacity - kBlockPaddingBytes, frame.data, frame.len, &result);
        if (len == 0) {
            std::printf("Parse hevc header failed, ret = %d\n", result);
            return result;
        }
    } else {
        len = WriteAvcSequenceHeader(body, sps_.Data(), sps_.Len(), pps_.Data(), pps_.Len());
        if (len == 0) return ZENQ_RTMP_ILLEGAL_INPUT;
    }
    return Put(sink, FlvTagKind::kVideoConfig, timestamp, body, len, capacity);
}

// The cached private SEI goes in front of the slice's start code, which stays, so the SEI and the
// slice remain separate units. A slice too close to the frame's start to have held the SEI there is
// dropped, as a frame whose SEI would not fit in place always was.
int FlvMuxer::MuxSlice(int format, const VideoFrame& frame, uint32_t timestamp, const FrameUnit& slice,
                       FlvTagSink& sink) {
    if (!video_config_sent_ && frame.key_frame) {
        int result = PutVideoConfiguration(format, frame, timestamp, sink);
        if (result != ZENQ_RTMP_SUCCESS) {
            std::printf(ConfigurationFailureText(format), result);
            // A failed configuration drops the frame with success. The flag stays false, so the
            // next key frame tries again.
            return ZENQ_RTMP_SUCCESS;
        }
        video_config_sent_ = true;
    }
    // An inter frame is dropped until a configuration has gone out.
    if (!video_config_sent_) return ZENQ_RTMP_SUCCESS;
    // With a cached SEI, the units start three bytes early so the slice keeps its start code
    // behind the SEI. For example, a slice offset of 40 and a 23-byte cache give units_from 37,
    // and the check below needs an offset of at least 26.
    size_t units_from = sei_.Empty() ? slice.offset : slice.offset - kStartCodeBytes;
    if (!sei_.Empty() && slice.offset < sei_.Len() + kStartCodeBytes) {
        std::printf("SEI INFO ERROR, Should not be here\n");
        return ZENQ_RTMP_SUCCESS;
    }
    // Everything from units_from to the end of the frame goes out, including any units after the
    // slice.
    NaluPayload payload{sei_.Data(), sei_.Len(), frame.data + units_from, frame.len - units_from};
    auto codec = static_cast<zenq_rtmp_video_format_e>(format);
    FlvTagKind kind = frame.key_frame ? FlvTagKind::kKeyFrame : FlvTagKind::kInterFrame;
    FlvTag tag{kind, timestamp, video_buffer_.Body(), 0, video_buffer_.Capacity()};
    tag.len = WriteVideoFrameHead(tag.body, codec, frame.key_frame, payload);
    return PutFrame(sink, tag, payload.units, payload.units_len);
}

int FlvMuxer::MuxAudio(const FlvAudioFormat& format, const AudioFrame& frame, FlvTagSink& sink) {
    audio_buffer_.Reserve(frame.len);
    uint32_t timestamp = 0;
    int refused = 0;
    if (!Rebase(&audio_timestamps_, frame.timestamp, &timestamp, &refused)) return refused;
    if (!FlvAudioFormatSupported(format.format)) return ZENQ_RTMP_UNSUPPORT_FORMAT;
    uint8_t* body = audio_buffer_.Body();
    size_t capacity = audio_buffer_.Capacity();
    if (FlvAudioFormatHasSequenceHeader(format.format) && !audio_config_sent_) {
        size_t len = WriteAudioSequenceHeader(body, format);
        int result = Put(sink, FlvTagKind::kAudioConfig, timestamp, body, len, capacity);
        if (result != ZENQ_RTMP_SUCCESS) return result;  // tried again with the next frame
        audio_config_sent_ = true;
    }
    FlvTag tag{FlvTagKind::kAudioFrame, timestamp, body, 0, capacity};
    size_t payload_from = 0;
    tag.len = WriteAudioFrameHead(body, format, frame.data, frame.len, &payload_from);
    // The payload skips what the frame head consumed, which for AAC is the ADTS header.
    return PutFrame(sink, tag, frame.data + payload_from, frame.len - payload_from);
}

int FlvMuxer::MuxMetadata(double duration_s, FlvTagSink& sink) {
    uint8_t* body = script_buffer_.Body();
    // The writer gets the 64-byte constant rather than the buffer's capacity. Metadata goes out at
    // timestamp 0 and is not rebased, so it never counts as a refused timestamp.
    size_t len = WriteMetadataBody(reinterpret_cast<char*>(body), kScriptBodyBytes, duration_s);
    if (len == 0) return ZENQ_RTMP_ILLEGAL_INPUT;
    return Put(sink, FlvTagKind::kScript, 0, body, len, script_buffer_.Capacity());
}
