/*
 * Parses an SDP offer line by line into an Sdp. ParseState holds session-level ICE credentials,
 * fingerprint and setup until the end, when they fill any media section that lacks its own. Each
 * line is routed by its type letter. Attribute lines go to the session until the first m= line,
 * and after that to the newest section. Any failure returns false with a reason prefixed by the
 * line number.
 */
#include "sdp/sdp.h"

#include "sdp/sdp_tokens.h"

#include <cctype>

namespace webrtc {
namespace {

// Caps on line and section counts bound the work an offer can cause.
constexpr size_t kMaxLines = 4096;
constexpr size_t kMaxMediaSections = 64;

struct ParseState {
    Sdp sdp;
    std::string session_ufrag;
    std::string session_pwd;
    SdpFingerprint session_fingerprint;
    std::string session_setup;
    bool seen_version = false;
};

bool ParseInt(std::string_view text, int max, int* out) {
    uint64_t value = 0;
    if (!ParseDecimal(text, static_cast<uint64_t>(max), &value)) return false;
    *out = static_cast<int>(value);
    return true;
}

// "m=<media> <port>[/<count>] <proto> <fmt> ..."
bool ParseMediaLine(std::string_view value, SdpMediaSection* m, std::string* error) {
    std::vector<std::string_view> t = SplitTokens(value, ' ', true);
    if (t.size() < 4) { *error = "m= line has fewer than 4 fields"; return false; }
    int port = 0;
    // Only the part before any "/<count>" is read, and the count itself is discarded.
    if (!ParseInt(t[1].substr(0, t[1].find('/')), 65535, &port)) { *error = "bad port in m= line"; return false; }
    m->kind = std::string(t[0]);
    m->port = static_cast<uint16_t>(port);
    m->protocol = std::string(t[2]);
    for (size_t i = 3; i < t.size(); ++i) {
        if (!t[i].empty()) m->formats.emplace_back(t[i]);
    }
    // sendrecv is the default until a direction attribute in the section overrides it.
    m->direction = "sendrecv";
    return true;
}

// "a=rtpmap:<pt> <encoding>" and "a=fmtp:<pt> <params>"
bool ParsePayloadAttribute(std::string_view value, std::map<int, std::string>* into, std::string* error) {
    size_t space = value.find(' ');
    int pt = 0;
    // Payload types must be 0 to 127; a repeated type keeps the last line's text.
    if (space == std::string_view::npos || !ParseInt(value.substr(0, space), 127, &pt)) {
        *error = "bad payload type";
        return false;
    }
    (*into)[pt] = std::string(value.substr(space + 1));
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// RFC 8122 5: "<hash-func> <XX:XX:...>"; at most a SHA-512 digest.
bool ParseFingerprint(std::string_view value, SdpFingerprint* out, std::string* error) {
    size_t space = value.find(' ');
    std::string_view hex = space == std::string_view::npos ? std::string_view() : value.substr(space + 1);
    SdpFingerprint parsed;
    for (char c : value.substr(0, space)) parsed.algorithm += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each byte takes three characters, "AB:", and the last one may drop the colon; parsing stops
    // at 64 bytes, the size of a SHA-512 digest.
    for (size_t i = 0; i < hex.size() && parsed.digest.size() < 64; i += 3) {
        int high = HexDigit(hex[i]);
        int low = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
        bool separator_ok = i + 2 == hex.size() || (i + 2 < hex.size() && hex[i + 2] == ':');
        if (high < 0 || low < 0 || !separator_ok) break;
        parsed.digest.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    // The length test rejects trailing or leftover text: "AB:CD" is 5 characters and 2 bytes, and
    // 2 × 3 − 1 = 5.
    if (parsed.algorithm.empty() || parsed.digest.empty() || parsed.digest.size() * 3 - 1 != hex.size()) {
        *error = "bad fingerprint";
        return false;
    }
    *out = std::move(parsed);
    return true;
}

bool ParseSessionAttribute(std::string_view name, std::string_view value, ParseState* s, std::string* error) {
    // Only a malformed fingerprint can fail at session level; every other attribute is accepted
    // and unknown ones are ignored.
    if (name == "fingerprint") return ParseFingerprint(value, &s->session_fingerprint, error);
    if (name == "setup") s->session_setup = std::string(value);
    if (name == "ice-ufrag") s->session_ufrag = std::string(value);
    if (name == "ice-pwd") s->session_pwd = std::string(value);
    if (name == "group" && value.substr(0, 7) == "BUNDLE ") {
        for (std::string_view mid : SplitTokens(value.substr(7), ' ', false)) s->sdp.bundle_mids.emplace_back(mid);
    }
    return true;
}

bool IsDirection(std::string_view name) {
    return name == "sendrecv" || name == "sendonly" || name == "recvonly" || name == "inactive";
}

bool ParseMediaAttribute(std::string_view name, std::string_view value, SdpMediaSection* m, std::string* error) {
    if (name == "mid") m->mid = std::string(value);
    else if (name == "ice-ufrag") m->ice_ufrag = std::string(value);
    else if (name == "ice-pwd") m->ice_pwd = std::string(value);
    else if (name == "rtcp-mux") m->rtcp_mux = true;
    else if (name == "end-of-candidates") m->end_of_candidates = true;
    else if (name == "setup") m->setup = std::string(value);
    else if (name == "fingerprint") return ParseFingerprint(value, &m->fingerprint, error);
    else if (IsDirection(name)) m->direction = std::string(name);
    else if (name == "rtpmap") return ParsePayloadAttribute(value, &m->rtpmap, error);
    else if (name == "fmtp") return ParsePayloadAttribute(value, &m->fmtp, error);
    else if (name == "candidate") {
        Candidate candidate;
        std::string reason;
        // The attribute name was split off at the colon, so the prefix is put back before
        // ParseCandidateLine is called.
        if (!ParseCandidateLine("candidate:" + std::string(value), &candidate, &reason)) {
            *error = "bad candidate: " + reason;
            return false;
        }
        m->candidates.push_back(std::move(candidate));
    }
    return true;
}

bool ParseLine(std::string_view line, ParseState* s, std::string* error) {
    // Every line must be a lowercase type letter followed by '='.
    if (line.size() < 2 || line[1] != '=' || !std::islower(static_cast<unsigned char>(line[0]))) {
        *error = "not a <type>=<value> line";
        return false;
    }
    char type = line[0];
    std::string_view value = line.substr(2);
    if (!s->seen_version) {
        // The first non-empty line must be exactly v=0; it is consumed here and read no further.
        if (type != 'v' || value != "0") { *error = "the first line must be v=0"; return false; }
        s->seen_version = true;
        return true;
    }
    if (type == 'o') s->sdp.origin = std::string(value);
    if (type == 'm') {
        if (s->sdp.media.size() >= kMaxMediaSections) { *error = "too many m= sections"; return false; }
        s->sdp.media.emplace_back();
        return ParseMediaLine(value, &s->sdp.media.back(), error);
    }
    if (type != 'a') return true;
    size_t colon = value.find(':');
    std::string_view name = value.substr(0, colon);
    std::string_view attr = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    // With no section yet, the attribute belongs to the session.
    if (s->sdp.media.empty()) return ParseSessionAttribute(name, attr, s, error);
    return ParseMediaAttribute(name, attr, &s->sdp.media.back(), error);
}

}  // namespace

bool ParseSdp(std::string_view text, Sdp* out, std::string* error) {
    ParseState state;
    std::vector<std::string_view> lines = SplitTokens(text, '\n', true);
    if (lines.size() > kMaxLines) { *error = "too many lines"; return false; }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Lines may end in CRLF or LF alone; blank lines are skipped but still counted in the line
        // numbers of errors.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string reason;
        if (!ParseLine(line, &state, &reason)) {
            *error = "line " + std::to_string(i + 1) + ": " + reason;
            return false;
        }
    }
    // Input with only blank lines never sets seen_version.
    if (!state.seen_version) { *error = "line 1: empty description"; return false; }
    if (state.sdp.media.empty()) { *error = "no m= section"; return false; }
    for (SdpMediaSection& m : state.sdp.media) {
        if (m.ice_ufrag.empty()) m.ice_ufrag = state.session_ufrag;
        if (m.ice_pwd.empty()) m.ice_pwd = state.session_pwd;
        // A section without its own digest takes the session fingerprint, which may itself be
        // empty.
        if (m.fingerprint.digest.empty()) m.fingerprint = state.session_fingerprint;
        if (m.setup.empty()) m.setup = state.session_setup;
    }
    *out = std::move(state.sdp);
    return true;
}

std::string FmtpValue(std::string_view params, std::string_view key) {
    // Parameters are separated by ';' with optional leading spaces, the key must match exactly,
    // the first match wins, and an empty string means the key is absent.
    for (std::string_view pair : SplitTokens(params, ';', true)) {
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == key) return std::string(pair.substr(eq + 1));
    }
    return std::string();
}

}  // namespace webrtc
