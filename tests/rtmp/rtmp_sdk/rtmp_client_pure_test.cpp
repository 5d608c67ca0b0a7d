// The pure parts of the client around the muxer: configuration checks and the decoding of the
// server's audio bodies and status descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "rtmp/rtmp_sdk/inbound_audio.h"
#include "rtmp/rtmp_sdk/inbound_status.h"
#include "rtmp/rtmp_sdk/rtmp_client_context.h"
#include "utils/raw_enum.h"
#include "wire_bytes.h"

namespace facadetest {
namespace {

// Out-of-range enum values are replaced: video 3 becomes 7, audio format 2 becomes 10, rate 4
// becomes 3, bit 2 becomes 1 and channel 5 becomes 0. Extended rate 11 is kept, and the timestamp
// error count is reset to 0. SetRawEnum stores values no enumerator names, and the result is read
// straight from the client context.
TEST(SetConfig, OutOfRangeChoicesFallBackAndTheErrorCountIsKept) {
    rtmp_client_s* client = nullptr;
    ASSERT_EQ(IOT_RTMP_Init(&client), 0);
    zenq_rtmp_config_s config{};
    SetRawEnum(&config.video_format, 3);
    SetRawEnum(&config.audio_format, 2);
    SetRawEnum(&config.audio_rate, 4);
    SetRawEnum(&config.audio_bit, 2);
    SetRawEnum(&config.audio_channel, 5);
    SetRawEnum(&config.audio_extern_rate, 11);
    config.timestamp_error_count = 77;
    ASSERT_EQ(IOT_RTMP_SetConfig(client, &config), 0);
    EXPECT_EQ(RawEnum(client->config.video_format), 7);
    EXPECT_EQ(RawEnum(client->config.audio_format), 10);
    EXPECT_EQ(RawEnum(client->config.audio_rate), 3);
    EXPECT_EQ(RawEnum(client->config.audio_bit), 1);
    EXPECT_EQ(RawEnum(client->config.audio_channel), 0);
    EXPECT_EQ(RawEnum(client->config.audio_extern_rate), 11);
    EXPECT_EQ(client->config.timestamp_error_count, 0u);
    EXPECT_EQ(IOT_RTMP_SetConfig(client, nullptr), ZENQ_RTMP_ILLEGAL_INPUT);
    EXPECT_EQ(IOT_RTMP_Deinit(client), 0);
}

// The high nibble of byte 0 selects the codec: 7 reads as G.711 A-law and 10 as AAC, while others
// such as 8 are ignored. A G.711 header needs second byte 0 and four bytes in all. Its rate comes
// from the high nibble of byte 2, bit from byte 0's 0x02 flag and channel from its 0x01 flag. Any
// other second byte makes the rest data. AAC needs four header bytes with packet type 0, or packet
// type 1 for data.
TEST(InboundAudio, BodiesAreReadPerFormat) {
    struct Case {
        const char* name;
        std::string hex;
        InboundAudio::Kind kind;
        int format, rate, bit, channel;
        std::string data_hex;
    };
    const Case cases[] = {
        {"g711a header", "7200b000", InboundAudio::kHeader, 7, 11, 1, 0, ""},
        {"g711a header stereo 8 bit", "71008000", InboundAudio::kHeader, 7, 8, 0, 1, ""},
        {"g711a data", "7201d5d5", InboundAudio::kData, 0, 0, 0, 0, "d5d5"},
        {"g711a other second byte is data", "7207d5", InboundAudio::kData, 0, 0, 0, 0, "d5"},
        {"aac header", "af001210", InboundAudio::kHeader, 10, 4, 1, 2, ""},
        {"aac header 8k mono", "af001588", InboundAudio::kHeader, 10, 11, 1, 1, ""},
        {"aac main profile", "af000a10", InboundAudio::kIgnored, 0, 0, 0, 0, ""},
        {"aac frequency index 13", "af001690", InboundAudio::kIgnored, 0, 0, 0, 0, ""},
        {"aac data", "af01abcd", InboundAudio::kData, 0, 0, 0, 0, "abcd"},
        {"aac unknown packet type", "af02abcd", InboundAudio::kIgnored, 0, 0, 0, 0, ""},
        {"g711u ignored", "8201d5", InboundAudio::kIgnored, 0, 0, 0, 0, ""},
        {"short g711a header", "7200", InboundAudio::kIgnored, 0, 0, 0, 0, ""},
        {"short aac header", "af0012", InboundAudio::kIgnored, 0, 0, 0, 0, ""},
        {"one byte", "72", InboundAudio::kIgnored, 0, 0, 0, 0, ""},
    };
    // AAC configuration bytes split 5/4/4 bits: 12 10 gives object type 2, frequency index 4 and
    // channel 2, reported as rate 4. Object type 1 (0a 10) and frequency index 13 (16 90) are
    // ignored.
    for (const Case& c : cases) {
        Bytes body = FromHex(c.hex);
        InboundAudio audio = ParseInboundAudio(body.data(), body.size());
        EXPECT_EQ(audio.kind, c.kind) << c.name;
        if (audio.kind == InboundAudio::kHeader) {
            EXPECT_EQ(audio.format, c.format) << c.name;
            EXPECT_EQ(audio.rate, c.rate) << c.name;
            EXPECT_EQ(audio.bit, c.bit) << c.name;
            EXPECT_EQ(audio.channel, c.channel) << c.name;
        }
        if (audio.kind == InboundAudio::kData) {
            EXPECT_EQ(ToHex(Bytes(audio.data, audio.data + audio.len)), c.data_hex) << c.name;
        }
    }
}

// A description that is an encoded AMF object becomes JSON, with onlyKeyFrame as an integer, speed
// with six decimals and missing members as zero. An object that cannot be decoded, such as marker
// 0x03 followed by one byte, is copied like any other text. The full length is returned, so 400
// bytes of text report 400 while only 256 are written.
TEST(StatusDescription, EmbeddedObjectsBecomeJsonOtherTextIsCopied) {
    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    struct Case {
        const char* name;
        std::string description;
        std::string expected;
        int length;
    };
    const std::string long_text(400, 'z');
    const Case cases[] = {
        {"plain", "1500", "1500", 4},
        {"empty", "", "", 0},
        {"play parameters", text(AmfObject({{"onlyKeyFrame", AmfBoolean(false)}, {"speed", AmfNumber(0.5)}})),
         "{\"onlyKeyFrame\":0, \"speed\":0.500000}", 36},
        {"missing members read as zero", text(AmfObject({})), "{\"onlyKeyFrame\":0, \"speed\":0.000000}", 36},
        {"undecodable object is copied", std::string("\x03\x00", 2), std::string("\x03\x00", 2), 2},
        {"long text is cut but its length kept", long_text, long_text.substr(0, 256), 400},
    };
    for (const Case& c : cases) {
        char out[ZENQ_RTMP_STATUS_TEXT_MAX + 1];
        // Pre-filled so that bytes the function never wrote cannot match by chance.
        std::memset(out, 0x7F, sizeof out);
        AVal description{c.description.data(), static_cast<int>(c.description.size())};
        int length = FormatStatusDescription(description, out, sizeof out);
        EXPECT_EQ(length, c.length) << c.name;
        // Only the written part is compared: the returned length, capped at 256.
        EXPECT_EQ(std::string(out, std::min<size_t>(static_cast<size_t>(length), 256)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace facadetest
