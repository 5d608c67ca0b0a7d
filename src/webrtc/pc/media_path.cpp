/*
 * Picks the standard path when the viewer's video section has a fingerprint digest, otherwise the
 * native path.
 */
#include "pc/media_path.h"

namespace webrtc {

MediaPath ChooseMediaPath(const SdpMediaSection& video) {
    return video.fingerprint.digest.empty() ? MediaPath::kNative : MediaPath::kStandard;
}

const char* MediaPathName(MediaPath path) {
    return path == MediaPath::kStandard ? "standard (DTLS-SRTP)" : "native";
}

}  // namespace webrtc
