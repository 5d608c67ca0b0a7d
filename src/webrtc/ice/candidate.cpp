/*
 * Converts between the SDP candidate attribute text and the Candidate struct, and derives type
 * names and RFC 8445 priorities from one table. Parsing checks the line as a whole, splits it into
 * fields, validates the eight fixed fields in order and hands the key/value tail to ParseTail. The
 * result is written to *out only after every check passes, so a failed parse leaves it untouched.
 */
#include "ice/candidate.h"

#include <algorithm>
#include <cctype>

#include "sdp/sdp_tokens.h"

namespace webrtc {
namespace {

// One row per candidate type: the SDP token, the name the connection-type query reports, and the
// type preference that fills the top 8 bits of a candidate priority.
struct TypeNames {
    CandidateType type;
    const char* wire;
    const char* ice;
    uint32_t preference;  // RFC 8445 5.1.2.2
};

// Every CandidateType value has a row here, so Names never dereferences the end iterator.
constexpr TypeNames kTypes[] = {
    {CandidateType::kHost, "host", "local", 126},
    {CandidateType::kServerReflexive, "srflx", "stun", 100},
    {CandidateType::kPeerReflexive, "prflx", "prflx", 110},
    {CandidateType::kRelay, "relay", "relay", 0},
};

const TypeNames& Names(CandidateType type) {
    return *std::find_if(std::begin(kTypes), std::end(kTypes), [&](const TypeNames& t) { return t.type == type; });
}

// The narrowing cast below relies on ParseDecimal having been given 65535 as its bound.
bool ParsePort(std::string_view text, uint16_t* out) {
    uint64_t value = 0;
    if (!ParseDecimal(text, 65535, &value)) return false;
    *out = static_cast<uint16_t>(value);
    return true;
}

// Matches the SDP token exactly, so "HOST" is refused even though the transport field is
// case-folded.
bool ParseType(std::string_view text, CandidateType* out) {
    for (const TypeNames& t : kTypes) {
        if (text == t.wire) {
            *out = t.type;
            return true;
        }
    }
    return false;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool Fail(std::string* error, const std::string& reason) {
    *error = reason;
    return false;
}

// Fields are visible characters separated by spaces; a stray CR or tab inside would not survive a re-send.
bool HasControlCharacter(std::string_view text) {
    // Bytes from 0x80 up pass, so UTF-8 text is allowed; trailing CR and LF are stripped before
    // this runs, so only embedded ones are caught.
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The key/value pairs after the type: raddr and rport, then extensions.
bool ParseTail(const std::vector<std::string_view>& tokens, size_t pos, Candidate* c, std::string* error) {
    // Checking the count first guarantees that tokens[pos + 1] exists for every key. A repeated
    // raddr or rport overwrites the earlier one; unknown keys keep their order in extensions, so
    // serialization reproduces them.
    if ((tokens.size() - pos) % 2 != 0) return Fail(error, "odd number of tokens after the candidate type");
    for (; pos < tokens.size(); pos += 2) {
        std::string_view key = tokens[pos], value = tokens[pos + 1];
        if (key == "raddr") {
            c->related_address = std::string(value);
        } else if (key == "rport") {
            if (!ParsePort(value, &c->related_port)) return Fail(error, "bad rport");
        } else {
            c->extensions.emplace_back(std::string(key), std::string(value));
        }
    }
    return true;
}

}  // namespace

bool ParseCandidateLine(std::string_view line, Candidate* out, std::string* error) {
    // Both trimming steps run before the prefix check, so "a=candidate:...\r\n" and
    // "candidate:..." parse alike.
    if (line.substr(0, 2) == "a=") line.remove_prefix(2);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    constexpr std::string_view kPrefix = "candidate:";
    if (line.substr(0, kPrefix.size()) != kPrefix) return Fail(error, "does not start with \"candidate:\"");
    if (HasControlCharacter(line)) return Fail(error, "control character in the candidate line");
    std::vector<std::string_view> t = SplitTokens(line.substr(kPrefix.size()), ' ', false);
    if (t.size() < 8) return Fail(error, "fewer than 8 fields");
    Candidate c;
    uint64_t number = 0;
    if (t[0].size() > 32) return Fail(error, "foundation longer than 32 characters");
    c.foundation = std::string(t[0]);
    // Component ids run from 1 to 256; zero is refused explicitly.
    if (!ParseDecimal(t[1], 256, &number) || number == 0) return Fail(error, "bad component id");
    c.component = static_cast<int>(number);
    c.protocol = Lower(t[2]);
    if (!ParseDecimal(t[3], 0xFFFFFFFFu, &number)) return Fail(error, "bad priority");
    c.priority = static_cast<uint32_t>(number);
    if (t[4].empty() || t[4].size() > 255) return Fail(error, "bad connection address");
    c.address = std::string(t[4]);
    if (!ParsePort(t[5], &c.port)) return Fail(error, "bad port");
    if (t[6] != "typ" || !ParseType(t[7], &c.type)) return Fail(error, "bad candidate type");
    if (!ParseTail(t, 8, &c, error)) return false;
    *out = std::move(c);
    return true;
}

std::string SerializeCandidateLine(const Candidate& c) {
    std::string line = "candidate:" + c.foundation + " " + std::to_string(c.component) + " " + c.protocol + " " +
                       std::to_string(c.priority) + " " + c.address + " " + std::to_string(c.port) + " typ " +
                       CandidateTypeWireName(c.type);
    // Related address and port are written only together, and only when related_address is set.
    if (!c.related_address.empty()) {
        line += " raddr " + c.related_address + " rport " + std::to_string(c.related_port);
    }
    for (const auto& [key, value] : c.extensions) line += " " + key + " " + value;
    return line;
}

const char* CandidateTypeWireName(CandidateType type) { return Names(type).wire; }

const char* CandidateTypeIceName(CandidateType type) { return Names(type).ice; }

// Type preference goes in bits 24-31, the low 16 bits of the local preference in bits 8-23, and
// 256 minus the component in bits 0-7. E.g. host, local preference 65535, component 1: 126<<24 |
// 65535<<8 | 255 = 2130706431.
uint32_t CandidatePriority(CandidateType type, uint32_t local_preference, int component) {
    return (Names(type).preference << 24) | ((local_preference & 0xFFFF) << 8) |
           static_cast<uint32_t>(256 - component);
}

}  // namespace webrtc
