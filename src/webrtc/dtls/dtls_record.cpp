/*
 * Walks a datagram one record at a time, reading each 13-byte header's type, version and length.
 * It rejects the datagram at the first record that is short, has an unknown type or version, or
 * overruns the end.
 */
#include "dtls/dtls_record.h"

namespace webrtc {
namespace {

bool KnownContentType(uint8_t type) { return (type >= 20 && type <= 23) || type == 25; }

bool DtlsVersion(uint8_t major, uint8_t minor) { return major == 0xfe && (minor == 0xff || minor == 0xfd); }

}  // namespace

bool IsWellFormedDtlsDatagram(const uint8_t* data, size_t len) {
    if (len == 0) return false;
    size_t at = 0;
    while (at < len) {
        if (len - at < kDtlsRecordHeaderSize) return false;
        const uint8_t* header = data + at;
        // Header bytes 11 and 12 are the big-endian fragment length: 0x01 0x00 is 256.
        size_t fragment = static_cast<size_t>(header[11]) << 8 | header[12];
        if (!KnownContentType(header[0]) || !DtlsVersion(header[1], header[2]) ||
            fragment > len - at - kDtlsRecordHeaderSize) {
            return false;
        }
        at += kDtlsRecordHeaderSize + fragment;
    }
    return true;
}

}  // namespace webrtc
