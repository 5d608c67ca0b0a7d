// The peer-to-peer module plugs in here. The stream session hands it each viewer's connection request
// from "StartP2PStreaming"; the module answers through CRTCHandler::OnStatus, on which the session starts
// or stops the device's live stream (or asks a running one for a key frame); while viewers watch, the
// session passes it the live stream's configuration (the last one the device gave, when a viewer joins a
// running stream) and every live frame.
#pragma once

#include <string>

#include "orvia_ipc.h"

// One viewer's connection request.
struct CRTCRequestProperty {
    int stun_port = 0;
    std::string service_name;
    std::string token;
    std::string session;
    std::string stun_ip;
    std::string stun_key;
};

// One live frame as the device program sent it; the bytes are the caller's and only read during the call.
struct P2pFrame {
    bool video = false;
    ov_video_format_e format = OV_VIDEO_FORMAT_H264;  // video only
    bool key_frame = false;
    const unsigned char* buffer = nullptr;
    unsigned int buffer_len = 0;
    unsigned int timestamp_ms = 0;
};

class P2pLink {
public:
    virtual ~P2pLink() = default;
    virtual void StartNewConnection(const CRTCRequestProperty& request) = 0;
    // The live stream's configuration, whenever the device announces it while viewers watch.
    virtual void SetConnectionProperty(unsigned int bitrate_kbps, const ov_video_param_s& video,
                                       const ov_audio_param_s& audio) = 0;
    // False while the viewers have no configuration to go with the frames (none came since the first one
    // joined): the session hands over the id's last one.
    virtual bool HasConnectionProperty() const = 0;
    virtual void SendFrame(const P2pFrame& frame) = 0;
};
