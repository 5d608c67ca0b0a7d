// One FLV tag body as the muxer hands it on, and the sink that carries it further.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FlvTagKind { kVideoConfig, kKeyFrame, kInterFrame, kAudioConfig, kAudioFrame, kScript };

// FLV 10.1 E.4.1 TagType: 8 audio, 9 video, 18 script data (the RTMP message types of the same bodies).
constexpr uint8_t FlvTagType(FlvTagKind kind) {
    switch (kind) {
        case FlvTagKind::kAudioConfig:
        case FlvTagKind::kAudioFrame: return 8;
        case FlvTagKind::kScript: return 18;
        default: return 9;
    }
}

struct FlvTag {
    FlvTagKind kind;
    uint32_t timestamp;  // ms
    uint8_t* body;       // the muxer's headroom lies free in front of it
    size_t len;
    size_t capacity;  // writable bytes from body on, at least 16 beyond len (room for block padding)
    // The rest of the tag, left where it lies in the caller's frame (only for a sink that takes tails).
    const uint8_t* tail = nullptr;
    size_t tail_len = 0;
};

class FlvTagSink {
public:
    virtual ~FlvTagSink() = default;
    // ZENQ_RTMP_SUCCESS once the tag is taken; any other code fails the muxing call. The sink may
    // rewrite the body within its capacity.
    virtual int Put(FlvTag& tag) = 0;
    // True when tags of this kind may come with a tail instead of a body copied whole.
    virtual bool TakesTail(FlvTagKind /*kind*/) const { return false; }
};
