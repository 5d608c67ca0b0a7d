#include "manage.h"

#include <mutex>

namespace peerconn {

std::shared_mutex CManage::mutex_;
std::unique_ptr<CManage> CManage::s_instance_;

bool CManage::Create(const PeerConnCallBack& callbacks, int total_channel, int max_count) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (s_instance_) return false;
    std::unique_ptr<CManage> manage(new CManage());
    // The module's table: OnConnect to OnSignalData; the log entry goes to the stack's sink instead.
    manage->pcCallbkInfo = callbacks;
    manage->pcCallbkInfo.OnBitrateUpdated = nullptr;
    manage->pcCallbkInfo.OnLogMessage = nullptr;
    manage->client = std::make_unique<webrtcDevUnit>(&manage->pcCallbkInfo, total_channel, max_count);
    manage->client->start();
    s_instance_ = std::move(manage);
    return true;
}

void CManage::Uninstance() {
    std::unique_ptr<CManage> leaving;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        leaving = std::move(s_instance_);
    }
    // Outside the lock: the unit thread may be in a callback that calls the facade.
    leaving.reset();
}

}  // namespace peerconn
