/*
 * Serializes a fixed 28-byte sender report and converts milliseconds to the 64-bit NTP format it
 * carries.
 */
#include "rtcp/sender_report.h"

#include "base/byte_io.h"

namespace webrtc {

size_t WriteSenderReport(const RtcpSenderInfo& info, uint8_t* out) {
    out[0] = 0x80;  // version 2, no padding, no report blocks
    out[1] = kRtcpSenderReport;
    StoreU16(out + 2, kSenderReportSize / 4 - 1);
    StoreU32(out + 4, info.ssrc);
    StoreU32(out + 8, static_cast<uint32_t>(info.ntp_time >> 32));
    StoreU32(out + 12, static_cast<uint32_t>(info.ntp_time));
    StoreU32(out + 16, info.rtp_time);
    StoreU32(out + 20, info.packet_count);
    StoreU32(out + 24, info.octet_count);
    return kSenderReportSize;
}

uint64_t NtpTimeFromMs(int64_t ntp_ms) {
    uint64_t seconds = static_cast<uint64_t>(ntp_ms / 1000);
    // The millisecond remainder is scaled to a fraction of 2^32: 1500 ms gives seconds 1 and
    // fraction 0x80000000.
    uint64_t fraction = (static_cast<uint64_t>(ntp_ms % 1000) << 32) / 1000;
    return seconds << 32 | fraction;
}

}  // namespace webrtc
