// The process's one device unit and the copy of the caller's callback table it reports through.
// Facade calls use the unit under a shared lock; init and exit swap it in and out under the exclusive
// lock and build or destroy it outside, so a callback that calls the facade never waits for them.
#pragma once

#include <memory>
#include <shared_mutex>

#include "dev_unit.h"
#include "peer_connection_sdk.h"

namespace peerconn {

class CManage {
public:
    // False when a unit exists already.
    static bool Create(const PeerConnCallBack& callbacks, int total_channel, int max_count);
    // Closes every peer connection and returns once the unit thread has left; no-op without a unit.
    static void Uninstance();

    // call(unit) under the shared lock; none when there is no unit.
    template <typename Call>
    static int With(Call&& call, int none) {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        if (!s_instance_) return none;
        return call(*s_instance_->client);
    }

    virtual ~CManage() = default;

private:
    CManage() = default;

    PeerConnCallBack pcCallbkInfo{};  // the unit and its conductors point here
    std::unique_ptr<webrtcDevUnit> client;

    static std::shared_mutex mutex_;
    static std::unique_ptr<CManage> s_instance_;
};

}  // namespace peerconn
