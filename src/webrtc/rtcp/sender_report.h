// An RTCP sender report without report blocks (RFC 3550 6.4.1): the camera receives no media, so it
// has nothing to report on and only tells the viewer how its RTP time maps to wall-clock time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtcp/rtcp_parser.h"

namespace webrtc {

constexpr size_t kSenderReportSize = 28;

// Writes the report into out (room for kSenderReportSize bytes); returns its size.
size_t WriteSenderReport(const RtcpSenderInfo& info, uint8_t* out);

// NTP time (RFC 5905: seconds since 1900 in the high word, binary fraction in the low one) of a count of
// milliseconds since 1900.
uint64_t NtpTimeFromMs(int64_t ntp_ms);

}  // namespace webrtc
