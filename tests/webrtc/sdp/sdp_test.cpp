/*
 * Runs the SDP parser over browser offers kept as fixture files and over texts built in place.
 * Refused texts must give an error naming the line at fault. The answer tests then take a parsed
 * offer through SelectVideo, which picks an H.264 payload type and an RTX one, and then through
 * WriteAnswer. Each answer must parse again, and an external Python checker must accept it.
 * ChooseMediaPath is checked per section alongside the fingerprint and setup values the parser
 * reads.
 */
#include "sdp/sdp.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "net.h"
#include "peers.h"
#include "process.h"
#include "pc/media_path.h"
#include "sdp/answer.h"

namespace webrtc {
namespace {

using testsupport::ReadFile;
using testsupport::SourcePath;

// Both ParsesBrowserOffers and IsAcceptedByAnIndependentReaderForEveryOffer loop over this list,
// so a fixture added here is parsed, answered and externally checked.
const char* const kFixtures[] = {"chromium_recvonly_video.sdp", "chromium_video_audio_data.sdp",
                                 "firefox_style_audio_first.sdp"};

std::string Fixture(const std::string& name) { return ReadFile(SourcePath("tests/webrtc/sdp/fixtures/" + name)); }

// Fixed values, so two answers to the same offer can be compared byte for byte; the ICE password
// is 24 characters long.
AnswerParams Params(bool with_rtx_ssrc = true) {
    AnswerParams p;
    p.ice_ufrag = "aB3d";
    p.ice_pwd = "abcdefghijklmnopqrstuvwx";
    p.session_id = 4611686018427387904ull;
    p.ssrc = 1111;
    p.rtx_ssrc = with_rtx_ssrc ? 2222 : 0;
    p.cname = "cnamecnamecname0";
    p.stream_label = "stream_label0";
    p.track_id = "video_label0";
    return p;
}

// In each fixture the last video section found is checked: it must be recvonly with rtcp-mux, its
// own ICE credentials and more than one rtpmap entry.
TEST(Sdp, ParsesBrowserOffers) {
    for (const char* name : kFixtures) {
        Sdp sdp;
        std::string error;
        ASSERT_TRUE(ParseSdp(Fixture(name), &sdp, &error)) << name << ": " << error;
        ASSERT_FALSE(sdp.media.empty()) << name;
        const SdpMediaSection* video = nullptr;
        for (const auto& m : sdp.media) {
            if (m.kind == "video") video = &m;
        }
        ASSERT_NE(video, nullptr) << name;
        EXPECT_FALSE(video->ice_ufrag.empty()) << name;
        // The password must have at least 22 characters.
        EXPECT_GE(video->ice_pwd.size(), 22u) << name;
        EXPECT_EQ(video->direction, "recvonly") << name;
        EXPECT_TRUE(video->rtcp_mux) << name;
        EXPECT_GT(video->rtpmap.size(), 1u) << name;
    }
}

// RFC 8122 5: a section's fingerprint and setup role, or the session's; a fingerprint decides the media path.
TEST(Sdp, ReadsFingerprintAndSetupAndChoosesTheMediaPath) {
    // section indexes sdp.media, and setup is empty where the section has none.
    struct Case {
        const char* fixture;
        size_t section;
        const char* setup;
        uint8_t first_byte;  // of the digest; 0 when there is none
        MediaPath path;
    };
    const Case cases[] = {
        {"chromium_video_audio_data.sdp", 0, "actpass", 0x80, MediaPath::kStandard},
        {"firefox_style_audio_first.sdp", 1, "actpass", 0x0A, MediaPath::kStandard},  // session-level
        {"chromium_recvonly_video.sdp", 0, "", 0, MediaPath::kNative},
    };
    for (const Case& c : cases) {
        Sdp sdp;
        std::string error;
        ASSERT_TRUE(ParseSdp(Fixture(c.fixture), &sdp, &error)) << c.fixture << ": " << error;
        const SdpMediaSection& m = sdp.media.at(c.section);
        EXPECT_EQ(m.setup, c.setup) << c.fixture;
        EXPECT_EQ(ChooseMediaPath(m), c.path) << c.fixture;
        // A first_byte of 0 marks the case without a fingerprint; then only an empty digest is
        // checked.
        if (c.first_byte == 0) {
            EXPECT_TRUE(m.fingerprint.digest.empty()) << c.fixture;
            continue;
        }
        EXPECT_EQ(m.fingerprint.algorithm, "sha-256") << c.fixture;
        // A sha-256 digest is 32 bytes.
        ASSERT_EQ(m.fingerprint.digest.size(), 32u) << c.fixture;
        EXPECT_EQ(m.fingerprint.digest[0], c.first_byte) << c.fixture;
    }
}

TEST(Sdp, RefusesMalformedFingerprints) {
    // The values fail for these reasons, in order: no digest; an empty digest; a trailing colon; a
    // one-digit group; a three-digit group; an empty group; a non-hex digit; no algorithm; an
    // uppercase name with a trailing colon.
    const char* const values[] = {"sha-256", "sha-256 ", "sha-256 AB:", "sha-256 AB:C", "sha-256 ABC:DE",
                                  "sha-256 AB::CD", "sha-256 XY:00", " AB:CD", "SHA-256 AB:CD:"};
    for (const char* value : values) {
        Sdp sdp;
        std::string error;
        std::string text = std::string("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=fingerprint:") + value + "\r\n";
        EXPECT_FALSE(ParseSdp(text, &sdp, &error)) << value;
        EXPECT_EQ(error, "line 3: bad fingerprint") << value;
    }
    Sdp sdp;
    std::string error;
    // An uppercase algorithm and mixed-case hex are accepted. The name is stored in lowercase and
    // the digest as bytes, so "ab:0F" becomes {0xAB, 0x0F}.
    ASSERT_TRUE(ParseSdp("v=0\r\nm=video 9 RTP/AVP 96\r\na=fingerprint:SHA-256 ab:0F\r\n", &sdp, &error)) << error;
    EXPECT_EQ(sdp.media[0].fingerprint.algorithm, "sha-256");
    EXPECT_EQ(sdp.media[0].fingerprint.digest, (std::vector<uint8_t>{0xAB, 0x0F}));
}

TEST(Sdp, FixtureFromTheBrowserCarriesBundleAndThreeSections) {
    Sdp sdp;
    std::string error;
    ASSERT_TRUE(ParseSdp(Fixture("chromium_video_audio_data.sdp"), &sdp, &error)) << error;
    // The BUNDLE group keeps the mids in the order the offer lists them.
    EXPECT_EQ(sdp.bundle_mids, (std::vector<std::string>{"0", "1", "2"}));
    ASSERT_EQ(sdp.media.size(), 3u);
    EXPECT_EQ(sdp.media[1].kind, "audio");
    EXPECT_EQ(sdp.media[2].kind, "application");
}

TEST(Sdp, CandidatesAndEndOfCandidatesInTheOffer) {
    Sdp sdp;
    std::string error;
    ASSERT_TRUE(ParseSdp(Fixture("firefox_style_audio_first.sdp"), &sdp, &error)) << error;
    // The audio section comes first in this fixture, so video is section 1.
    const SdpMediaSection& video = sdp.media[1];
    ASSERT_EQ(video.candidates.size(), 2u);
    EXPECT_EQ(video.candidates[1].type, CandidateType::kServerReflexive);
    EXPECT_TRUE(video.end_of_candidates);
}

TEST(Sdp, RefusesMalformedOffersWithTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "line 1: empty description"},
        {"v=1\r\n", "line 1: the first line must be v=0"},
        {"v=0\r\nhello\r\n", "line 2: not a <type>=<value> line"},
        {"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n", "no m= section"},
        {"v=0\r\nm=video\r\n", "line 2: m= line has fewer than 4 fields"},
        {"v=0\r\nm=video x UDP 96\r\n", "line 2: bad port in m= line"},
        {"v=0\r\nm=video 9 UDP 96\r\na=rtpmap:abc H264/90000\r\n", "line 3: bad payload type"},
        {"v=0\r\nm=video 9 UDP 96\r\na=candidate:1 1 udp 1 1.2.3.4\r\n", "line 3: bad candidate: fewer than 8 fields"},
    };
    for (const auto& [text, reason] : cases) {
        Sdp sdp;
        std::string error;
        EXPECT_FALSE(ParseSdp(text, &sdp, &error)) << text;
        EXPECT_EQ(error, reason) << text;
    }
}

TEST(Answer, PicksTheBaselineH264FormatAndItsRetransmissionFormat) {
    Sdp sdp;
    std::string error;
    ASSERT_TRUE(ParseSdp(Fixture("chromium_recvonly_video.sdp"), &sdp, &error)) << error;
    VideoSelection video;
    ASSERT_TRUE(SelectVideo(sdp, &video, &error)) << error;
    // mline_index is the index in sdp.media of the section SelectVideo picked.
    const SdpMediaSection& m = sdp.media[video.mline_index];
    EXPECT_EQ(m.rtpmap.at(video.payload_type), "H264/90000");
    EXPECT_EQ(FmtpValue(m.fmtp.at(video.payload_type), "profile-level-id"), "42e01f");
    EXPECT_EQ(FmtpValue(m.fmtp.at(video.payload_type), "packetization-mode"), "1");
    // This offer must yield an RTX payload type, and the apt of that format must name the chosen
    // H.264 type.
    ASSERT_GE(video.rtx_payload_type, 0);
    EXPECT_EQ(FmtpValue(m.fmtp.at(video.rtx_payload_type), "apt"), std::to_string(video.payload_type));
}

// Formats are "pt mode profile-level-id" (an empty id leaves the parameter out); the expected type is
// the one the answer names, fits whether video may be sent on it.
TEST(Answer, PicksTheFormatTheStreamsProfileFits) {
    struct Case {
        const char* name;
        std::vector<std::string> formats;
        H264Profile stream;
        int expected;
        bool fits;
    };
    // Each profile is the first two bytes of a profile-level-id: {100, 0x0C} matches "640c32",
    // {77, 0x40} matches "4de01f", and {66, 0} matches "42001f".
    const H264Profile high{100, 0x00}, constrained_high{100, 0x0C}, main{77, 0x40};
    // Traced through the cases, a mode-1 format that suits the stream wins. For a
    // constrained-baseline stream, 42e01f is taken over 42001f listed before it. With nothing
    // suitable, the first mode-1 format is named with fits false, or the first format when all are
    // mode 0.
    const Case cases[] = {
        {"browser order: baseline first", {"102 1 42001f", "108 1 42e01f"}, kConstrainedBaseline, 108, true},
        {"first constrained baseline wins", {"96 1 42c01f", "108 1 42e01f"}, kConstrainedBaseline, 96, true},
        {"baseline when no constrained one", {"104 0 42e01f", "102 1 42001f"}, kConstrainedBaseline, 102, true},
        {"no profile-level-id is baseline", {"100 1 4d001f", "102 1 "}, kConstrainedBaseline, 102, true},
        {"mode 0 only: named, not fitting", {"104 0 42e01f", "114 0 42001f"}, kConstrainedBaseline, 104, false},
        {"no baseline at all", {"116 1 4d001f", "41 1 f4001f"}, kConstrainedBaseline, 116, false},
        {"high stream takes high", {"108 1 42e01f", "120 1 640032"}, high, 120, true},
        {"high stream not on constrained high", {"108 1 42e01f", "122 1 640c32"}, high, 108, false},
        {"constrained high stream on high", {"120 1 640032"}, constrained_high, 120, true},
        {"main stream on main", {"108 1 42e01f", "116 1 4de01f"}, main, 116, true},
        {"baseline stream not on constrained baseline", {"108 1 42e01f", "102 1 42001f"}, H264Profile{66, 0}, 102, true},
        {"malformed id does not fit", {"98 1 42e0zz", "99 1 42e0"}, kConstrainedBaseline, 98, false},
    };
    for (const Case& c : cases) {
        std::string text = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF";
        std::string attributes;
        for (const std::string& format : c.formats) {
            int pt = 0, mode = 0;
            char id[16] = {0};
            // sscanf returns 2 for "102 1 ", which leaves id empty, so the fmtp line carries no
            // profile-level-id.
            ASSERT_GE(std::sscanf(format.c_str(), "%d %d %15s", &pt, &mode, id), 2) << c.name;
            text += " " + std::to_string(pt);
            attributes += "a=rtpmap:" + std::to_string(pt) + " H264/90000\r\na=fmtp:" + std::to_string(pt) +
                          " packetization-mode=" + std::to_string(mode) +
                          (id[0] ? std::string(";profile-level-id=") + id : std::string()) + "\r\n";
        }
        Sdp sdp;
        std::string error;
        // The m= line lists every payload type; its rtpmap and fmtp lines follow after its CRLF.
        ASSERT_TRUE(ParseSdp(text + "\r\n" + attributes, &sdp, &error)) << c.name << ": " << error;
        VideoSelection video;
        ASSERT_TRUE(SelectVideo(sdp, &video, &error, c.stream)) << c.name << ": " << error;
        EXPECT_EQ(video.payload_type, c.expected) << c.name;
        EXPECT_EQ(video.stream_fits, c.fits) << c.name;
    }
}

TEST(Answer, RefusesOffersWithoutH264Video) {
    const std::pair<const char*, const char*> cases[] = {
        {"v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=rtpmap:111 opus/48000/2\r\n", "the offer has no video section"},
        {"v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 VP8/90000\r\n",
         "the offer's video section has no H264 format"},
    };
    for (const auto& [text, reason] : cases) {
        Sdp sdp;
        std::string error;
        // Both texts parse; the refusal and its reason come from SelectVideo.
        ASSERT_TRUE(ParseSdp(text, &sdp, &error)) << error;
        VideoSelection video;
        EXPECT_FALSE(SelectVideo(sdp, &video, &error));
        EXPECT_EQ(error, reason);
    }
}

// The standard path's answer is the native one with the two DTLS lines after the ICE credentials.
TEST(Answer, CarriesTheDtlsLinesOnlyOnTheStandardPath) {
    Sdp sdp;
    std::string error;
    ASSERT_TRUE(ParseSdp(Fixture("chromium_video_audio_data.sdp"), &sdp, &error)) << error;
    VideoSelection video;
    ASSERT_TRUE(SelectVideo(sdp, &video, &error)) << error;
    // Params() sets no fingerprint or setup, so this is the native answer with neither DTLS line.
    std::string native = WriteAnswer(sdp, video, Params());
    EXPECT_EQ(native.find("a=fingerprint"), std::string::npos);
    EXPECT_EQ(native.find("a=setup"), std::string::npos);
    AnswerParams params = Params();
    params.fingerprint = "sha-256 AB:CD";
    params.setup = "passive";
    std::string standard = WriteAnswer(sdp, video, params);
    std::string lines = "a=fingerprint:sha-256 AB:CD\r\na=setup:passive\r\n";
    // 36 is the length of "a=ice-pwd:" (10) plus the 24-character password plus CRLF (2), so at
    // points just past that line.
    size_t at = native.find("a=ice-pwd:abcdefghijklmnopqrstuvwx\r\n") + 36;
    // The standard answer equals the native one with the two lines spliced in there, so nothing
    // else may differ.
    EXPECT_EQ(standard, native.substr(0, at) + lines + native.substr(at));
}

// Every answer is read back by an independent reader written from the RFCs.
TEST(Answer, IsAcceptedByAnIndependentReaderForEveryOffer) {
    // One directory serves every offer; its three files are overwritten on each pass.
    testsupport::TempDir dir;
    // A hand-written offer with no RTX format, next to the fixtures that carry one.
    std::string offer_without_rtx =
        "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\nc=IN IP4 0.0.0.0\r\n"
        "a=mid:v\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=recvonly\r\na=rtcp-mux\r\n"
        "a=rtpmap:102 H264/90000\r\na=fmtp:102 packetization-mode=1;profile-level-id=42001f\r\n";
    std::vector<std::pair<std::string, std::string>> offers = {{"no_rtx.sdp", offer_without_rtx}};
    for (const char* name : kFixtures) offers.emplace_back(name, Fixture(name));
    for (const auto& [name, text] : offers) {
        Sdp sdp;
        std::string error;
        ASSERT_TRUE(ParseSdp(text, &sdp, &error)) << name << ": " << error;
        VideoSelection video;
        ASSERT_TRUE(SelectVideo(sdp, &video, &error)) << name << ": " << error;
        std::string answer = WriteAnswer(sdp, video, Params());
        Sdp reparsed;
        ASSERT_TRUE(ParseSdp(answer, &reparsed, &error)) << name << ": " << error;
        // Each offer's video section is recvonly, and the answer must make it sendonly.
        EXPECT_EQ(reparsed.media[video.mline_index].direction, "sendonly");
        testsupport::WriteFile(dir.File("offer.sdp"), text);
        testsupport::WriteFile(dir.File("answer.sdp"), answer);
        // The paths are quoted with single quotes and the checker's stderr goes to the file "why".
        // An exit status of 0 means accepted; on failure the reason and the answer are printed.
        std::string command = "/usr/bin/python3 '" + SourcePath("tests/peers/sdp_answer_check.py") + "' '" +
                              dir.File("offer.sdp") + "' '" + dir.File("answer.sdp") + "' 2>'" + dir.File("why") + "'";
        EXPECT_EQ(testsupport::RunCommand(command), 0) << name << ":\n" << ReadFile(dir.File("why")) << answer;
    }
}

}  // namespace
}  // namespace webrtc
