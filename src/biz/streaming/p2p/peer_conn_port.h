// The peer-connection facade as the P2P module uses it; tests put a recording double in its place.
#pragma once

#include <memory>

#include "peer_connection_sdk.h"

class PeerConnPort {
public:
    virtual ~PeerConnPort() = default;
    virtual int Init(char* uuid, _peerConn_callback* cb, int max_bit_rate, int total_channel, int max_count) = 0;
    virtual int SetConfig(int conn_id, _PeerConnConfig* config) = 0;
    virtual int HandleSignalMsg(int dev_id, char* msg) = 0;
    virtual int SendFrame(int conn_id, int channel, PeerConnEncodedFrame* frame) = 0;
    virtual int SetStorePacketsStatus(int conn_id, int channel, bool enable, int capacity) = 0;
    virtual int GetConnectType(int conn_id) = 0;
    virtual int Close(int conn_id, int dev_id) = 0;
    virtual int Exit() = 0;
    virtual int SetLogLevel(RTC_LOG_LEVEL level) = 0;
};

// The real facade, the Kor_peerConn_ functions.
std::unique_ptr<PeerConnPort> MakeFacadePort();
