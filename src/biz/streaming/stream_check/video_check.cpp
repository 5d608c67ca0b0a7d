#include "biz/streaming/stream_check/video_check.h"

#include <cstdio>

#include "rtmp/rtmp_sdk/hevc_config_record.h"
#include "utils/logger.h"

namespace {

const int kFormatH264 = 0;
const int kFormatH265 = 1;
const unsigned int kHexDumpLineBytes = 32;

// Which NAL unit types the scan met.
struct NalUnitsSeen {
    bool vps = false;
    bool sps = false;
    bool pps = false;
    bool idr = false;
};

void NoteAvc(unsigned char header, NalUnitsSeen* seen) {
    switch (header & 0x1F) {
        case AVC_NAL_SPS: seen->sps = true; break;
        case AVC_NAL_PPS: seen->pps = true; break;
        case AVC_NAL_SLICE_IDR: seen->idr = true; break;
        default: break;
    }
}

void NoteHevc(unsigned char header, NalUnitsSeen* seen) {
    const int type = (header & 0x7E) >> 1;
    switch (type) {
        case HEVC_NAL_VPS: seen->vps = true; break;
        case HEVC_NAL_SPS: seen->sps = true; break;
        case HEVC_NAL_PPS: seen->pps = true; break;
        default: seen->idr = seen->idr || (type >= HEVC_NAL_BLA_W_LP && type <= HEVC_NAL_CRA_NUT); break;
    }
}

// Annex B: every 00 00 01 starting in the checked prefix is followed by a NAL unit header.
NalUnitsSeen Scan(int format, const unsigned char* buffer) {
    NalUnitsSeen seen;
    for (unsigned int i = 0; i < VideoCheck::kKeyFrameCheckLen - VideoCheck::kVideoStartCodeLen; ++i) {
        if (buffer[i] != 0 || buffer[i + 1] != 0 || buffer[i + 2] != 1) continue;
        if (format == kFormatH264) {
            NoteAvc(buffer[i + 3], &seen);
        } else {
            NoteHevc(buffer[i + 3], &seen);
        }
    }
    return seen;
}

}  // namespace

std::string HexDump(const unsigned char* buffer, unsigned int buffer_len) {
    std::string text;
    text.reserve(buffer_len * 3 + buffer_len / kHexDumpLineBytes);
    char byte[4];
    for (unsigned int i = 0; i < buffer_len; ++i) {
        snprintf(byte, sizeof(byte), "%02x ", buffer[i]);
        text += byte;
        if ((i + 1) % kHexDumpLineBytes == 0) text += '\n';
    }
    return text;
}

void VideoCheck::CheckKeyOnly(bool key_frame) const {
    if (key_only_ && !key_frame) LOGE("Key mode, should not push non-key video frame");
}

void VideoCheck::CheckKeyFrame(int format, const unsigned char* buffer, unsigned int buffer_len) const {
    if (buffer_len < kKeyFrameCheckLen) {
        LOGE("[Service %d] Key frame is too short, len = %u", service_id_, buffer_len);
        return;
    }
    if (format != kFormatH264 && format != kFormatH265) {
        LOGE("[Service %d] Video format is not correct, format = %d", service_id_, format);
        return;
    }
    const NalUnitsSeen seen = Scan(format, buffer);
    if (format == kFormatH264) {
        if (seen.sps && seen.pps && seen.idr) return;
        LOGE("[Service %d] Video data is not correct, sps = %d, pps = %d, idr = %d", service_id_, seen.sps, seen.pps,
             seen.idr);
    } else {
        if (seen.vps && seen.sps && seen.pps && seen.idr) return;
        LOGE("[Service %d] Video data is not correct, sps = %d, pps = %d, vps = %d, idr = %d", service_id_, seen.sps,
             seen.pps, seen.vps, seen.idr);
    }
    const std::string dump = HexDump(buffer, kKeyFrameCheckLen);
    fwrite(dump.data(), 1, dump.size(), stdout);
    fflush(stdout);
}
