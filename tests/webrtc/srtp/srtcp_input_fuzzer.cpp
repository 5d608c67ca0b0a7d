// A viewer's SRTCP on the standard path: any datagram goes through the unprotect step (which must refuse
// it unless it is authentic) and then the RTCP reader; the same bytes protected by the viewer's side
// must come back unchanged.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rtcp/rtcp_parser.h"
#include "srtp/srtp_session.h"

namespace {

std::vector<uint8_t> Material(uint8_t seed) {
    std::vector<uint8_t> out(30);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed * 31 + i);
    return out;
}

std::unique_ptr<webrtc::SrtpSession> Session(uint8_t local, uint8_t remote) {
    std::string error;
    auto session = webrtc::SrtpSession::Create(
        webrtc::SrtpKeys{webrtc::SrtpProfile::kAes128CmHmacSha1_80, Material(local), Material(remote)}, &error);
    if (!session) abort();
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto device = Session(1, 2);
    auto viewer = Session(2, 1);
    webrtc::RtcpVisitor ignore;
    std::vector<uint8_t> buffer(data, data + size);
    size_t len = size;
    if (device->UnprotectRtcp(buffer.data(), &len)) webrtc::ParseRtcp(buffer.data(), len, &ignore);

    if (size < 8) return 0;
    buffer.assign(data, data + size);
    buffer.resize(size + webrtc::SrtpSession::kMaxOverhead);
    len = size;
    if (!viewer->ProtectRtcp(buffer.data(), &len, buffer.size())) return 0;
    if (!device->UnprotectRtcp(buffer.data(), &len) || len != size || std::memcmp(buffer.data(), data, size) != 0) abort();
    webrtc::ParseRtcp(buffer.data(), len, &ignore);
    return 0;
}
