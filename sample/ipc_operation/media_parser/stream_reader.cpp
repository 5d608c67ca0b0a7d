/*
 * Reads one frame record at the offset and length its index entry gives. It accepts the record
 * only when it was read in full, is longer than the header and starts with the expected header
 * bytes.
 */
#include "stream_reader.h"

#include <sys/types.h>

bool IsFrameRecord(const unsigned char* record, size_t read_len, size_t expected_len) {
    if (read_len != expected_len || read_len <= kMediaFrameHeaderLen) return false;
    for (uint32_t i = 0; i < kMediaFrameHeaderLen; ++i) {
        // The header is compared byte by byte, lowest byte of kMediaFrameHeader first, so the
        // check does not depend on the host's byte order.
        if (record[i] != static_cast<unsigned char>(kMediaFrameHeader >> (8 * i))) return false;
    }
    return true;
}

FrameReadStatus ReadFrameRecord(std::FILE* stream, const IndexInfo& info, unsigned char* buffer) {
    // This is checked before reading, since the buffer holds kBufferMaxLen bytes.
    if (info.len > kBufferMaxLen) return FrameReadStatus::kTooLarge;
    // fseeko: a long offset stops at 2 GiB on a 32-bit camera.
    if (fseeko(stream, static_cast<off_t>(info.offset), SEEK_SET) != 0) return FrameReadStatus::kBadRecord;
    size_t read_len = std::fread(buffer, 1, info.len, stream);
    return IsFrameRecord(buffer, read_len, info.len) ? FrameReadStatus::kOk : FrameReadStatus::kBadRecord;
}
