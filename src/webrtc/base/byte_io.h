// Bounds-checked network-order reading and writing over caller buffers, for the pure codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace webrtc {

// Reads from a view; every read fails (returns false) instead of running past the end.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t len) : data_(data), len_(len) {}
    bool ReadU8(uint8_t* value);
    bool ReadU16(uint16_t* value);
    bool ReadU24(uint32_t* value);
    bool ReadU32(uint32_t* value);
    bool ReadU64(uint64_t* value);
    bool ReadBytes(const uint8_t** bytes, size_t len);  // a view into the source, not a copy
    bool Skip(size_t len);
    size_t position() const { return pos_; }
    size_t remaining() const { return len_ - pos_; }
    const uint8_t* current() const { return data_ + pos_; }

private:
    const uint8_t* data_;
    size_t len_;
    size_t pos_ = 0;
};

// Appends to a growing vector.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>* out) : out_(out) {}
    void WriteU8(uint8_t value) { out_->push_back(value); }
    void WriteU16(uint16_t value);
    void WriteU24(uint32_t value);
    void WriteU32(uint32_t value);
    void WriteU64(uint64_t value);
    void WriteBytes(const uint8_t* bytes, size_t len);
    void WriteString(std::string_view text) { WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    void WriteZeros(size_t len) { out_->insert(out_->end(), len, 0); }
    size_t size() const { return out_->size(); }

private:
    std::vector<uint8_t>* out_;
};

// Fixed-position helpers for headers patched after the fact.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void StoreU16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
inline void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24); p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8); p[3] = static_cast<uint8_t>(v);
}

}  // namespace webrtc
