// Texts a connected viewer sends, from arbitrary bytes: each is classified without harm, and a command is
// recognised only by its own prefix.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "biz/streaming/p2p/viewer_text.h"

namespace {

void Check(bool holds) {
    if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const ViewerText parsed = ParseViewerText(text, static_cast<int>(size));
    const std::string until_nul(text, strnlen(text, size));
    switch (parsed.kind) {
        case ViewerTextKind::kPlayback: Check(until_nul.rfind("playback", 0) == 0); break;
        case ViewerTextKind::kForceIFrame: Check(until_nul == "realplay:forceIFrame"); break;
        case ViewerTextKind::kOtherRealplay: Check(until_nul.rfind("realplay", 0) == 0); break;
        case ViewerTextKind::kMessage: Check(until_nul.find('{') != std::string::npos); break;
        case ViewerTextKind::kInvalid: Check(parsed.message_type.empty() && parsed.session_id.empty()); break;
    }
    return 0;
}
