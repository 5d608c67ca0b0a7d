/*
 * Reads one MQTT packet off a transport in stages. The fixed header is read a byte at a time until
 * it decodes. If header plus body fit limits.buffer_size, the body is read in full; otherwise it
 * is read through and dropped, keeping only a first piece. Only the first byte waits up to
 * first_byte_timeout_ms, and a zero-byte result there means no packet. Every later read uses
 * rest_timeout_ms, and any failed or empty read there ends as kBroken, because the stream position
 * inside the packet is lost.
 */
#include "infra/mqtt/packet_reader.h"

#include <algorithm>

namespace tessera::mqtt {
namespace {

// Loops because Read may return fewer bytes than asked. Both zero and negative results fail, so a
// timeout inside a packet is treated like a broken stream.
bool ReadExactly(Transport& transport, uint8_t* buffer, size_t len, uint32_t timeout_ms) {
    size_t done = 0;
    while (done < len) {
        int got = transport.Read(buffer + done, len - done, timeout_ms);
        if (got <= 0) return false;  // a stall inside a packet leaves the stream unusable as well
        done += static_cast<size_t>(got);
    }
    return true;
}

// Reads the fixed header byte by byte: the remaining length decides how much follows.
ReadStatus ReadFixedHeader(Transport& transport, const ReadLimits& limits, FixedHeader* header) {
    uint8_t bytes[kMaxFixedHeaderSize];
    int got = transport.Read(bytes, 1, limits.first_byte_timeout_ms);
    if (got == 0) return ReadStatus::kNothing;
    if (got < 0) return ReadStatus::kBroken;
    // Byte 0 is the type and flags and the rest is the variable-length remaining length, so each
    // new byte is decoded again. Running out of kMaxFixedHeaderSize bytes without kOk is treated
    // as broken.
    for (size_t size = 1; size < kMaxFixedHeaderSize; ++size) {
        if (!ReadExactly(transport, bytes + size, 1, limits.rest_timeout_ms)) return ReadStatus::kBroken;
        DecodeStatus status = DecodeFixedHeader(bytes, size + 1, header);
        if (status == DecodeStatus::kOk) return ReadStatus::kPacket;
        if (status == DecodeStatus::kMalformed) return ReadStatus::kBroken;
    }
    return ReadStatus::kBroken;
}

// Reads len bytes, keeping only the first piece in head: a dropped PUBLISH can still name its topic.
bool Discard(Transport& transport, size_t len, const ReadLimits& limits, std::vector<uint8_t>* head) {
    // Example: a 5000-byte body with a 1024-byte buffer keeps 1024 bytes in head, then drains 3976
    // bytes in 1024-byte pieces.
    head->resize(std::min(len, limits.buffer_size));
    if (!ReadExactly(transport, head->data(), head->size(), limits.rest_timeout_ms)) return false;
    len -= head->size();
    // The max with 1 keeps the scratch buffer non-empty when the head already covered everything.
    std::vector<uint8_t> scratch(std::max<size_t>(1, std::min(len, limits.buffer_size)));
    while (len > 0) {
        size_t piece = std::min(len, scratch.size());
        if (!ReadExactly(transport, scratch.data(), piece, limits.rest_timeout_ms)) return false;
        len -= piece;
    }
    return true;
}

}  // namespace

ReadStatus ReadPacket(Transport& transport, const ReadLimits& limits, InboundPacket* out) {
    ReadStatus status = ReadFixedHeader(transport, limits, &out->header);
    if (status != ReadStatus::kPacket) return status;
    const size_t remaining = out->header.remaining_length;
    // The limit covers the header too. With a 1024-byte buffer and a 2-byte header, a 1023-byte
    // body is too long.
    if (out->header.header_size + remaining > limits.buffer_size) {
        return Discard(transport, remaining, limits, &out->body) ? ReadStatus::kTooLong : ReadStatus::kBroken;
    }
    out->body.resize(remaining);
    if (!ReadExactly(transport, out->body.data(), remaining, limits.rest_timeout_ms)) return ReadStatus::kBroken;
    return ReadStatus::kPacket;
}

}  // namespace tessera::mqtt
