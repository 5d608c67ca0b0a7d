// The H.264 profile a format is offered with (RFC 6184 8.1 profile-level-id) or a stream is coded in
// (profile_idc and the constraint flags of its SPS), and whether the stream may go out on the format.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace webrtc {

struct H264Profile {
    uint8_t profile_idc = 0;
    uint8_t constraints = 0;  // constraint_set0..5 flags, highest bit first, as the SPS carries them
};

// The Constrained Baseline profile (66 with constraint_set1), which the camera's encoder produces and
// every browser decodes: what a stream is taken to be before its first SPS is seen.
constexpr H264Profile kConstrainedBaseline{66, 0xE0};

// From profile-level-id's six hex digits; false when they are not that.
bool ParseProfileLevelId(const std::string& text, H264Profile* out);
// A stream fits an offered profile when profile_idc is the same and every flag naming a constrained
// subset (constraint_set1 for Constrained Baseline, set4 and set5 for Constrained High) that the offer
// sets is set in the stream too. The other flags only say which other decoders could also read the
// stream, and the level is left out: answers allow asymmetric levels.
bool StreamFits(const H264Profile& stream, const H264Profile& offered);
bool IsConstrainedBaseline(const H264Profile& profile);

}  // namespace webrtc
