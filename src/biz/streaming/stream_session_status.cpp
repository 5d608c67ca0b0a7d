// Status changes of the sessions (a relay connection ended, peer-to-peer viewers came or went) and the cloud
// requests that act on running streams (peer-to-peer start, repeated key frames, messages to the device).
#include <algorithm>
#include <cstring>

#include "biz/streaming/stream_session.h"
#include "biz/user_interface/device_dispatch.h"
#include "common/requestParse.h"
#include "common/thread_pool.h"
#include "utils/logger.h"

namespace {

// One group-of-picture request handed to a pool worker, which frees it.
struct StreamGroupOfPictureProperty {
    // The parsed cloud request. The worker reads the action, stream type, duration and gop from
    // it.
    GroupOfPictureRequest request;
    // This is the session whose gop_jobs_ count the job holds until groupOfPictureJob ends.
    StreamSession* arg = nullptr;
};

// The text after the first "marker", up to the next stop character (or the end); empty when absent.
std::string TextAfter(const std::string& text, const std::string& marker, char stop) {
    // Only the first occurrence of the marker counts.
    const size_t at = text.find(marker);
    if (at == std::string::npos) return std::string();
    const size_t begin = at + marker.size();
    const size_t end = stop == '\0' ? std::string::npos : text.find(stop, begin);
    // With a stop character, a value that runs to the end of the text gives an empty string. For
    // example, "a?token=xy" gives an empty token, while "a?token=xy&b" gives "xy".
    if (stop != '\0' && end == std::string::npos) return std::string();
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Asks the device, through the dispatch queue, for a key frame on service_id's stream. It returns
// before the device acts.
void RequestKeyFrame(int service_id) {
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_LIVE_REQUEST_I_FRAME, 0.0);
}

}  // namespace

int StreamSession::relayServiceOnStatusProcess(int service_id) {
    // A null record means an earlier status call already handled this service. A repeated
    // relay-end report therefore does nothing and returns -1.
    std::shared_ptr<StreamManagerProperty> record = stream_manager_->Pop(service_id);
    if (record == nullptr) {
        LOGD("Service id is already process, do nothing");
        return -1;
    }
    LOGD("Service type: %d", static_cast<int>(record->service_type.load()));
    if (record->rtc_available) {
        // The device keeps streaming for the peer-to-peer viewers; only the relay goes. A frame thread that
        // took the relay before the detach keeps it alive until it lets go.
        LOGD("P2P exist");
        // The pointer is read before the detach, so DestroyRelayService can still reach the relay
        // after the record no longer holds it.
        RelayService* relay = record->relay_service;
        StreamManagerProperty detach;
        // Updating with a default record is the detach. It comes before DestroyRelayService, so
        // the record stops holding the relay first.
        stream_manager_->Update(detach, STREAM_SERVICE_CONDITION_RELAY_SERVICE, service_id);
        DestroyRelayService(relay);
        return 0;
    }
    LOGD("P2P not exist");
    // This function gives up its share of the record before the service is stopped and unbound.
    record.reset();
    // With no peer-to-peer viewers, the device stream, the binding and any vod unit of this id all
    // go. The stop is queued, not awaited.
    DeviceDispatch::GetInstance()->StopPushStreamingAsync(service_id);
    stream_manager_->Unbind(service_id);
    vod_units_.Remove(service_id);
    return 0;
}

int StreamSession::crtcOnStatusProcess(bool available) {
    LOGD("Rtc is available %d", available ? 1 : 0);
    int service_id = 0;
    if (available) {
        const StreamManagerProperty live(STREAM_SERVICE_LIVE, 0, nullptr, false);
        // Looks for a live service already bound on stream type 0.
        if (stream_manager_->Query(live, STREAM_SERVICE_CONDITION_STREAM_TYPE, service_id) != 0) {
            LOGD("Stream type 0 is not exist");
            // With no such service, a new live binding is made with the peer-to-peer flag set, and
            // the device is started with a zeroed parameter block.
            if (stream_manager_->Bind(StreamManagerProperty(STREAM_SERVICE_LIVE, 0, nullptr, true), service_id) != 0) {
                return -1;
            }
            ov_stream_param_s param;
            std::memset(&param, 0, sizeof param);
            DeviceDispatch::GetInstance()->StartPushStreamingAsync(service_id, OV_STREAM_CMD_LIVE, &param);
        } else {
            LOGD("Stream type 0 is exist, service id = %d", service_id);
            const StreamManagerProperty rtc(STREAM_SERVICE_LIVE, 0, nullptr, true);
            // An existing stream gets the flag and an immediate key frame, so the new viewer does
            // not wait for the device's next one.
            const int ret = stream_manager_->Update(rtc, STREAM_SERVICE_CONDITION_RTC_SERVICE, service_id);
            if (ret != 0) {
                LOGE("Update rtc service failed, ret = %d", ret);
                return -1;
            }
            RequestKeyFrame(service_id);
        }
    } else {
        const StreamManagerProperty rtc(STREAM_SERVICE_LIVE, 0, nullptr, true);
        // When peer-to-peer goes away, this finds the service carrying the flag. If there is none,
        // there is nothing to undo and the result is -1.
        if (stream_manager_->Query(rtc, STREAM_SERVICE_CONDITION_RTC_SERVICE, service_id) != 0) {
            LOGD("Rtc is not available");
            return -1;
        }
        LOGD("Rtc service is exist, service id = %d", service_id);
        std::shared_ptr<StreamManagerProperty> record = stream_manager_->Pop(service_id);
        // A relay still attached keeps the stream running with only the flag cleared. Otherwise no
        // viewer is left, so the stream is stopped and unbound.
        if (record != nullptr && record->relay_service.load() != nullptr) {
            stream_manager_->Update(StreamManagerProperty(STREAM_SERVICE_LIVE, 0, nullptr, false),
                                    STREAM_SERVICE_CONDITION_RTC_SERVICE, service_id);
        } else {
            record.reset();
            DeviceDispatch::GetInstance()->StopPushStreamingAsync(service_id);
            stream_manager_->Unbind(service_id);
        }
    }
    LOGD("After process p2p status");
    return 0;
}

int StreamSession::onStartP2pStreaming(const std::string& key, const std::string& value, const std::string&, void*) {
    LOGI("%s: %s", key.c_str(), value.c_str());
    P2pCommand command;
    if (ParseP2pCommand(value, &command) != PayloadStatus::kOk) {
        LOGE("Parse value failed");
        return -1;
    }
    // The session value runs to the end of the signal URL, and the token stops at the next '&'.
    // For example, "?token=ab&session=cd" gives token "ab" and session "cd".
    const std::string session = TextAfter(command.signal_url, "session=", '\0');
    const std::string token = TextAfter(command.signal_url, "token=", '&');
    std::string stun_ip;
    std::string stun_key;
    int stun_port = 0;
    if (ParseStunUrl(command.stun_url, stun_ip, stun_port, stun_key) != 0) {
        LOGE("Parse url failed");
        return -1;
    }
    LOGD("Connect, token=%s, session=%s ip=%s port:%d key:%s ", token.c_str(), session.c_str(), stun_ip.c_str(),
         stun_port, stun_key.c_str());
    // Viewers are admitted by the peer-to-peer module, which this build does not carry.
    LOGE("P2P module is not available yet");
    return -1;
}

// Group of pictures ---------------------------------------------------------------------------------------

int StreamSession::onStreamGroupOfPictureInvoke(const std::string& topic, const std::string& value, void* arg) {
    // arg is the StreamSession the handler was registered with. It is cast back below.
    if (arg == nullptr) {
        LOGE("Should not be here");
        return -1;
    }
    LOGD("key:%s, value:%s", topic.c_str(), value.c_str());
    // The job is owned here until the pool accepts it, so every early return frees it.
    auto job = std::make_unique<StreamGroupOfPictureProperty>();
    if (ParseGroupOfPicture(value, &job->request) != PayloadStatus::kOk) {
        LOGE("parse value error:%s", value.c_str());
        return -1;
    }
    ThreadPool* pool = ThreadPool::GetInstance();
    // The request is dropped when the pool reports no idle thread.
    if (pool->GetThreadRemain() == 0) {
        LOGE("No idle thread for the group of pictures");
        return -1;
    }
    StreamSession* session = static_cast<StreamSession*>(arg);
    job->arg = session;
    {
        std::lock_guard<std::mutex> lock(session->gop_mutex_);
        // Once waitForGroupOfPictures has cleared init_, no new job is counted, so the count it
        // drains cannot grow.
        if (!session->init_) return -1;
        ++session->gop_jobs_;  // counted before it is queued, so Destroy waits for it
    }
    // If the pool refuses the job, the count is taken back and waiters are woken, since
    // waitForGroupOfPictures may already be waiting on that count.
    if (!pool->AddJob(groupOfPictureJob, job.get())) {
        std::lock_guard<std::mutex> lock(session->gop_mutex_);
        --session->gop_jobs_;
        session->gop_cond_.notify_all();
        return -1;
    }
    // The pool now holds the job, and groupOfPictureJob deletes it.
    job.release();
    return 0;
}

void StreamSession::groupOfPictureJob(void* arg) {
    // Takes ownership back from the pool, so the job is freed however the run ends.
    std::unique_ptr<StreamGroupOfPictureProperty> job(static_cast<StreamGroupOfPictureProperty*>(arg));
    StreamSession* session = job->arg;
    const GroupOfPictureRequest& r = job->request;
    session->addStreamGroupOfPicture(r.action, r.stream_type, r.duration, r.gop);
    // The decrement and notify come after the session work, so the wait in waitForGroupOfPictures
    // covers the whole run.
    std::lock_guard<std::mutex> lock(session->gop_mutex_);
    --session->gop_jobs_;
    session->gop_cond_.notify_all();
}

void StreamSession::addStreamGroupOfPicture(int action, int stream_type, int duration, double gop) {
    // gop is in seconds between key frames, so 1.5 gives 1500 ms. Accepted input is action 0 or 1,
    // stream type 0 or 1, a duration of 1 to 1000 seconds, and a gop above 0 up to 1000.
    const int gop_ms = static_cast<int>(gop * 1000);
    // A period under a millisecond would never advance the elapsed time.
    if ((action != 0 && action != 1) || (stream_type != 0 && stream_type != 1) || duration < 1 || duration > 1000 ||
        !(gop > 0 && gop <= 1000) || gop_ms < 1) {
        LOGE("data error: action = %d, stream_type = %d, duration = %d, gop = %lf", action, stream_type, duration, gop);
        return;
    }
    LOGD("parse value success: action = %d, stream_type = %d, duration = %d, gop = %lf", action, stream_type,
         duration, gop);
    // Action 0 ends after validation, and this call sends nothing.
    if (action == 0) {
        LOGD("Stop StreamGroupOfPicture");
        return;
    }
    const int duration_ms = duration * 1000;
    const StreamManagerProperty live(STREAM_SERVICE_LIVE, stream_type, nullptr, false);
    // Trace with duration 3 and gop 2: a key frame at 0, a 2000 ms wait, a key frame at 2000, then
    // a 1000 ms wait that ends at 3000. The service is looked up each round, so the loop ends once
    // that stream type is no longer bound.
    for (int elapsed = 0; elapsed < duration_ms;) {
        int service_id = 0;
        if (stream_manager_->Query(live, STREAM_SERVICE_CONDITION_STREAM_TYPE, service_id) != 0) return;
        RequestKeyFrame(service_id);
        const int step = std::min(gop_ms, duration_ms - elapsed);
        // A session shutting down cuts the wait short, and the loop ends.
        if (!waitWhileInit(step)) return;
        elapsed += step;
    }
}

bool StreamSession::waitWhileInit(int ms) {
    std::unique_lock<std::mutex> lock(gop_mutex_);
    // wait_for with a predicate returns the predicate. This is true when the full time passed with
    // init_ still set, and false as soon as init_ is cleared.
    return !gop_cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !init_; });
}

void StreamSession::waitForGroupOfPictures() {
    std::unique_lock<std::mutex> lock(gop_mutex_);
    // Clearing init_ under the lock stops new jobs from being counted. The notify then wakes every
    // running job out of its wait.
    init_ = false;
    gop_cond_.notify_all();
    // Blocks until every counted job has ended. Each job's own notify wakes this wait.
    gop_cond_.wait(lock, [this] { return gop_jobs_ == 0; });
}

int StreamSession::onSendMessageToDevInvoke(const std::string&, const std::string& value, void* arg) {
    if (arg == nullptr) {
        LOGE("Should not be here");
        return -1;
    }
    std::string type;
    if (ParseMessageToDev(value, &type) != PayloadStatus::kOk) {
        LOGE("parse value error:%s", value.c_str());
        return -1;
    }
    // Only the "mask" type is acted on. Any other parsed type returns 0 with nothing sent.
    if (type == "mask") DeviceDispatch::GetInstance()->CloudEventAsync(OV_CLOUD_EVENT_MASK, "");
    return 0;
}
