/*
 * Reads and writes big-endian integers. Each ByteReader read checks remaining() first, so a failed
 * read leaves the position where it was. Each ByteWriter write is built from single-byte appends,
 * high byte first.
 */
#include "base/byte_io.h"

#include <cstring>

namespace webrtc {

bool ByteReader::ReadU8(uint8_t* value) {
    // remaining() cannot underflow, because every advance of pos_ is first checked against it.
    if (remaining() < 1) return false;
    *value = data_[pos_++];
    return true;
}

bool ByteReader::ReadU16(uint16_t* value) {
    if (remaining() < 2) return false;
    *value = LoadU16(data_ + pos_);
    pos_ += 2;
    return true;
}

bool ByteReader::ReadU24(uint32_t* value) {
    if (remaining() < 3) return false;
    *value = static_cast<uint32_t>(data_[pos_]) << 16 | static_cast<uint32_t>(data_[pos_ + 1]) << 8 | data_[pos_ + 2];
    pos_ += 3;
    return true;
}

bool ByteReader::ReadU32(uint32_t* value) {
    if (remaining() < 4) return false;
    *value = LoadU32(data_ + pos_);
    pos_ += 4;
    return true;
}

bool ByteReader::ReadU64(uint64_t* value) {
    uint32_t high = 0, low = 0;
    // All eight bytes are checked up front, so a short buffer never has its high word consumed
    // before the read fails.
    if (remaining() < 8) return false;
    ReadU32(&high);
    ReadU32(&low);
    *value = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

bool ByteReader::ReadBytes(const uint8_t** bytes, size_t len) {
    if (remaining() < len) return false;
    *bytes = data_ + pos_;
    pos_ += len;
    return true;
}

bool ByteReader::Skip(size_t len) {
    if (remaining() < len) return false;
    pos_ += len;
    return true;
}

void ByteWriter::WriteU16(uint16_t value) {
    WriteU8(static_cast<uint8_t>(value >> 8));
    WriteU8(static_cast<uint8_t>(value));
}

void ByteWriter::WriteU24(uint32_t value) {
    WriteU8(static_cast<uint8_t>(value >> 16));
    WriteU16(static_cast<uint16_t>(value));
}

void ByteWriter::WriteU32(uint32_t value) {
    WriteU16(static_cast<uint16_t>(value >> 16));
    WriteU16(static_cast<uint16_t>(value));
}

void ByteWriter::WriteU64(uint64_t value) {
    WriteU32(static_cast<uint32_t>(value >> 32));
    WriteU32(static_cast<uint32_t>(value));
}

void ByteWriter::WriteBytes(const uint8_t* bytes, size_t len) {
    // A zero length skips the insert, so a null pointer with len 0 is never used.
    if (len > 0) out_->insert(out_->end(), bytes, bytes + len);
}

}  // namespace webrtc
