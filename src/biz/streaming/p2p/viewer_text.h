// The short texts a connected viewer sends: playback and live commands, or a JSON message.
#pragma once

#include <string>

enum class ViewerTextKind {
    kPlayback,      // accepted and ignored
    kForceIFrame,   // "realplay:forceIFrame"
    kOtherRealplay, // ignored
    kMessage,       // JSON with params.messageType and params.sessionId
    kInvalid,       // JSON without them, or not JSON
};

struct ViewerText {
    ViewerTextKind kind = ViewerTextKind::kInvalid;
    std::string message_type;
    std::string session_id;
};

// data need not be NUL-terminated.
ViewerText ParseViewerText(const char* data, int len);
