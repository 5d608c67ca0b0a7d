/*
 * Builds synthetic H.264 and AAC frames from short text scripts, feeds them into a RelayService
 * and turns what the RTMP test peer received back into a script of the same form. ParseFrames
 * splits a script into kinds and times, FrameBytes gives each kind a fixed head plus padding, and
 * Feed sends the frames in script order. WireFrames rebuilds the script from the peer's messages,
 * so a test can compare what went in with what came out as two plain strings.
 */
#include "relay_test_media.h"

#include <sstream>

namespace relaytest {

std::vector<TestFrame> ParseFrames(const std::string& text) {
    std::vector<TestFrame> frames;
    std::istringstream in(text);
    // Each whitespace-separated token is one frame: the first character is the kind and the rest
    // is read as decimal by std::stoul, so "P40" gives {'P', 40}. A token with no digits, such as
    // "K", makes std::stoul throw.
    for (std::string token; in >> token;) {
        frames.push_back({token[0], static_cast<uint32_t>(std::stoul(token.substr(1)))});
    }
    return frames;
}

std::vector<unsigned char> FrameBytes(char kind, size_t size) {
    static const std::vector<unsigned char> kKeyHead = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e, 0xab, 0x40,
                                                        0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80,
                                                        0, 0, 0, 1, 0x65, 0x88, 0x84};
    static const std::vector<unsigned char> kInterHead = {0, 0, 0, 1, 0x41, 0x9a, 0x02};
    static const std::vector<unsigned char> kAacHead = {0x21, 0x10, 0x05};
    // Any kind other than 'K' or 'P' gets the audio head. A size smaller than the head leaves the
    // head whole, so the result can be longer than size.
    std::vector<unsigned char> bytes = kind == 'K' ? kKeyHead : kind == 'P' ? kInterHead : kAacHead;
    while (bytes.size() < size) bytes.push_back(static_cast<unsigned char>(0x10 + bytes.size() % 0x60));
    // Each padding byte is 0x10 plus its index modulo 0x60, so it is never zero; with the 25-byte
    // key head and size 64, the first padding byte is 0x10 + 25 = 0x29.
    return bytes;
}

std::vector<int> Feed(RelayService& relay, const std::string& frames, size_t size) {
    std::vector<int> results;
    for (const TestFrame& frame : ParseFrames(frames)) {
        const std::vector<unsigned char> bytes = FrameBytes(frame.kind, size);
        const unsigned int length = static_cast<unsigned int>(bytes.size());
        // 'A' goes to the audio path and every other kind to H.264 video, flagged as a key frame
        // only for 'K'; results keep script order, one per token.
        results.push_back(frame.kind == 'A'
                              ? relay.AddAudioFrame(bytes.data(), length, frame.time_ms)
                              : relay.AddVideoFrame(OV_VIDEO_FORMAT_H264, bytes.data(), length, frame.kind == 'K',
                                                    frame.time_ms));
    }
    return results;
}

std::string WireFrames(const std::vector<testsupport::PeerMessage>& messages) {
    std::string out;
    for (const testsupport::PeerMessage& message : messages) {
        // Only message types 8 and 9 are read; a body under four hex characters (two bytes) is too
        // short to classify.
        if ((message.type != 8 && message.type != 9) || message.body_hex.size() < 4) continue;
        const std::string head = message.body_hex.substr(0, 4);
        char kind = 0;
        if (head == "1701") kind = 'K';
        if (head == "2701") kind = 'P';
        if (head == "af01") kind = 'A';
        if (kind == 0) continue;  // decoder configuration
        // Frames are joined by single spaces with the peer's timestamp, so K at 0 and P at 40 give
        // "K0 P40", and no messages give "".
        out += (out.empty() ? "" : " ") + std::string(1, kind) + std::to_string(message.ts);
    }
    return out;
}

bool StatusFollowsLastFrame(const std::vector<testsupport::PeerMessage>& messages, const std::string& code) {
    // Both indexes start at 0 and are moved to the last match, so with no matching status the
    // result is false. A status at index 0 with no media also gives false, because the comparison
    // is strict.
    size_t last_media = 0, status = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].type == 8 || messages[i].type == 9) last_media = i;
        // A plain substring search of args, so a longer code that contains code also matches.
        if (messages[i].args.find(code) != std::string::npos) status = i;
    }
    return status > last_media;
}

int ConfigureH264Aac(RelayService& relay, unsigned int bitrate_kbps, double duration) {
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, 25, 2000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    // Returns SendConfig's result unchanged, so callers can assert on it.
    return relay.SendConfig(bitrate_kbps, duration, &video, &audio, 0);
}

}  // namespace relaytest
