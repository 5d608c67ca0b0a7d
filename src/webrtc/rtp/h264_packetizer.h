// RFC 6184 packetization-mode 1 of one H.264 access unit, for the standard media path: the camera's
// Annex B frame is split at its start codes; a key frame starts with its SPS and PPS (or the stream's last ones) aggregated in one
// STAP-A (5.7.1); a NAL unit that fits the payload size goes alone (5.6), a larger one as FU-A fragments
// of even size (5.8); access unit delimiters are dropped (7.4.1.2.3 makes them optional), and so are the
// unit types H.264 leaves unspecified (0, 24-31), which the wire would read as aggregates. The RTP marker
// belongs on the last packet (5.1). Pure: RTP payloads written into caller buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

class H264ParameterSets;

enum H264NalType : uint8_t {
    kH264Idr = 5,
    kH264Sps = 7,
    kH264Pps = 8,
    kH264Aud = 9,
    kH264StapA = 24,
    kH264FuA = 28,
};

struct H264Nal {
    const uint8_t* data;  // the NAL unit header onwards, no start code
    size_t len;
    uint8_t type() const { return data[0] & 0x1F; }
    // What a browser can be sent: not a delimiter, not an unspecified type.
    bool Sendable() const { return type() != 0 && type() != kH264Aud && type() < kH264StapA; }
};

// The NAL units of an Annex B byte stream (3- or 4-byte start codes), empty ones left out.
std::vector<H264Nal> SplitAnnexB(const uint8_t* data, size_t len);

class H264Packetizer {
public:
    // frame must outlive the packetizer; max_payload is the RTP payload size allowed (at least 3).
    // parameter_sets, when given, learns the frame's SPS and PPS and adds the last ones to a key frame
    // that lacks them; it must outlive the packetizer too.
    H264Packetizer(const uint8_t* frame, size_t len, size_t max_payload,
                   H264ParameterSets* parameter_sets = nullptr);

    size_t packet_count() const { return packets_.size(); }
    size_t PayloadSize(size_t index) const;
    // Writes payload index (from 0) into out, which has room for max_payload bytes; returns its length.
    size_t WritePayload(size_t index, uint8_t* out) const;
    bool IsLast(size_t index) const { return index + 1 == packets_.size(); }

private:
    enum class Kind { kSingle, kStapA, kFuA };
    struct Packet {
        Kind kind;
        size_t nal;        // kSingle and kFuA: the NAL unit; kStapA: the first of its run
        size_t count;      // kStapA: NAL units aggregated
        size_t offset;     // kFuA: fragment start in the NAL unit's payload (after its header byte)
        size_t length;     // kFuA: fragment length
    };
    void PlanParameterSets();
    void PlanNal(size_t index);

    std::vector<H264Nal> nals_;
    size_t max_payload_;
    std::vector<Packet> packets_;
};

}  // namespace webrtc
