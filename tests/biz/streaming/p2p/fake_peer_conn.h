// A peer-connection facade double: records what the P2P module asks of it and hands back the callback
// table, so a test plays the facade's part (viewers connecting, sending texts, timing out).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "biz/streaming/p2p/peer_conn_port.h"

namespace p2ptest {

// Holds the arguments of one SendFrame call, with the frame struct copied.
struct SentFrame {
    int conn_id;
    int channel;
    PeerConnEncodedFrame frame;
};

// Holds the connection id and capacity passed to SetStorePacketsStatus; the other two arguments
// are not kept.
struct StoreSwitch {
    int conn_id;
    int capacity;
};

class FakePeerConn : public PeerConnPort {
public:
    // Copies the callback table by value, so Callbacks() can hand it to a test after Init returns.
    // uuid must be a non-null, NUL-terminated string because it is copied into a std::string.
    int Init(char* uuid, _peerConn_callback* cb, int max_bit_rate, int, int max_count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        uuid_ = uuid;
        callbacks_ = *cb;
        max_bit_rate_ = max_bit_rate;
        max_count_ = max_count;
        return 0;
    }
    // Every recording override stores a copy of its argument and returns 0 through Push.
    int SetConfig(int, _PeerConnConfig* config) override { return Push(configs_, *config); }
    int HandleSignalMsg(int, char* msg) override { return Push(signals_, std::string(msg)); }
    int SendFrame(int conn_id, int channel, PeerConnEncodedFrame* frame) override {
        return Push(frames_, SentFrame{conn_id, channel, *frame});
    }
    int SetStorePacketsStatus(int conn_id, int, bool, int capacity) override {
        return Push(stores_, StoreSwitch{conn_id, capacity});
    }
    // Reads connect_type without the mutex, which is why it must be set before the viewer
    // connects.
    int GetConnectType(int) override { return connect_type; }
    int Close(int conn_id, int) override { return Push(closed_, conn_id); }
    int Exit() override { return Push(exits_, 1); }
    int SetLogLevel(RTC_LOG_LEVEL level) override { return Push(levels_, level); }

    // Each accessor returns a copy taken under the mutex, so a test can read while the module's
    // threads keep calling in.
    _peerConn_callback Callbacks() const { return Get(callbacks_); }
    std::string Uuid() const { return Get(uuid_); }
    std::vector<_PeerConnConfig> Configs() const { return Get(configs_); }
    std::vector<std::string> Signals() const { return Get(signals_); }
    std::vector<SentFrame> Frames() const { return Get(frames_); }
    std::vector<StoreSwitch> Stores() const { return Get(stores_); }
    std::vector<int> Closed() const { return Get(closed_); }
    std::vector<int> Exits() const { return Get(exits_); }
    std::vector<RTC_LOG_LEVEL> Levels() const { return Get(levels_); }
    int MaxBitRate() const { return Get(max_bit_rate_); }
    int MaxCount() const { return Get(max_count_); }

    int connect_type = 0;  // set before the viewer connects

private:
    // Always returns 0, so any call that is recorded is also reported to the module as a success.
    template <typename T>
    int Push(std::vector<T>& list, T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        list.push_back(value);
        return 0;
    }
    template <typename T>
    T Get(const T& value) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value;
    }

    // Mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    // Stays zeroed until Init runs, so Callbacks() before Init returns an empty table.
    _peerConn_callback callbacks_ = {};
    std::string uuid_;
    int max_bit_rate_ = 0;
    int max_count_ = 0;
    std::vector<_PeerConnConfig> configs_;
    std::vector<std::string> signals_;
    std::vector<SentFrame> frames_;
    std::vector<StoreSwitch> stores_;
    std::vector<int> closed_;
    std::vector<int> exits_;
    std::vector<RTC_LOG_LEVEL> levels_;
};

}  // namespace p2ptest
