// FLV 10.1 E.4.2 AUDIODATA bodies. Pure writers over a caller's buffer; each returns the body length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtmp/rtmp_sdk/rtmp_client.h"

// What an audio stream is, as the raw values of the FLV 10.1 E.4.2.1 sound fields (format, rate,
// sample size, channels) and the ISO/IEC 14496-3 1.6.3.4 sampling frequency index.
struct FlvAudioFormat {
    int format;
    int rate;
    int bit;
    int channel;
    int extern_rate;
};

// SoundFormat, SoundRate, SoundSize and SoundType in one byte.
uint8_t FlvSoundHeaderByte(const FlvAudioFormat& format);

// The configuration message a format sends once per connection before its first frame, 0 for none.
size_t WriteAudioSequenceHeader(uint8_t* body, const FlvAudioFormat& format);

// One frame's body up to its payload, which is to follow from data + *payload_from (AAC loses its ADTS
// header), copied or from where it lies. 0 when the format is not packaged.
size_t WriteAudioFrameHead(uint8_t* body, const FlvAudioFormat& format, const uint8_t* data, size_t len,
                           size_t* payload_from);

// Whether the format is packaged at all, and whether it has a configuration message.
bool FlvAudioFormatSupported(int format);
bool FlvAudioFormatHasSequenceHeader(int format);
