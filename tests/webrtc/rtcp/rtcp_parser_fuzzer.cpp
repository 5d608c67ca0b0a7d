// Any datagram: the RTCP parser must stay inside it, and a datagram it accepts must be reported the
// same way twice (checking and reporting walk the same packets).
#include <cstdlib>

#include "rtcp/rtcp_parser.h"

namespace {

class Counter : public webrtc::RtcpVisitor {
public:
    void OnSenderReport(const webrtc::RtcpSenderInfo&) override { ++calls; }
    void OnReportBlock(uint32_t, const webrtc::RtcpReportBlock&) override { ++calls; }
    void OnNack(uint32_t, uint16_t, uint16_t) override { ++calls; }
    void OnPictureLoss(uint32_t) override { ++calls; }
    void OnFullIntraRequest(uint32_t, uint8_t) override { ++calls; }
    size_t calls = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Counter first;
    Counter second;
    bool ok = webrtc::ParseRtcp(data, size, &first);
    if (webrtc::ParseRtcp(data, size, &second) != ok || first.calls != second.calls) abort();
    if (!ok && first.calls != 0) abort();
    webrtc::IsRtcpPacket(data, size);
    return 0;
}
