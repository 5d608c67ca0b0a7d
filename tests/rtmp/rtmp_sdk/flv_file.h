// Test-side reader of FLV files (FLV 10.1 E.2, E.3): the tags nginx recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facadetest {

struct FlvTag {
    int type;  // 8 audio, 9 video, 18 script
    uint32_t timestamp;
    std::vector<uint8_t> body;
};

// Stops at the first truncated tag.
std::vector<FlvTag> ReadFlvTags(const std::string& path);

// The stream encryption's layout: script data and inter frames go in clear; of the other tags the body
// after its first ClearHead bytes (a video tag's 5-byte header, nothing of audio) is encrypted.
bool SentInClear(const FlvTag& tag);
size_t ClearHead(const FlvTag& tag);

}  // namespace facadetest
