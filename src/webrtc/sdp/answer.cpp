/*
 * Chooses a video format from a parsed offer and writes the answer text. SelectVideo picks the
 * first active video section and its best-ranked H.264 payload type, along with any RTX type tied
 * to it. WriteAnswer then emits one section per offered section, in the offer's order: the chosen
 * one as send-only H.264, and every other one rejected with port 0. The H.264 fmtp line is the
 * same fixed string whatever the offer's parameters are.
 */
#include "sdp/answer.h"

#include <strings.h>

#include <sstream>

namespace webrtc {
namespace {

constexpr char kH264Fmtp[] = "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f";

bool IsEncoding(const SdpMediaSection& m, int pt, const char* name) {
    auto it = m.rtpmap.find(pt);
    // This is a case-insensitive prefix match, so "H264/" matches "h264/90000".
    return it != m.rtpmap.end() && strncasecmp(it->second.c_str(), name, std::string(name).size()) == 0;
}

std::string Fmtp(const SdpMediaSection& m, int pt) {
    auto it = m.fmtp.find(pt);
    return it == m.fmtp.end() ? std::string() : it->second;
}

// How well a format suits a stream of the given profile, higher better: packetization-mode 1 formats the
// stream fits, Constrained Baseline ones first (every browser decodes them), then the other mode 1
// formats, then the rest of H.264. Ties go to the format offered first.
int H264Rank(const SdpMediaSection& m, int pt, const H264Profile& stream) {
    std::string params = Fmtp(m, pt);
    // Ranks: 0 when the format is not mode 1, 1 when it is mode 1 but its profile is unreadable or
    // does not fit, 2 when it fits, and 3 when it fits and is Constrained Baseline.
    if (FmtpValue(params, "packetization-mode") != "1") return 0;
    std::string level_id = FmtpValue(params, "profile-level-id");
    H264Profile offered;
    // RFC 6184 8.1: a format without profile-level-id is Baseline, level 1.
    if (!ParseProfileLevelId(level_id.empty() ? "420010" : level_id, &offered) || !StreamFits(stream, offered)) {
        return 1;
    }
    return IsConstrainedBaseline(offered) ? 3 : 2;
}

int FindRtx(const SdpMediaSection& m, int apt) {
    // rtpmap is an ordered map, so the lowest RTX payload type whose apt names the chosen format
    // wins.
    for (const auto& [pt, encoding] : m.rtpmap) {
        if (IsEncoding(m, pt, "rtx/") && FmtpValue(Fmtp(m, pt), "apt") == std::to_string(apt)) return pt;
    }
    return -1;
}

void WriteVideoSection(std::ostream& out, const SdpMediaSection& m, const VideoSelection& v, const AnswerParams& p) {
    bool rtx = v.rtx_payload_type >= 0;
    out << "m=video 9 " << m.protocol << " " << v.payload_type;
    if (rtx) out << " " << v.rtx_payload_type;
    out << "\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
        << "a=ice-ufrag:" << p.ice_ufrag << "\r\na=ice-pwd:" << p.ice_pwd << "\r\n";
    if (!p.fingerprint.empty()) out << "a=fingerprint:" << p.fingerprint << "\r\na=setup:" << p.setup << "\r\n";
    if (!m.mid.empty()) out << "a=mid:" << m.mid << "\r\n";
    out << "a=sendonly\r\na=msid:" << p.stream_label << " " << p.track_id << "\r\na=rtcp-mux\r\n"
        << "a=rtpmap:" << v.payload_type << " H264/90000\r\n";
    for (const char* fb : {"nack", "nack pli", "ccm fir"}) out << "a=rtcp-fb:" << v.payload_type << " " << fb << "\r\n";
    out << "a=fmtp:" << v.payload_type << " " << kH264Fmtp << "\r\n";
    if (rtx) {
        out << "a=rtpmap:" << v.rtx_payload_type << " rtx/90000\r\n"
            << "a=fmtp:" << v.rtx_payload_type << " apt=" << v.payload_type << "\r\n"
            << "a=ssrc-group:FID " << p.ssrc << " " << p.rtx_ssrc << "\r\n";
    }
    // Both SSRCs are listed only when RTX is in use; otherwise the loop stops after the main SSRC.
    for (uint32_t ssrc : {p.ssrc, p.rtx_ssrc}) {
        out << "a=ssrc:" << ssrc << " cname:" << p.cname << "\r\n"
            << "a=ssrc:" << ssrc << " msid:" << p.stream_label << " " << p.track_id << "\r\n";
        if (!rtx) break;
    }
}

void WriteRejectedSection(std::ostream& out, const SdpMediaSection& m) {
    // A rejected section keeps the offer's kind and protocol, uses port 0, and repeats one of the
    // offer's formats, or "0" if it listed none.
    out << "m=" << m.kind << " 0 " << m.protocol << " " << (m.formats.empty() ? "0" : m.formats[0]) << "\r\n"
        << "c=IN IP4 0.0.0.0\r\n";
    if (!m.mid.empty()) out << "a=mid:" << m.mid << "\r\n";
    out << "a=inactive\r\n";
}

}  // namespace

bool SelectVideo(const Sdp& offer, VideoSelection* out, std::string* error, const H264Profile& stream) {
    for (size_t i = 0; i < offer.media.size(); ++i) {
        const SdpMediaSection& m = offer.media[i];
        // Sections with port 0 are already rejected in the offer, so they are skipped.
        if (m.kind != "video" || m.port == 0) continue;
        int best = -1, best_rank = -1;
        for (const std::string& format : m.formats) {
            int pt = std::atoi(format.c_str());
            // The strict comparison keeps the earlier format when two formats rank the same.
            if (!IsEncoding(m, pt, "H264/") || H264Rank(m, pt, stream) <= best_rank) continue;
            best = pt;
            best_rank = H264Rank(m, pt, stream);
        }
        // Only the first active video section is tried; a later video section is not searched when
        // this one lacks H.264.
        if (best < 0) {
            *error = "the offer's video section has no H264 format";
            return false;
        }
        *out = VideoSelection{i, m.mid, best, FindRtx(m, best), best_rank >= 2};
        return true;
    }
    *error = "the offer has no video section";
    return false;
}

std::string WriteAnswer(const Sdp& offer, const VideoSelection& video, const AnswerParams& params) {
    std::ostringstream out;
    out << "v=0\r\no=- " << params.session_id << " 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    // When the offer bundles, the answer bundles only the accepted video section, since every
    // other section is rejected.
    if (!offer.bundle_mids.empty() && !video.mid.empty()) out << "a=group:BUNDLE " << video.mid << "\r\n";
    out << "a=msid-semantic: WMS " << params.stream_label << "\r\n";
    for (size_t i = 0; i < offer.media.size(); ++i) {
        if (i == video.mline_index) {
            WriteVideoSection(out, offer.media[i], video, params);
        } else {
            WriteRejectedSection(out, offer.media[i]);
        }
    }
    return out.str();
}

}  // namespace webrtc
