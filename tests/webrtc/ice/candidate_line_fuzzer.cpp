// Any text through the candidate-line parser; what it accepts must serialise and parse again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ice/candidate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    webrtc::Candidate candidate;
    std::string error;
    if (!webrtc::ParseCandidateLine(line, &candidate, &error)) return 0;
    webrtc::Candidate again;
    if (!webrtc::ParseCandidateLine(webrtc::SerializeCandidateLine(candidate), &again, &error)) __builtin_trap();
    return 0;
}
