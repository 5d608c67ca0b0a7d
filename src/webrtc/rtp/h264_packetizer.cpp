/*
 * Turns one Annex B frame into RFC 6184 payloads in two steps. The constructor splits the frame
 * into NAL units, lets the parameter-set store complete a key frame, orders SPS and PPS first, and
 * records a plan of Packet entries. PayloadSize and WritePayload later read that plan by index. So
 * sizes are known before any byte is copied, and every entry points into nals_, which points into
 * the caller's frame or the parameter-set store.
 */
#include "rtp/h264_packetizer.h"

#include "rtp/h264_parameter_sets.h"

#include <algorithm>
#include <cstring>

namespace webrtc {
namespace {

constexpr size_t kStapASizeField = 2;
constexpr size_t kFuAHeaders = 2;  // FU indicator and FU header

// Offset of the next start code (00 00 01) at or after from, or len.
size_t FindStartCode(const uint8_t* data, size_t len, size_t from) {
    // Stops three bytes short of the end so that data[i + 2] stays in range; returning len means
    // no further unit.
    for (size_t i = from; i + 3 <= len; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return len;
}

}  // namespace

std::vector<H264Nal> SplitAnnexB(const uint8_t* data, size_t len) {
    std::vector<H264Nal> nals;
    size_t start = FindStartCode(data, len, 0);
    while (start < len) {
        size_t begin = start + 3;
        size_t next = FindStartCode(data, len, begin);
        size_t end = next;
        // A 4-byte start code, or trailing zero bytes, belong to neither unit.
        while (end > begin && data[end - 1] == 0) --end;
        if (end > begin) nals.push_back(H264Nal{data + begin, end - begin});
        start = next;
    }
    return nals;
}

H264Packetizer::H264Packetizer(const uint8_t* frame, size_t len, size_t max_payload,
                               H264ParameterSets* parameter_sets)
    : nals_(SplitAnnexB(frame, len)), max_payload_(max_payload) {
    // Runs before sorting, so parameter sets inserted from earlier frames are ordered like the
    // frame's own.
    if (parameter_sets) parameter_sets->Complete(&nals_);
    // With fewer than 3 bytes no FU-A fragment can carry a payload byte, so nothing is planned and
    // packet_count is 0.
    if (max_payload_ < kFuAHeaders + 1) return;
    // SPS, then PPS, then the rest: a decoder joining at this key frame reads a PPS against its SPS.
    auto rank = [](const H264Nal& n) { return n.type() == kH264Sps ? 0 : n.type() == kH264Pps ? 1 : 2; };
    std::stable_sort(nals_.begin(), nals_.end(),
                     [&rank](const H264Nal& a, const H264Nal& b) { return rank(a) < rank(b); });
    PlanParameterSets();
    for (size_t i = 0; i < nals_.size(); ++i) {
        if (nals_[i].type() != kH264Sps && nals_[i].type() != kH264Pps && nals_[i].Sendable()) PlanNal(i);
    }
}

void H264Packetizer::PlanParameterSets() {
    size_t count = 0, stap_size = 1;
    // Counts the run of SPS and PPS that the sort placed at the front; stap_size starts at 1 for
    // the STAP-A header byte.
    while (count < nals_.size() && (nals_[count].type() == kH264Sps || nals_[count].type() == kH264Pps)) {
        stap_size += kStapASizeField + nals_[count].len;
        ++count;
    }
    // Example: a 10-byte SPS and a 4-byte PPS need 1 + 2 + 10 + 2 + 4 = 19 bytes; a lone parameter
    // set, or a run that does not fit, goes through PlanNal instead.
    if (count >= 2 && stap_size <= max_payload_) {
        packets_.push_back(Packet{Kind::kStapA, 0, count, 0, 0});
        return;
    }
    for (size_t i = 0; i < count; ++i) PlanNal(i);
}

void H264Packetizer::PlanNal(size_t index) {
    const H264Nal& nal = nals_[index];
    if (nal.len <= max_payload_) {
        packets_.push_back(Packet{Kind::kSingle, index, 1, 0, 0});
        return;
    }
    // The header byte travels in the FU indicator and header; the rest is shared evenly.
    size_t body = nal.len - 1, room = max_payload_ - kFuAHeaders;
    // Example: a 3001-byte unit with max_payload 1200 has a 3000-byte body and 1198 bytes of room,
    // so 3 fragments of 1000 bytes each, every payload 1002 bytes.
    size_t fragments = (body + room - 1) / room;
    size_t share = (body + fragments - 1) / fragments;
    for (size_t offset = 0; offset < body; offset += share) {
        packets_.push_back(Packet{Kind::kFuA, index, 1, offset, std::min(share, body - offset)});
    }
}

size_t H264Packetizer::PayloadSize(size_t index) const {
    const Packet& p = packets_.at(index);
    // The sizes here must match what WritePayload writes for the same entry.
    if (p.kind == Kind::kSingle) return nals_[p.nal].len;
    if (p.kind == Kind::kFuA) return kFuAHeaders + p.length;
    size_t size = 1;
    for (size_t i = p.nal; i < p.nal + p.count; ++i) size += kStapASizeField + nals_[i].len;
    return size;
}

size_t H264Packetizer::WritePayload(size_t index, uint8_t* out) const {
    const Packet& p = packets_.at(index);
    const H264Nal& nal = nals_[p.nal];
    if (p.kind == Kind::kSingle) {
        std::memcpy(out, nal.data, nal.len);
        return nal.len;
    }
    if (p.kind == Kind::kFuA) {
        // The FU indicator keeps the unit's F and NRI bits under type 28, and the FU header
        // carries the unit's own type.
        out[0] = static_cast<uint8_t>((nal.data[0] & 0xE0) | kH264FuA);
        // The end test compares with len − 1 because offsets count from after the header byte.
        bool start = p.offset == 0, end = p.offset + p.length == nal.len - 1;
        out[1] = static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | nal.type());
        std::memcpy(out + kFuAHeaders, nal.data + 1 + p.offset, p.length);
        return kFuAHeaders + p.length;
    }
    // STAP-A (5.7.1): F is the OR of the units' F bits, NRI their highest.
    uint8_t f = 0, nri = 0;
    size_t at = 1;
    for (size_t i = p.nal; i < p.nal + p.count; ++i) {
        f |= nals_[i].data[0] & 0x80;
        nri = std::max<uint8_t>(nri, nals_[i].data[0] & 0x60);
        out[at] = static_cast<uint8_t>(nals_[i].len >> 8);
        out[at + 1] = static_cast<uint8_t>(nals_[i].len);
        std::memcpy(out + at + kStapASizeField, nals_[i].data, nals_[i].len);
        at += kStapASizeField + nals_[i].len;
    }
    // The STAP-A header is written last because F and NRI are known only after every aggregated
    // unit has been seen.
    out[0] = static_cast<uint8_t>(f | nri | kH264StapA);
    return at;
}

}  // namespace webrtc
