/*
 * Reads profile-level-id strings into a profile and constraint byte and compares them with a
 * stream's. Only the constrained-subset flags decide the fit, and the level is never read.
 */
#include "sdp/h264_profile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace webrtc {
namespace {

constexpr uint8_t kConstraintSet1 = 0x40;
// The constraint byte holds set0 in bit 0x80 down to set5 in 0x04, so set1, set4 and set5 are
// 0x40, 0x08 and 0x04.
constexpr uint8_t kConstrainedSubsetFlags = kConstraintSet1 | 0x08 | 0x04;  // set1, set4, set5

}  // namespace

bool ParseProfileLevelId(const std::string& text, H264Profile* out) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // The input must be exactly six hex digits; "0x" prefixes or signs are rejected before strtoul
    // sees them.
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), hex)) return false;
    unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
    *out = H264Profile{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8)};
    return true;
}

bool StreamFits(const H264Profile& stream, const H264Profile& offered) {
    if (stream.profile_idc != offered.profile_idc) return false;
    // Example: a stream with 0xE0 fits an offer with 0x40, because 0x40 & 0x4C & ~0xE0 is 0, but a
    // stream with 0x00 does not.
    return (offered.constraints & kConstrainedSubsetFlags & ~stream.constraints) == 0;
}

bool IsConstrainedBaseline(const H264Profile& profile) {
    return profile.profile_idc == 66 && (profile.constraints & kConstraintSet1) != 0;
}

}  // namespace webrtc
