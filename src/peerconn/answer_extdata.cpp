#include "answer_extdata.h"

#include <cstdio>

#include "pc/hmac.h"

namespace peerconn {
namespace {

// The text after the first prefix up to the line end; empty without such a line.
std::string ValueAfter(const std::string& text, const std::string& prefix) {
    size_t start = text.find(prefix);
    if (start == std::string::npos) return "";
    start += prefix.size();
    size_t end = text.find("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        out += digits;
    }
    return out;
}

}  // namespace

std::string WithExtData(const std::string& answer) {
    std::string digest;
    webrtc::ComputeHmac("sha-1", ValueAfter(answer, "a=ice-pwd:"), ValueAfter(answer, "a=ssrc-group:"), &digest);
    return answer + "a=extdata:" + Hex(digest) + "_0.8.5\r\n";
}

}  // namespace peerconn
