/*
 * Splits text into string_views that point into the caller's buffer, and reads bounded decimal
 * numbers; the SDP and candidate parsers build on these two helpers.
 */
#include "sdp/sdp_tokens.h"

#include <cctype>

namespace webrtc {

std::vector<std::string_view> SplitTokens(std::string_view text, char separator, bool keep_empty) {
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    // Running until pos equals size yields an empty last piece after a trailing separator: "a,"
    // gives "a" and "" when keep_empty is set.
    while (pos <= text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string_view::npos) end = text.size();
        if (keep_empty || end > pos) tokens.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return tokens;
}

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t* out) {
    // Ten digits at most keeps value below 10^10, so it cannot overflow uint64_t before the max
    // check.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > max) return false;
    *out = value;
    return true;
}

}  // namespace webrtc
