// Any text through the SDP parser, and through the answer writer when it holds an H.264 video section.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdp/answer.h"
#include "sdp/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    webrtc::Sdp sdp;
    std::string error;
    if (!webrtc::ParseSdp(text, &sdp, &error)) return 0;
    webrtc::VideoSelection video;
    if (!webrtc::SelectVideo(sdp, &video, &error)) return 0;
    webrtc::AnswerParams params;
    params.ice_ufrag = "abcd";
    params.ice_pwd = "abcdefghijklmnopqrstuvwx";
    webrtc::Sdp answer;
    if (!webrtc::ParseSdp(webrtc::WriteAnswer(sdp, video, params), &answer, &error)) __builtin_trap();
    return 0;
}
