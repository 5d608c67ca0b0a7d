/*
 * Builds FLV audio tag bodies through a table that maps each sound format to a sequence-header
 * writer (absent for ADPCM) and a frame-head writer. The public functions look the format up and
 * return 0 when it is not in the table. Frame heads write only the leading bytes and report where
 * the payload starts in the caller's data. The payload can then be copied behind the head or left
 * where it is.
 */
#include "rtmp/rtmp_sdk/flv/flv_audio_body.h"

#include "rtmp/rtmp_sdk/flv/big_endian_writer.h"

namespace {

constexpr uint8_t kAacTagHeader = 0xAF;  // AAC, 44 kHz, 16 bit, stereo: FLV 10.1 E.4.2.1 fixes these for AAC
constexpr uint8_t kSequenceHeader = 0;
constexpr uint8_t kRawData = 1;
constexpr uint8_t kAacObjectTypeLc = 2;

size_t WriteAacSequenceHeader(uint8_t* body, const FlvAudioFormat& format) {
    // ISO/IEC 14496-3 1.6.2.1 AudioSpecificConfig: object type (5), frequency index (4), channels (4),
    // then the GASpecificConfig flags (3 zero bits).
    uint32_t channels = format.channel == ZENQ_RTMP_AUDIO_CHANNEL_STEREO ? 2 : 1;
    // With frequency index 4 and stereo: 2<<11 is 0x1000, 4<<7 is 0x200 and 2<<3 is 0x10, so asc
    // is 0x1210.
    uint32_t asc = kAacObjectTypeLc << 11 | (static_cast<uint32_t>(format.extern_rate) & 0x0F) << 7 |
                   channels << 3;
    BigEndianWriter out(body);
    out.U8(kAacTagHeader);
    out.U8(kSequenceHeader);
    out.U16(asc);
    // ISO/IEC 14496-3 1.6.6.1: sync extension 0x2B7, SBR object type 5, sbrPresentFlag 0.
    out.U24(0x56E500);
    return out.Size();
}

size_t WriteG711SequenceHeader(uint8_t* body, const FlvAudioFormat& format) {
    BigEndianWriter out(body);
    out.U8(FlvSoundHeaderByte(format));
    out.U8(kSequenceHeader);
    // The rate index fills the high nibble and the result is cut to one byte, so extern_rate 8
    // gives 0x80.
    out.U8((static_cast<uint32_t>(format.extern_rate) << 4) & 0xFF);
    out.U8(0);
    return out.Size();
}

// ISO/IEC 13818-7 6.2: a 7-byte ADTS header, 9 bytes with its CRC (protection_absent 0).
size_t AdtsHeaderLength(const uint8_t* data, size_t len) {
    // Needs the sync word, 0xFF followed by a byte whose high nibble is F. Anything else gives 0,
    // and the whole frame stays payload.
    if (len < 2 || data[0] != 0xFF || data[1] < 0xF0) return 0;
    // protection_absent is the low bit of the second byte; 1 means there is no CRC.
    size_t header = (data[1] & 0x01) ? 7 : 9;
    return len >= header ? header : 0;
}

// Frame heads: the body's header bytes; *payload_from is where the frame's payload starts.
size_t WriteAacFrameHead(uint8_t* body, const FlvAudioFormat&, const uint8_t* data, size_t len,
                         size_t* payload_from) {
    *payload_from = AdtsHeaderLength(data, len);
    BigEndianWriter out(body);
    out.U8(kAacTagHeader);
    out.U8(kRawData);
    return out.Size();
}

size_t WriteG711FrameHead(uint8_t* body, const FlvAudioFormat& format, const uint8_t*, size_t,
                          size_t* payload_from) {
    *payload_from = 0;
    BigEndianWriter out(body);
    out.U8(FlvSoundHeaderByte(format));
    out.U8(kRawData);
    return out.Size();
}

// ADPCM carries no packet-type byte, so the head is the sound byte alone.
size_t WriteAdpcmFrameHead(uint8_t* body, const FlvAudioFormat& format, const uint8_t*, size_t,
                           size_t* payload_from) {
    *payload_from = 0;
    BigEndianWriter out(body);
    out.U8(FlvSoundHeaderByte(format));
    return out.Size();
}

struct AudioPackaging {
    int format;
    size_t (*sequence_header)(uint8_t*, const FlvAudioFormat&);
    size_t (*frame_head)(uint8_t*, const FlvAudioFormat&, const uint8_t*, size_t, size_t*);
};

constexpr AudioPackaging kAudioPackaging[] = {
    {ZENQ_RTMP_AUDIO_FORMAT_ADPCM, nullptr, WriteAdpcmFrameHead},
    {ZENQ_RTMP_AUDIO_FORMAT_G711A, WriteG711SequenceHeader, WriteG711FrameHead},
    {ZENQ_RTMP_AUDIO_FORMAT_G711U, WriteG711SequenceHeader, WriteG711FrameHead},
    {ZENQ_RTMP_AUDIO_FORMAT_AAC, WriteAacSequenceHeader, WriteAacFrameHead},
};

const AudioPackaging* FindPackaging(int format) {
    for (const AudioPackaging& packaging : kAudioPackaging) {
        if (packaging.format == format) return &packaging;
    }
    return nullptr;
}

}  // namespace

uint8_t FlvSoundHeaderByte(const FlvAudioFormat& format) {
    // For example, format 10, rate 3, bit 1 and channel 1 give 0xA0 | 0x0C | 0x02 | 0x01 = 0xAF,
    // the AAC header byte above. format is shifted unmasked, and the cast keeps the low eight
    // bits.
    return static_cast<uint8_t>((format.format << 4) | ((format.rate << 2) & 0x0C) | ((format.bit << 1) & 0x02) |
                                (format.channel & 0x01));
}

bool FlvAudioFormatSupported(int format) { return FindPackaging(format) != nullptr; }

bool FlvAudioFormatHasSequenceHeader(int format) {
    const AudioPackaging* packaging = FindPackaging(format);
    return packaging != nullptr && packaging->sequence_header != nullptr;
}

size_t WriteAudioSequenceHeader(uint8_t* body, const FlvAudioFormat& format) {
    const AudioPackaging* packaging = FindPackaging(format.format);
    return packaging != nullptr && packaging->sequence_header != nullptr ? packaging->sequence_header(body, format)
                                                                         : 0;
}

size_t WriteAudioFrameHead(uint8_t* body, const FlvAudioFormat& format, const uint8_t* data, size_t len,
                           size_t* payload_from) {
    const AudioPackaging* packaging = FindPackaging(format.format);
    // An unknown format writes nothing and leaves *payload_from as the caller set it.
    return packaging != nullptr ? packaging->frame_head(body, format, data, len, payload_from) : 0;
}
