// Any camera frame and payload size through the RFC 6184 packetiser and back through a depacketiser
// written from the RFC: every payload fits, and the NAL units come back as the frame holds them
// (the SPS, then the PPS, first; delimiters and unspecified types left out).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "rtp/h264_packetizer.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool condition) {
    if (!condition) abort();
}

void Depacketize(const Bytes& p, std::vector<Bytes>* nals) {
    Check(!p.empty());
    uint8_t type = p[0] & 0x1F;
    if (type == webrtc::kH264StapA) {
        for (size_t at = 1; at < p.size();) {
            Check(at + 2 <= p.size());
            size_t len = static_cast<size_t>(p[at]) << 8 | p[at + 1];
            Check(len > 0 && at + 2 + len <= p.size());
            nals->emplace_back(p.begin() + at + 2, p.begin() + at + 2 + len);
            at += 2 + len;
        }
    } else if (type == webrtc::kH264FuA) {
        Check(p.size() > 2);
        if (p[1] & 0x80) nals->push_back({static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F))});
        Check(!nals->empty());
        nals->back().insert(nals->back().end(), p.begin() + 2, p.end());
    } else {
        nals->push_back(p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t max_payload = 3 + (static_cast<size_t>(data[0]) << 8 | data[1]) % 1400;
    const uint8_t* frame = data + 2;
    size_t len = size - 2;
    webrtc::H264Packetizer packetizer(frame, len, max_payload);
    std::vector<Bytes> rebuilt;
    for (size_t i = 0; i < packetizer.packet_count(); ++i) {
        Bytes payload(max_payload);
        payload.resize(packetizer.WritePayload(i, payload.data()));
        Check(payload.size() <= max_payload && payload.size() == packetizer.PayloadSize(i));
        Depacketize(payload, &rebuilt);
    }
    std::vector<Bytes> expected;
    for (const webrtc::H264Nal& nal : webrtc::SplitAnnexB(frame, len)) {
        if (nal.Sendable()) expected.emplace_back(nal.data, nal.data + nal.len);
    }
    // The SPS, then the PPS, then the rest, each in the frame's order.
    auto rank = [](const Bytes& n) {
        uint8_t type = n[0] & 0x1F;
        return type == webrtc::kH264Sps ? 0 : type == webrtc::kH264Pps ? 1 : 2;
    };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const Bytes& a, const Bytes& b) { return rank(a) < rank(b); });
    Check(rebuilt == expected);
    return 0;
}
