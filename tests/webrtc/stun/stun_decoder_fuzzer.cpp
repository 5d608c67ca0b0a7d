// Any datagram through the STUN decoder, integrity check and a re-encoding of what it accepted.
#include <cstddef>
#include <cstdint>

#include "stun/stun_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    webrtc::StunMessage msg;
    std::string error;
    if (!webrtc::ParseStunMessage(data, size, &msg, &error)) return 0;
    webrtc::VerifyStunIntegrity(data, size, msg, "password");
    std::vector<uint8_t> again = webrtc::SerializeStunMessage(msg, "password", true);
    webrtc::StunMessage reparsed;
    if (!webrtc::ParseStunMessage(again.data(), again.size(), &reparsed, &error)) __builtin_trap();
    return 0;
}
