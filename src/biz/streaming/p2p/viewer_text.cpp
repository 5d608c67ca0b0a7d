/*
 * Classifies a viewer's text by prefix: "playback" and "realplay" commands are recognized first,
 * and anything else is parsed as JSON whose params must hold string messageType and sessionId to
 * count as a message.
 */
#include "biz/streaming/p2p/viewer_text.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

namespace {

// Compares only the prefix's length at position 0, so a text shorter than the prefix simply fails
// to match.
bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::string(prefix).size(), prefix) == 0; }

ViewerText ParseMessage(const std::string& text) {
    ViewerText parsed;
    // cJSON lookups on a failed parse or a missing params yield null, and cJSON_IsString rejects
    // null, so bad JSON stays kInvalid.
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(text.c_str()), cJSON_Delete);
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(json.get(), "params");
    const cJSON* type = cJSON_GetObjectItemCaseSensitive(params, "messageType");
    const cJSON* session = cJSON_GetObjectItemCaseSensitive(params, "sessionId");
    if (!cJSON_IsString(type) || !cJSON_IsString(session)) return parsed;
    parsed.kind = ViewerTextKind::kMessage;
    parsed.message_type = type->valuestring;
    parsed.session_id = session->valuestring;
    return parsed;
}

}  // namespace

ViewerText ParseViewerText(const char* data, int len) {
    if (data == nullptr || len <= 0) return ViewerText();
    // Stops at an embedded NUL as the text protocol does.
    const std::string text(data, strnlen(data, static_cast<size_t>(len)));
    ViewerText parsed;
    if (StartsWith(text, "playback")) {
        parsed.kind = ViewerTextKind::kPlayback;
    } else if (StartsWith(text, "realplay")) {
        // Only the exact text counts; "realplay:forceIFrame2" is kOtherRealplay.
        parsed.kind = text == "realplay:forceIFrame" ? ViewerTextKind::kForceIFrame : ViewerTextKind::kOtherRealplay;
    } else {
        parsed = ParseMessage(text);
    }
    return parsed;
}
