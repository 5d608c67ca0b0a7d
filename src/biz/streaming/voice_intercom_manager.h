// The intercom sessions of the process by service id: opened by the cloud's "StartVoiceIntercom", started,
// fed and stopped by the device program through the ov_voice_intercom_ functions.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "biz/streaming/voice_stream/voice_session.h"
#include "common/singleton.h"
#include "orvia_ipc.h"

class UrlParse;
struct VoiceIntercomRequest;

class VoiceIntercomManagerV2 : public Singleton<VoiceIntercomManagerV2> {
public:

    virtual ~VoiceIntercomManagerV2();
    VoiceIntercomManagerV2(const VoiceIntercomManagerV2&) = delete;
    VoiceIntercomManagerV2& operator=(const VoiceIntercomManagerV2&) = delete;

    // Registers the cloud handler of "StartVoiceIntercom" ("Already init" the second time). Always 0.
    int Init();
    // Stops every session (their workers must end before the pool does) and forgets the handler.
    void Destroy();

    // 0 or -1 ("Illegal input", "Service id is not exist", "Open failed, ret = %d": the session is gone).
    int StartService(int service_id, const ov_audio_param_s* audio_param);
    // The session's AddData result, or -1 ("Service id is not exist").
    int SendAudio(int service_id, const char* buffer, int buffer_len, uint32_t timestamp_ms);
    // Stops and removes the session: 0, or -1 ("Service id is not exist"). Waits for its workers, without
    // holding the lock that SendAudio needs.
    int StopService(int service_id);

private:
    friend class Singleton<VoiceIntercomManagerV2>;
    friend struct SingletonTraits<VoiceIntercomManagerV2>;
    VoiceIntercomManagerV2() = default;

    static int startServiceHandler(const std::string& key, const std::string& value, const std::string& id,
                                   void* arg);
    int openSession(const VoiceIntercomRequest& request, const UrlParse& url);
    static int getNewServiceId();
    // Removes the session from the map; null when there is none.
    std::unique_ptr<VoiceSession> takeSession(int service_id);

    bool init_ = false;
    std::mutex mutex_;  // guards session_map_
    std::map<int, std::unique_ptr<VoiceSession>> session_map_;

    // Ids are never reused within a run, also across ov_destroy and ov_init.
    static std::atomic<int> service_id_;
};
