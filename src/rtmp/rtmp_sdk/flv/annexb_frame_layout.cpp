/*
 * Splits one Annex-B frame into NAL units and classifies them up to the first slice. FindUnits
 * steps from start code to start code, recording each unit's offset past 00 00 01 and its length
 * up to the next code, for at most kMaxFrameUnits units. AnalyzeAnnexBFrame reads each unit's
 * first byte with the AVC or HEVC table. It keeps the first SPS, PPS, VPS and SEI it sees and
 * stops at the first slice.
 */
#include "rtmp/rtmp_sdk/flv/annexb_frame_layout.h"

#include <cstring>

namespace {

enum class UnitKind { kOther, kSlice, kSei, kSps, kPps, kVps };

UnitKind AvcKind(uint8_t first_byte) {
    // The type is the low five bits: a first byte of 0x65 gives 5, a slice, and 0x67 gives 7, an
    // SPS.
    switch (first_byte & 0x1F) {
        case 1:
        case 5: return UnitKind::kSlice;
        case 6: return UnitKind::kSei;
        case 7: return UnitKind::kSps;
        case 8: return UnitKind::kPps;
        default: return UnitKind::kOther;
    }
}

UnitKind HevcKind(uint8_t first_byte) {
    // The type sits in bits 1 to 6: a first byte of 0x40 gives 32, a VPS, and 0x26 gives 19, a
    // slice.
    int type = (first_byte >> 1) & 0x3F;
    if (type <= 9 || (type >= 16 && type <= 21)) return UnitKind::kSlice;
    switch (type) {
        case 32: return UnitKind::kVps;
        case 33: return UnitKind::kSps;
        case 34: return UnitKind::kPps;
        case 39:
        case 40: return UnitKind::kSei;
        default: return UnitKind::kOther;
    }
}

// Start of the next 00 00 01 at or after from whose start lies below len - 4, or len. Looks for the
// 01 first: memchr skips the slice data far faster than comparing every byte.
size_t NextStartCode(const uint8_t* data, size_t len, size_t from) {
    // The len > 4 test keeps len - 2 from wrapping. The search begins two bytes in because the 01
    // needs two zeros before it.
    for (size_t one = from + 2; len > 4 && one < len - 2;) {
        const void* found = std::memchr(data + one, 1, len - 2 - one);
        if (found == nullptr) break;
        one = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
        if (data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
        ++one;
    }
    return len;
}

void FindUnits(const uint8_t* data, size_t len, FrameLayout* layout) {
    for (size_t i = NextStartCode(data, len, 0); i < len; i = NextStartCode(data, len, i + 3)) {
        if (layout->count > 0) {
            FrameUnit& previous = layout->units[layout->count - 1];
            // A four-byte start code is found as 00 00 01 one byte late, so its leading zero stays
            // at the end of the previous unit.
            previous.len = i - previous.offset;
        }
        layout->units[layout->count++].offset = i + 3;
        if (layout->count == kMaxFrameUnits) break;
    }
    if (layout->count > 0) {
        FrameUnit& last = layout->units[layout->count - 1];
        last.len = len - last.offset;
    }
}

void Remember(int* slot, int index) {
    if (*slot < 0) *slot = index;
}

}  // namespace

FrameLayout AnalyzeAnnexBFrame(const uint8_t* data, size_t len, zenq_rtmp_video_format_e format) {
    FrameLayout layout;
    FindUnits(data, len, &layout);
    for (int i = 0; i < layout.count && layout.slice < 0; ++i) {
        uint8_t first_byte = data[layout.units[i].offset];
        UnitKind kind = format == ZENQ_RTMP_VIDEO_FORMAT_HEVC ? HevcKind(first_byte) : AvcKind(first_byte);
        switch (kind) {
            case UnitKind::kSlice: layout.slice = i; break;
            case UnitKind::kSei: Remember(&layout.sei, i); break;
            case UnitKind::kSps: Remember(&layout.sps, i); break;
            case UnitKind::kPps: Remember(&layout.pps, i); break;
            case UnitKind::kVps: Remember(&layout.vps, i); break;
            case UnitKind::kOther: break;
        }
    }
    return layout;
}
