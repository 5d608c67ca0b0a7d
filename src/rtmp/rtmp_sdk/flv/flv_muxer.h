// Frames in, FLV tag bodies out: the decoder configuration a stream needs before its frames, the frame
// bodies and the metadata. No socket and no cipher: each tag goes to the caller's sink, whose result
// decides whether a configuration counts as sent. The caller's frame is only read.
// One thread muxes; ForgetSentConfiguration may come from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "rtmp/rtmp_sdk/flv/flv_audio_body.h"
#include "rtmp/rtmp_sdk/flv/flv_tag.h"
#include "rtmp/rtmp_sdk/flv/nal_unit_cache.h"
#include "rtmp/rtmp_sdk/flv/tag_buffer.h"
#include "rtmp/rtmp_sdk/flv/timestamp_rebase.h"

struct FrameLayout;
struct FrameUnit;

struct VideoFrame {
    const uint8_t* data;  // one Annex-B access unit
    size_t len;
    bool key_frame;  // the caller's word; not derived from the units
    uint32_t timestamp;
};

struct AudioFrame {
    const uint8_t* data;
    size_t len;
    uint32_t timestamp;
};

class FlvMuxer {
public:
    // headroom: bytes kept free in front of every body, for a carrier's header.
    explicit FlvMuxer(size_t headroom);

    // keep_unchanged: timestamps pass as they are. Otherwise each kind is rebased on its base, a base
    // of 0 being taken from the next frame of that kind.
    void SetTimestamps(bool keep_unchanged, uint32_t video_base, uint32_t audio_base);

    // The next key frame and the next audio frame carry their configuration again (a new connection).
    void ForgetSentConfiguration();

    // format: the raw zenq_rtmp_video_format_e value. Results are zenq_rtmp_error_e codes; frames that
    // are refused (no slice, no configuration yet, a late timestamp) give ZENQ_RTMP_SUCCESS and no tag.
    int MuxVideo(int format, const VideoFrame& frame, FlvTagSink& sink);
    int MuxAudio(const FlvAudioFormat& format, const AudioFrame& frame, FlvTagSink& sink);
    int MuxMetadata(double duration_s, FlvTagSink& sink);

private:
    // True with *sent set when the frame goes out; otherwise *result is what the mux call returns.
    bool Rebase(TimestampRebase* rebase, uint32_t timestamp, uint32_t* sent, int* result);
    void RememberUnits(const uint8_t* data, const FrameLayout& layout);
    int MuxSlice(int format, const VideoFrame& frame, uint32_t timestamp, const FrameUnit& slice, FlvTagSink& sink);
    int PutVideoConfiguration(int format, const VideoFrame& frame, uint32_t timestamp, FlvTagSink& sink);

    bool keep_timestamps_ = false;
    TimestampRebase video_timestamps_;
    TimestampRebase audio_timestamps_;
    uint32_t timestamp_error_count_ = 0;  // frames refused for a late timestamp, both kinds, over the muxer's life

    TagBuffer video_buffer_;
    nal_unit_s sps_;
    nal_unit_s pps_;
    nal_unit_s vps_;
    nal_unit_s sei_;  // a private SEI with its start code, repeated in front of every slice
    std::atomic<bool> video_config_sent_{false};

    TagBuffer audio_buffer_;
    std::atomic<bool> audio_config_sent_{false};

    TagBuffer script_buffer_;
};
