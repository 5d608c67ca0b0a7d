/*
 * Checks dotted IPv4 texts and maps ICE candidate type names to the facade's connection-type
 * numbers. IsIpAddr splits on every dot, so empty parts and trailing dots count as parts;
 * ConnectTypeOf is a fixed table lookup.
 */
#include "ip_text.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace peerconn {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Adjacent or trailing separators yield empty parts: "1..2." splits into "1", "", "2" and "".
    for (size_t dot = text.find(separator); dot != std::string::npos; dot = text.find(separator, start)) {
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

int IsIpAddr(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    if (std::strchr(text, '.') == nullptr) return -2;
    std::vector<std::string> parts = Split(text, '.');
    for (size_t i = 0; i < parts.size(); ++i) {
        // Read as atoi would, but without overflow on long digit runs.
        long value = std::strtol(parts[i].c_str(), nullptr, 10);
        // The range check runs inside the loop, before the part count is checked, so "1.2.3.4.300"
        // returns -3 rather than -4.
        bool edge = i == 0 || i == 3;
        if (value > 255 || value < (edge ? 1 : 0)) return -3;
    }
    return parts.size() == 4 ? 0 : -4;
}

int ConnectTypeOf(const std::string& ice_type) {
    static const std::map<std::string, int> kTypes = {
        {"relay", 2}, {"host", 0}, {"local", 0}, {"prflx", 0}, {"srflx", 1}, {"stun", 1}, {"ipv6", 3},
    };
    auto found = kTypes.find(ice_type);
    // Any type not in the table maps to 2, the relay number.
    return found == kTypes.end() ? 2 : found->second;
}

}  // namespace peerconn
