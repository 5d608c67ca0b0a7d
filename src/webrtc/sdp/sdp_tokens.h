// Splitting and number reading shared by the SDP parser and the candidate attribute parser.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace webrtc {

// The pieces between separators; empty pieces are kept only when asked (SDP lines may be empty).
std::vector<std::string_view> SplitTokens(std::string_view text, char separator, bool keep_empty);

// A decimal number of at most 10 digits, not above max.
bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* out);

}  // namespace webrtc
