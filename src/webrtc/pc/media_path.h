// Which media path a viewer gets, chosen from its offer: a browser's offer carries a certificate
// fingerprint and needs DTLS-SRTP with standard payload formats; our own viewers offer none and get the
// native path (one payload format for every frame, selective payload encryption). Pure.
#pragma once

#include "sdp/sdp.h"

namespace webrtc {

enum class MediaPath { kNative, kStandard };

// From the viewer's video section (its own fingerprint, or the session's).
MediaPath ChooseMediaPath(const SdpMediaSection& video);

const char* MediaPathName(MediaPath path);

}  // namespace webrtc
