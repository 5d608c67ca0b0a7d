/*
 * Forwards each PeerConnPort call unchanged to the matching Kor_peerConn_ function and returns its
 * result. This lets the P2P module take either this adapter or a test double through the same
 * interface. The adapter has no state of its own, so every instance reaches the same facade.
 */
#include "biz/streaming/p2p/peer_conn_port.h"

namespace {

class FacadePort : public PeerConnPort {
public:
    int Init(char* uuid, _peerConn_callback* cb, int max_bit_rate, int total_channel, int max_count) override {
        return Kor_peerConn_init(uuid, cb, max_bit_rate, total_channel, max_count);
    }
    int SetConfig(int conn_id, _PeerConnConfig* config) override { return Kor_peerConn_setConfig(conn_id, config); }
    int HandleSignalMsg(int dev_id, char* msg) override { return Kor_peerConn_handleSignalMsg(dev_id, msg); }
    int SendFrame(int conn_id, int channel, PeerConnEncodedFrame* frame) override {
        return Kor_peerConn_sendFrame(conn_id, channel, frame);
    }
    int SetStorePacketsStatus(int conn_id, int channel, bool enable, int capacity) override {
        return Kor_peerConn_setStorePacketsStatus(conn_id, channel, enable, capacity);
    }
    int GetConnectType(int conn_id) override { return Kor_peerConn_getConnectType(conn_id); }
    int Close(int conn_id, int dev_id) override { return Kor_peerConn_close(conn_id, dev_id); }
    int Exit() override { return Kor_peerConn_exit(); }
    int SetLogLevel(RTC_LOG_LEVEL level) override { return Kor_peerConn_setLogLevel(level); }
};

}  // namespace

// Each call returns a new adapter, owned by the caller.
std::unique_ptr<PeerConnPort> MakeFacadePort() { return std::unique_ptr<PeerConnPort>(new FacadePort()); }
