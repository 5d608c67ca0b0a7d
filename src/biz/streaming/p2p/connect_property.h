// The live stream's parameters as the peer connections need them, and how they shape each frame.
#pragma once

#include "orvia_ipc.h"
#include "peer_connection_sdk.h"

struct ConnectProperty {
    int fps = 25;
    unsigned int bitrate_kbps = 1000;
    ENCODE_TYPE video_type = ENCODE_H264;
    ENCODE_TYPE audio_type = ENCODE_G711A;
    ov_audio_param_s audio = {};
};

ConnectProperty ConnectPropertyFor(unsigned int bitrate_kbps, const ov_video_param_s& video,
                                   const ov_audio_param_s& audio);
// Bytes of packets kept for retransmission: two seconds of stream at the rate clamped to 1000..8000 kbps.
int StoreCapacity(unsigned int bitrate_kbps);
// Stamps the rate and, on an audio frame, the configured codec and format.
void ApplyConnectProperty(const ConnectProperty& property, PeerConnEncodedFrame* frame);
