/*
 * Encodes and decodes STUN Binding messages. Parsing checks the header, then walks the attributes
 * in 4-byte-aligned steps, decoding known ones into StunMessage, recording where MESSAGE-INTEGRITY
 * sits and checking FINGERPRINT in place. VerifyStunIntegrity uses that recorded offset together
 * with the raw bytes to recompute the HMAC over the same span. Serializing writes the header with
 * a zero length, then the attributes, and patches the length field before hashing for integrity,
 * before the CRC, and once more at the end, so each digest sees the length the finished message
 * will carry.
 */
#include "stun/stun_message.h"

#include <cstdio>
#include <cstring>

#include "base/byte_io.h"
#include "stun/crc32.h"
#include "stun/hmac_sha1.h"

namespace webrtc {
namespace {

constexpr uint32_t kFingerprintXor = 0x5354554E;  // RFC 5389 15.5
constexpr size_t kMaxUsername = 512;               // RFC 5389 15.3
constexpr size_t kMaxSoftware = 763;               // RFC 5389 15.10
constexpr uint8_t kFamilyIpv4 = 0x01;
constexpr uint8_t kFamilyIpv6 = 0x02;

// value points into the caller's datagram, and len is the unpadded length taken from the attribute
// header.
struct AttributeView {
    uint16_t type;
    const uint8_t* value;
    uint16_t len;
};

std::string_view AsText(const AttributeView& attr) {
    return std::string_view(reinterpret_cast<const char*>(attr.value), attr.len);
}

// RFC 5389 15.2: the port is XORed with the cookie's top half, the address with the cookie (IPv4) or with
// the cookie followed by the transaction id (IPv6).
std::array<uint8_t, 16> XorPad(const StunTransactionId& tid) {
    // Bytes 0-3 hold the cookie in network order and bytes 4-15 the transaction id; IPv4 uses only
    // the first four.
    std::array<uint8_t, 16> pad{};
    StoreU32(pad.data(), kStunMagicCookie);
    std::memcpy(pad.data() + 4, tid.data(), tid.size());
    return pad;
}

bool DecodeAddress(const AttributeView& attr, bool xored, const StunTransactionId& tid, SocketAddress* out) {
    // Byte 1 is the family and bytes 2-3 the port, so the value must be exactly 8 bytes for IPv4
    // or 20 for IPv6.
    if (attr.len < 4) return false;
    uint8_t family = attr.value[1];
    size_t ip_len = family == kFamilyIpv4 ? 4 : family == kFamilyIpv6 ? 16 : 0;
    if (ip_len == 0 || attr.len != 4 + ip_len) return false;
    uint16_t port = LoadU16(attr.value + 2);
    uint8_t ip[16];
    std::memcpy(ip, attr.value + 4, ip_len);
    if (xored) {
        std::array<uint8_t, 16> pad = XorPad(tid);
        port ^= static_cast<uint16_t>(kStunMagicCookie >> 16);
        for (size_t i = 0; i < ip_len; ++i) ip[i] ^= pad[i];
    }
    *out = SocketAddress::FromRaw(ip_len == 4 ? AF_INET : AF_INET6, ip, port);
    return true;
}

bool DecodeErrorCode(const AttributeView& attr, StunErrorCode* out) {
    if (attr.len < 4) return false;
    // The class sits in the low 3 bits of byte 2 and the number in byte 3: class 4 with number 1
    // decodes as 401, and only 300 to 699 is accepted.
    int klass = attr.value[2] & 0x07;
    int number = attr.value[3];
    if (klass < 3 || klass > 6 || number > 99) return false;
    out->code = klass * 100 + number;
    out->reason.assign(reinterpret_cast<const char*>(attr.value + 4), attr.len - 4);
    return true;
}

bool DecodeU32(const AttributeView& attr, std::optional<uint32_t>* out) {
    if (attr.len != 4) return false;
    *out = LoadU32(attr.value);
    return true;
}

bool DecodeU64(const AttributeView& attr, std::optional<uint64_t>* out) {
    if (attr.len != 8) return false;
    *out = static_cast<uint64_t>(LoadU32(attr.value)) << 32 | LoadU32(attr.value + 4);
    return true;
}

bool DecodeText(const AttributeView& attr, size_t max, std::optional<std::string>* out) {
    if (attr.len > max) return false;
    *out = std::string(AsText(attr));
    return true;
}

// One attribute other than MESSAGE-INTEGRITY and FINGERPRINT; false when its value is malformed.
bool DecodeAttribute(const AttributeView& attr, StunMessage* msg) {
    switch (attr.type) {
        case kAttrUsername: return DecodeText(attr, kMaxUsername, &msg->username);
        case kAttrSoftware: return DecodeText(attr, kMaxSoftware, &msg->software);
        case kAttrPriority: return DecodeU32(attr, &msg->priority);
        case kAttrIceControlled: return DecodeU64(attr, &msg->ice_controlled);
        case kAttrIceControlling: return DecodeU64(attr, &msg->ice_controlling);
        // The flag is set before the length check, but a non-empty value still makes the whole
        // parse fail.
        case kAttrUseCandidate: msg->use_candidate = true; return attr.len == 0;
        // Emplaced first so DecodeErrorCode fills the message's own value in place.
        case kAttrErrorCode: msg->error.emplace(); return DecodeErrorCode(attr, &*msg->error);
        // Only the even length is checked; the listed types are not kept.
        case kAttrUnknownAttributes: return attr.len % 2 == 0;
        case kAttrXorMappedAddress: {
            SocketAddress address;
            if (!DecodeAddress(attr, true, msg->transaction_id, &address)) return false;
            // XOR-MAPPED-ADDRESS always overwrites, while the plain form below only fills an empty
            // slot, so the XOR form wins in either order.
            msg->mapped_address = address;
            return true;
        }
        case kAttrMappedAddress: {
            SocketAddress address;
            if (!DecodeAddress(attr, false, msg->transaction_id, &address)) return false;
            if (!msg->mapped_address) msg->mapped_address = address;
            return true;
        }
        default:
            // RFC 5389 15: types below 0x8000 must be understood; the others may be skipped.
            if (attr.type < 0x8000) msg->unknown_required.push_back(attr.type);
            return true;
    }
}

bool CheckHeader(const uint8_t* data, size_t len, std::string* error) {
    if (len < kStunHeaderSize) { *error = "shorter than a STUN header"; return false; }
    // The two top bits of every STUN message type are zero.
    if ((data[0] & 0xC0) != 0) { *error = "not a STUN message (top bits set)"; return false; }
    uint16_t body = LoadU16(data + 2);
    if (body % 4 != 0) { *error = "message length is not a multiple of 4"; return false; }
    // The length field must account for the datagram exactly, so the attribute walk can rely on
    // len alone.
    if (kStunHeaderSize + body != len) { *error = "message length does not match the datagram"; return false; }
    if (LoadU32(data + 4) != kStunMagicCookie) { *error = "bad magic cookie"; return false; }
    return true;
}

bool CheckFingerprint(const uint8_t* data, size_t offset, const AttributeView& attr, size_t len,
                      std::string* error) {
    if (attr.len != 4) { *error = "FINGERPRINT has a bad length"; return false; }
    // offset is where the attribute starts, so only 4 value bytes may follow its header; the CRC
    // covers every byte before it, header included.
    if (offset + 8 != len) { *error = "FINGERPRINT is not the last attribute"; return false; }
    if ((Crc32(data, offset) ^ kFingerprintXor) != LoadU32(attr.value)) { *error = "FINGERPRINT mismatch"; return false; }
    return true;
}

void WriteAttributeHeader(ByteWriter& w, uint16_t type, size_t len) {
    w.WriteU16(type);
    w.WriteU16(static_cast<uint16_t>(len));
}

// The length field holds the unpadded size; a 5-byte username gets 3 zero bytes so the next
// attribute starts on a 4-byte boundary.
void WritePadded(ByteWriter& w, uint16_t type, std::string_view value) {
    WriteAttributeHeader(w, type, value.size());
    w.WriteString(value);
    w.WriteZeros((4 - value.size() % 4) % 4);
}

void WriteXorAddress(ByteWriter& w, const SocketAddress& address, const StunTransactionId& tid) {
    std::array<uint8_t, 16> pad = XorPad(tid);
    // The value is 8 bytes for IPv4 and 20 for IPv6: a zero byte, the family, the port, then the
    // address.
    WriteAttributeHeader(w, kAttrXorMappedAddress, 4 + address.ip_size());
    w.WriteU8(0);
    w.WriteU8(address.IsIpv6() ? kFamilyIpv6 : kFamilyIpv4);
    w.WriteU16(address.port() ^ static_cast<uint16_t>(kStunMagicCookie >> 16));
    for (size_t i = 0; i < address.ip_size(); ++i) w.WriteU8(address.ip_bytes()[i] ^ pad[i]);
}

void WriteU64Attribute(ByteWriter& w, uint16_t type, uint64_t value) {
    WriteAttributeHeader(w, type, 8);
    w.WriteU64(value);
}

void WriteError(ByteWriter& w, const StunErrorCode& error, const std::vector<uint16_t>& unknown) {
    std::string value(4, '\0');
    // 401 is written as class byte 4 and number byte 1.
    value[2] = static_cast<char>(error.code / 100);
    value[3] = static_cast<char>(error.code % 100);
    WritePadded(w, kAttrErrorCode, value + error.reason);
    if (unknown.empty()) return;
    std::string types;
    // Each type is written as two big-endian bytes; an odd count leaves a length of 2 mod 4, which
    // WritePadded pads.
    for (uint16_t type : unknown) types += {static_cast<char>(type >> 8), static_cast<char>(type & 0xFF)};
    WritePadded(w, kAttrUnknownAttributes, types);
}

// The address is always written in its XOR form, and UNKNOWN-ATTRIBUTES only appears together with
// an error.
void WriteAttributes(ByteWriter& w, const StunMessage& m) {
    if (m.username) WritePadded(w, kAttrUsername, *m.username);
    if (m.priority) {
        WriteAttributeHeader(w, kAttrPriority, 4);
        w.WriteU32(*m.priority);
    }
    if (m.use_candidate) WriteAttributeHeader(w, kAttrUseCandidate, 0);
    if (m.ice_controlled) WriteU64Attribute(w, kAttrIceControlled, *m.ice_controlled);
    if (m.ice_controlling) WriteU64Attribute(w, kAttrIceControlling, *m.ice_controlling);
    if (m.mapped_address) WriteXorAddress(w, *m.mapped_address, m.transaction_id);
    if (m.error) WriteError(w, *m.error, m.unknown_required);
    if (m.software) WritePadded(w, kAttrSoftware, *m.software);
}

// extra counts the bytes of attributes not yet written, so a digest taken now sees the header of
// the finished message.
void SetBodyLength(std::vector<uint8_t>* out, size_t extra) {
    StoreU16(out->data() + 2, static_cast<uint16_t>(out->size() - kStunHeaderSize + extra));
}

}  // namespace

bool ParseStunMessage(const uint8_t* data, size_t len, StunMessage* out, std::string* error) {
    if (!CheckHeader(data, len, error)) return false;
    StunMessage msg;
    msg.type = LoadU16(data);
    std::memcpy(msg.transaction_id.data(), data + 8, msg.transaction_id.size());
    size_t pos = kStunHeaderSize;
    while (pos < len) {
        // A datagram that passed CheckHeader is a multiple of 4 long, but this check keeps the
        // header reads below inside len.
        if (len - pos < 4) { *error = "truncated attribute header"; return false; }
        AttributeView attr{LoadU16(data + pos), data + pos + 4, LoadU16(data + pos + 2)};
        // Rounds up to a multiple of 4: a length of 5 advances past 8 value bytes.
        size_t padded = (static_cast<size_t>(attr.len) + 3) & ~static_cast<size_t>(3);
        if (len - pos - 4 < padded) { *error = "attribute runs past the message"; return false; }
        // FINGERPRINT is handled even after MESSAGE-INTEGRITY; CheckFingerprint requires it to end
        // the datagram, so the loop stops after it.
        if (attr.type == kAttrFingerprint) {
            if (!CheckFingerprint(data, pos, attr, len, error)) return false;
            msg.has_fingerprint = true;
        } else if (msg.has_integrity()) {
            // ignored: not covered by MESSAGE-INTEGRITY
        } else if (attr.type == kAttrMessageIntegrity) {
            // Any second MESSAGE-INTEGRITY falls into the branch above and is ignored, so the
            // first one is the one recorded.
            if (attr.len != kSha1Size) { *error = "MESSAGE-INTEGRITY has a bad length"; return false; }
            // pos is at least 20 here, so a recorded offset is never 0, the value that
            // has_integrity treats as absent.
            msg.integrity_offset = pos;
        } else if (!DecodeAttribute(attr, &msg)) {
            char text[40];
            std::snprintf(text, sizeof(text), "malformed attribute 0x%04x", attr.type);
            *error = text;
            return false;
        }
        pos += 4 + padded;
    }
    *out = std::move(msg);
    return true;
}

bool VerifyStunIntegrity(const uint8_t* data, size_t len, const StunMessage& parsed, std::string_view key) {
    size_t offset = parsed.integrity_offset;
    // Zero means the message had no MESSAGE-INTEGRITY; the bound also keeps the 20 digest bytes
    // inside len.
    if (offset == 0 || offset + 4 + kSha1Size > len) return false;
    // RFC 5389 15.4: the length field covers the message up to and including MESSAGE-INTEGRITY.
    uint8_t header[kStunHeaderSize];
    std::memcpy(header, data, kStunHeaderSize);
    // Integrity at offset 44 gives a length of 44 - 20 + 24 = 48, ignoring any FINGERPRINT that
    // follows, as the sender's own hash did.
    StoreU16(header + 2, static_cast<uint16_t>(offset - kStunHeaderSize + 4 + kSha1Size));
    auto digest = HmacSha1(key, {std::string_view(reinterpret_cast<const char*>(header), kStunHeaderSize),
                                 std::string_view(reinterpret_cast<const char*>(data + kStunHeaderSize),
                                                  offset - kStunHeaderSize)});
    uint8_t diff = 0;
    // Every byte difference is folded in without stopping at the first mismatch.
    for (size_t i = 0; i < kSha1Size; ++i) diff |= digest[i] ^ data[offset + 4 + i];
    return diff == 0;
}

std::vector<uint8_t> SerializeStunMessage(const StunMessage& message, std::string_view integrity_key,
                                          bool fingerprint) {
    std::vector<uint8_t> out;
    ByteWriter w(&out);
    w.WriteU16(message.type);
    // A placeholder; SetBodyLength fills it in before each digest and again at the end.
    w.WriteU16(0);
    w.WriteU32(kStunMagicCookie);
    w.WriteBytes(message.transaction_id.data(), message.transaction_id.size());
    WriteAttributes(w, message);
    // An empty key writes no MESSAGE-INTEGRITY at all.
    if (!integrity_key.empty()) {
        // The length counts the 24-byte attribute about to follow, while the hash covers only the
        // bytes written so far.
        SetBodyLength(&out, 4 + kSha1Size);
        auto digest = HmacSha1(integrity_key, {std::string_view(reinterpret_cast<const char*>(out.data()), out.size())});
        WriteAttributeHeader(w, kAttrMessageIntegrity, kSha1Size);
        w.WriteBytes(digest.data(), digest.size());
    }
    if (fingerprint) {
        // The CRC runs over everything written so far, MESSAGE-INTEGRITY included, with the length
        // already counting the 8-byte FINGERPRINT.
        SetBodyLength(&out, 8);
        uint32_t crc = Crc32(out.data(), out.size()) ^ kFingerprintXor;
        WriteAttributeHeader(w, kAttrFingerprint, 4);
        w.WriteU32(crc);
    }
    // The final length covers every attribute written, whichever of the two optional ones were
    // added.
    SetBodyLength(&out, 0);
    return out;
}

}  // namespace webrtc
