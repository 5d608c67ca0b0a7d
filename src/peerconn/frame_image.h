// How the SDK's encoded frames become the stack's encoded images, for the two kinds of viewer: a web
// viewer gets H.264 video only, with the private header stripped; a device viewer gets everything from
// its first I-frame on, private header included.
#pragma once

#include <string>

#include "api/encoded_image.h"
#include "peer_connection_sdk.h"

namespace peerconn {

// Talk audio travels on this channel, always on the web path.
constexpr int kTalkChannel = 128;

// A session id of "web_" followed by at least one character.
bool IsWebSession(const std::string& session);

// On an I-frame: a rate in 1..120 replaces rate, scaled by fscale (reset to 1.0 in the frame when
// outside 0.1..8.1); any other rate leaves rate as it was.
void UpdateRate(PeerConnEncodedFrame& frame, int* rate);

// What a frame becomes; send false means it is dropped by rule.
struct FrameImage {
    bool send = false;
    webrtc::EncodedImage image;
};

// found_iframe is the device path's "an I-frame has gone out" state; rate the announced rate.
FrameImage WebImage(PeerConnEncodedFrame& frame, int* rate);
FrameImage DeviceImage(PeerConnEncodedFrame& frame, bool* found_iframe, int* rate);

}  // namespace peerconn
