// The stream command readers: what they take from a payload, and the boundaries of what they accept.
#include "biz/streaming/stream_command_payload.h"

#include <gtest/gtest.h>

#include <string>

#include "utils/ov_base64.h"

namespace {

std::string Base64(const std::string& text) {
    // The output is sized 4 × ceil(n / 3), so "a.mp4" (5 bytes) gives 8 characters. The length the
    // encoder reports is not used, so this assumes the encoder fills the whole buffer.
    std::string out(4 * ((text.size() + 2) / 3), '\0');
    uint32_t length = 0;
    ov_base64encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                    static_cast<uint32_t>(out.size()), reinterpret_cast<uint8_t*>(&out[0]), &length);
    return out;
}

// Strict means the standard alphabet only, a length that is a multiple of 4, and '=' only as the
// last one or two characters. No whitespace or newline is allowed, and the empty text is accepted.
// "-_ab" fails because '-' and '_' are not in the standard alphabet.
TEST(StreamCommandPayload, StrictBase64) {
    const struct {
        const char* text;
        bool strict;
    } cases[] = {{"", true},        {"YQ==", true},  {"YWE=", true},  {"YWFh", true},   {"a+/9", true},
                 {"YQ=", false},    {"Y===", false}, {"Y=Q=", false}, {"YW!h", false},  {"YW h", false},
                 {"YWFh\n", false}, {"-_ab", false}};
    for (const auto& c : cases) EXPECT_EQ(IsStrictBase64(c.text), c.strict) << c.text;
}

// The same command object is reused across the three parses. The later checks show each parse
// writes the fields it reads, including an empty cipher.
TEST(StreamCommandPayload, PushCommandMembers) {
    PushCommand command;
    ASSERT_EQ(ParsePushCommand("{\"PushUrl\":\"u\",\"StreamType\":1.9}", &command), PayloadStatus::kOk);
    EXPECT_EQ(command.push_url, "u");
    EXPECT_EQ(command.stream_type, 1);  // numbers are truncated
    EXPECT_EQ(command.pre_time, 0);     // absent
    EXPECT_TRUE(command.cipher.key.empty() && command.cipher.iv.empty());

    ASSERT_EQ(ParsePushCommand("{\"PushUrl\":\"u\",\"StreamType\":0,\"PreTime\":-3,\"EncryptKey\":\"\"}", &command),
              PayloadStatus::kOk);
    EXPECT_EQ(command.pre_time, -3);
    EXPECT_TRUE(command.cipher.key.empty());  // an empty key text means a clear stream

    // EncryptKey is a JSON string that itself holds a JSON object. The key and iv texts are kept
    // as given, not decoded.
    const std::string cipher = "\"EncryptKey\":\"{\\\"key\\\":\\\"a2V5\\\",\\\"iv\\\":\\\"aXY=\\\"}\"";
    ASSERT_EQ(ParsePushCommand("{\"PushUrl\":\"u\",\"StreamType\":0," + cipher + "}", &command), PayloadStatus::kOk);
    EXPECT_EQ(command.cipher.key, "a2V5");  // lengths are the relay's rule, checked by the session
    EXPECT_EQ(command.cipher.iv, "aXY=");
}

// With a limit of 256, a 255-byte name is accepted and a 256-byte one is not. A name with an
// embedded NUL is refused. "YS5tcDQ" is 7 characters long, so it is not strict Base64.
TEST(StreamCommandPayload, FileNamesUpToTheFieldFitAndNoLonger) {
    const struct {
        std::string encoded;
        PayloadStatus status;
    } cases[] = {
        {Base64("a.mp4"), PayloadStatus::kOk},
        {Base64(std::string(255, 'n')), PayloadStatus::kOk},
        {Base64(std::string(256, 'n')), PayloadStatus::kBadFileName},
        {Base64(std::string("a\0b", 3)), PayloadStatus::kBadFileName},
        {"YS5tcDQ", PayloadStatus::kBadFileName},
    };
    for (const auto& c : cases) {
        VodCommand command;
        const std::string payload = "{\"FileName\":\"" + c.encoded + "\",\"SessionID\":\"s\",\"PushUrl\":\"u\"}";
        EXPECT_EQ(ParseVodCommand(payload, 256, &command), c.status) << c.encoded;
        if (c.status == PayloadStatus::kOk) {
            // Re-encoding the stored name gives back the input, so file_name holds the decoded
            // bytes unchanged.
            EXPECT_EQ(Base64(command.file_name), c.encoded);
        }
    }
}

TEST(StreamCommandPayload, TimeRangeAndChannelMessages) {
    VodByTimeCommand range;
    ASSERT_EQ(ParseVodByTimeCommand("{\"BeginTime\":4294967295,\"EndTime\":0,\"SessionID\":\"s\",\"PushUrl\":\"u\"}",
                                    &range),
              PayloadStatus::kOk);
    // 4294967295 is the largest 32-bit unsigned value and is taken as is. An end time of 0 before
    // the begin time is not refused here.
    EXPECT_EQ(range.begin_time, 4294967295u);
    EXPECT_EQ(range.end_time, 0u);
    GroupOfPictureRequest gop;
    ASSERT_EQ(ParseGroupOfPicture("{\"params\":{\"duration\":5,\"action\":1,\"gop\":0.5,\"streamType\":1}}", &gop),
              PayloadStatus::kOk);
    EXPECT_EQ(gop.duration, 5);
    EXPECT_EQ(gop.gop, 0.5);
    // The fields must sit inside a "params" object; the same fields at top level count as bad
    // JSON.
    EXPECT_EQ(ParseGroupOfPicture("{\"duration\":5,\"action\":1,\"gop\":0.5,\"streamType\":1}", &gop),
              PayloadStatus::kBadJson);
    std::string type;
    EXPECT_EQ(ParseMessageToDev("{\"params\":{\"type\":\"mask\"}}", &type), PayloadStatus::kOk);
    EXPECT_EQ(type, "mask");
    // "params" must be an object; a string there is bad JSON.
    EXPECT_EQ(ParseMessageToDev("{\"params\":\"mask\"}", &type), PayloadStatus::kBadJson);
}

}  // namespace
