#include "rtp/h264_parameter_sets.h"

#include <algorithm>

namespace webrtc {
namespace {

bool Holds(const std::vector<H264Nal>& nals, uint8_t type) {
    return std::any_of(nals.begin(), nals.end(), [type](const H264Nal& n) { return n.type() == type; });
}

}  // namespace

void H264ParameterSets::Complete(std::vector<H264Nal>* nals) {
    for (const H264Nal& nal : *nals) {
        if (nal.type() == kH264Sps) sps_.assign(nal.data, nal.data + nal.len);
        if (nal.type() == kH264Pps) pps_.assign(nal.data, nal.data + nal.len);
    }
    if (!Holds(*nals, kH264Idr)) return;
    // PPS first in the insertion so the SPS ends up ahead of it, as a decoder reads them.
    if (!Holds(*nals, kH264Pps) && !pps_.empty()) nals->insert(nals->begin(), H264Nal{pps_.data(), pps_.size()});
    if (!Holds(*nals, kH264Sps) && !sps_.empty()) nals->insert(nals->begin(), H264Nal{sps_.data(), sps_.size()});
}

}  // namespace webrtc
