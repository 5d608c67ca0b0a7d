// The cloud's stream commands, run one at a time on the event task queue: live and pre-event pushes,
// playbacks by file and by time. Each reads and checks its whole payload before it creates anything, so a
// refused command leaves no state behind.
#pragma once

#include <atomic>
#include <string>

#include "biz/streaming/relay_stream/relay_service_handler.h"
#include "biz/streaming/stream_command_payload.h"
#include "biz/streaming/stream_manager.h"
#include "biz/streaming/vod/vod_units.h"
#include "biz/streaming/vod_mode.h"

struct SessionKind;

class StreamCommands {
public:
    static constexpr unsigned kVodSupportDefault = 1;
    static constexpr unsigned kVodSupportMin = 1;
    static constexpr unsigned kVodSupportMax = 8;

    // The registry, the units and the handler (which every relay service created here reports to) must
    // outlive this object.
    StreamCommands(StreamManager& registry, VodUnits& vod_units, RelayServiceHandler& relay_handler);

    void SetVodSupport(unsigned vod_support);
    void SetVodMode(VodMode mode);

    // Runs the named command; an unknown name does nothing.
    void Run(const std::string& key, const std::string& value, const std::string& id);

private:
    int onStartPushStream(const std::string& key, const std::string& value, const std::string& id);
    int onStopPushStream(const std::string& key, const std::string& value, const std::string& id);
    int onStartVod(const std::string& key, const std::string& value, const std::string& id);
    int onStartVodByTime(const std::string& key, const std::string& value, const std::string& id);
    int onStopVod(const std::string& key, const std::string& value, const std::string& id);
    int startNewPush(const PushCommand& command, const SessionKind& kind, const std::string& url);
    int attachRelayToRtcSession(int service_id, const PushCommand& command, const SessionKind& kind,
                                const std::string& url);
    int admitStorageRecord();
    // Binds a new relay service, not started yet.
    int bindStorageRecord(std::shared_ptr<RelayService>* relay, int* service_id);
    int startStorageRecord(RelayService& relay, int service_id, const StreamCipher& cipher, const std::string& url);
    int startVodUnit(int service_id, const VodByTimeCommand& command, uint32_t seek);
    std::shared_ptr<RelayService> newRelay();

    StreamManager& registry_;
    VodUnits& vod_units_;
    RelayServiceHandler& relay_handler_;
    std::atomic<unsigned> vod_support_{kVodSupportDefault};
    std::atomic<VodMode> vod_mode_{VOD_MODE_UTC};
};
