/*
 * Checks ReadFrameRecord, which reads one record described by an IndexInfo from an open stream
 * into a buffer of kBufferMaxLen bytes. The result is kOk only when the record fits, sits at the
 * given offset and begins with the four-byte marker; an oversize record gives kTooLarge and any
 * other mismatch kBadRecord. In these cases the second IndexInfo field is the record length
 * including the marker and the third its byte offset. On success the frame bytes follow
 * kMediaFrameHeaderLen bytes of header in the buffer.
 */
#include "stream_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The stream reads from bytes, which the object owns; the destructor closes the stream before the
// members are destroyed.
struct MemoryFile {
    explicit MemoryFile(std::string data) : bytes(std::move(data)) {
        file = fmemopen(bytes.data(), bytes.size(), "rb");
    }
    ~MemoryFile() {
        if (file != nullptr) std::fclose(file);
    }
    std::string bytes;
    std::FILE* file = nullptr;
};

// Four 0xFC bytes that open every record.
const std::string kMarker = "\xFC\xFC\xFC\xFC";

struct RecordCase {
    const char* name;
    std::string stream;
    IndexInfo info;
    FrameReadStatus status;
};

class StreamRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(StreamRecordTest, ChecksSizeAndMarker) {
    MemoryFile stream(GetParam().stream);
    ASSERT_NE(stream.file, nullptr);
    std::vector<unsigned char> buffer(kBufferMaxLen);
    EXPECT_EQ(ReadFrameRecord(stream.file, GetParam().info, buffer.data()), GetParam().status);
}

// Two records: "abc" at offset 0 taking 7 bytes, "defg" at offset 7 taking 8.
const std::string kTwoRecords = kMarker + "abc" + kMarker + "defg";

// WrongOffset lands one byte early, on "c" instead of the marker; CutShort asks for 9 bytes where
// only 8 remain; LargestRecord fills the buffer exactly, while one byte more is kTooLarge.
INSTANTIATE_TEST_SUITE_P(
    Records, StreamRecordTest,
    testing::Values(RecordCase{"First", kTwoRecords, {0, 7, 0, 0, 1}, FrameReadStatus::kOk},
                    RecordCase{"SecondByOffset", kTwoRecords, {1, 8, 7, 40, 0}, FrameReadStatus::kOk},
                    RecordCase{"WrongOffset", kTwoRecords, {1, 8, 6, 40, 0}, FrameReadStatus::kBadRecord},
                    RecordCase{"CutShort", kTwoRecords, {1, 9, 7, 40, 0}, FrameReadStatus::kBadRecord},
                    RecordCase{"MarkerOnly", kMarker, {0, 4, 0, 0, 0}, FrameReadStatus::kBadRecord},
                    RecordCase{"BadMarker", "\xFC\xFC\xFC\xFB" "abc", {0, 7, 0, 0, 0}, FrameReadStatus::kBadRecord},
                    RecordCase{"OffsetPastEnd", kTwoRecords, {0, 7, 1000, 0, 0}, FrameReadStatus::kBadRecord},
                    RecordCase{"LargestRecord", kMarker + std::string(kBufferMaxLen - 4, 'x'),
                               {0, kBufferMaxLen, 0, 0, 1}, FrameReadStatus::kOk},
                    RecordCase{"TooLarge", kMarker + std::string(kBufferMaxLen, 'x'),
                               {0, kBufferMaxLen + 1, 0, 0, 1}, FrameReadStatus::kTooLarge}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(StreamReaderTest, LeavesTheFrameAfterTheMarker) {
    MemoryFile stream(kTwoRecords);
    std::vector<unsigned char> buffer(kBufferMaxLen);
    ASSERT_EQ(ReadFrameRecord(stream.file, {1, 8, 7, 40, 0}, buffer.data()), FrameReadStatus::kOk);
    // The payload is found after the header, not at the start of the buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + kMediaFrameHeaderLen, 4), "defg");
}

// 3 GiB fits in uint32_t but not in a signed 32-bit offset, so the read must seek with a wider
// type to reach it.
TEST(StreamReaderTest, ReadsARecordPast2GiB) {
    // A sparse file: only the record's own bytes take room.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_NE(file, nullptr);
    const uint32_t offset = 3u << 30;
    ASSERT_EQ(fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET), 0);
    const std::string record = kMarker + "xyz";
    ASSERT_EQ(std::fwrite(record.data(), 1, record.size(), file.get()), record.size());
    std::vector<unsigned char> buffer(kBufferMaxLen);
    ASSERT_EQ(ReadFrameRecord(file.get(), {0, 7, offset, 0, 1}, buffer.data()), FrameReadStatus::kOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()) + kMediaFrameHeaderLen, 3), "xyz");
}

}  // namespace
