/*
 * Parses an FLV file into tags for tests. After checking the signature, it skips the header by the
 * header's own data offset plus the first 4-byte previous-tag size, then reads each 11-byte tag
 * header and body until one would run past the file.
 */
#include "flv_file.h"

#include "media_reader.h"

namespace facadetest {

std::vector<FlvTag> ReadFlvTags(const std::string& path) {
    std::vector<uint8_t> f = ReadBytes(path);
    std::vector<FlvTag> tags;
    if (f.size() < 13 || f[0] != 'F' || f[1] != 'L' || f[2] != 'V') return tags;
    size_t pos = (size_t{f[5]} << 24 | size_t{f[6]} << 16 | size_t{f[7]} << 8 | f[8]) + 4;
    while (pos + 11 <= f.size()) {
        size_t size = size_t{f[pos + 1]} << 16 | size_t{f[pos + 2]} << 8 | f[pos + 3];
        // The fourth timestamp byte, at pos + 7, supplies the high eight bits.
        uint32_t ts = uint32_t{f[pos + 7]} << 24 | uint32_t{f[pos + 4]} << 16 | uint32_t{f[pos + 5]} << 8 | f[pos + 6];
        if (pos + 11 + size > f.size()) break;
        tags.push_back({f[pos] & 0x1F, ts, std::vector<uint8_t>(f.begin() + pos + 11, f.begin() + pos + 11 + size)});
        pos += 11 + size + 4;
    }
    return tags;
}

bool SentInClear(const FlvTag& tag) { return tag.type == 18 || (tag.type == 9 && (tag.body[0] >> 4) == 2); }

size_t ClearHead(const FlvTag& tag) { return tag.type == 9 ? 5 : 0; }

}  // namespace facadetest
