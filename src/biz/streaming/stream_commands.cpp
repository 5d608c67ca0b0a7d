#include "biz/streaming/stream_commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "common/requestParse.h"
#include "utils/logger.h"

// What each kind of push sets up.
struct SessionKind {
    StreamServiceType service;
    RelayServiceType relay;
    ov_stream_type_e device;
    bool drop_old_frames;  // the relay buffer drops old groups of pictures instead of refusing new frames
};

namespace {

constexpr SessionKind kLivePush{STREAM_SERVICE_LIVE, RELAY_SERVICE_LIVE, OV_STREAM_CMD_LIVE, true};
constexpr SessionKind kPreEventPush{STREAM_SERVICE_PRE_EVENT_RECORD, RELAY_SERVICE_PRE_EVENT_RECORD,
                                    OV_STREAM_CMD_PRE_EVENT_RECORD, false};

const Refusal kCipherRefused{DropReason::kBadCipher, "Encrypt key is not usable, refuse"};

std::optional<Refusal> PayloadRefusal(PayloadStatus status, const std::string& value) {
    switch (status) {
        case PayloadStatus::kOk:
            return std::nullopt;
        case PayloadStatus::kBadCipher:
            return kCipherRefused;
        case PayloadStatus::kBadFileName:
            return Refusal{DropReason::kBadFileName, "Decode file name failed"};
        case PayloadStatus::kBadJson:
            break;
    }
    return Refusal{DropReason::kBadPayload, "parse value error:" + value};
}

// The relay service's own rule, applied before anything exists.
bool CipherUsable(const StreamCipher& cipher) {
    if (cipher.key.empty() && cipher.iv.empty()) return true;
    LOGD("key:%s, iv:%s", cipher.key.c_str(), cipher.iv.c_str());
    return RelayService::CipherAcceptable(cipher.iv, cipher.key);
}

bool ParsePushUrl(const std::string& text, UrlParse* url) {
    const DeviceDispatch* device = DeviceDispatch::GetInstance();
    return url->Parse(text, device->GetProductKey(), device->GetDeviceName(), device->GetDeviceSecret()) == 0;
}

// The "seek" query parameter in seconds: 0 when absent or not a number, clamped to the parameter's range.
uint32_t SeekSeconds(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long seconds = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || seconds <= 0) return 0;
    return seconds > static_cast<long long>(UINT32_MAX) || errno == ERANGE ? UINT32_MAX
                                                                              : static_cast<uint32_t>(seconds);
}

std::optional<Refusal> CommandRefusal(PayloadStatus status, const std::string& value, const StreamCipher& cipher,
                                      const std::string& push_url, UrlParse* url) {
    if (std::optional<Refusal> refused = PayloadRefusal(status, value)) return refused;
    if (!CipherUsable(cipher)) return kCipherRefused;
    if (!ParsePushUrl(push_url, url)) return Refusal{DropReason::kBadUrl, "parse url error"};
    return std::nullopt;
}

// A command's whole payload, cipher and push URL. A refusal logs its own error line and a warning that names
// the command, both paced, so a flood of bad commands leaves a bounded trail.
bool CommandUsable(const std::string& key, const std::string& value, const std::string& id, PayloadStatus status,
                   const StreamCipher& cipher, const std::string& push_url, UrlParse* url) {
    const std::optional<Refusal> refused = CommandRefusal(status, value, cipher, push_url, url);
    if (refused) MessageService::GetInstance()->DropService(key, id, refused->reason, refused->error);
    return !refused;
}

ov_stream_param_s ZeroedParam() {
    ov_stream_param_s param;
    std::memset(&param, 0, sizeof param);
    return param;
}

void LogDone(const std::string& key, const std::string& value, const std::string& id) {
    LOGI("key:%s value:%s id:%s ", key.c_str(), value.c_str(), id.c_str());
}

}  // namespace

StreamCommands::StreamCommands(StreamManager& registry, VodUnits& vod_units, RelayServiceHandler& relay_handler)
    : registry_(registry), vod_units_(vod_units), relay_handler_(relay_handler) {}

void StreamCommands::SetVodSupport(unsigned vod_support) {
    if (vod_support < kVodSupportMin) vod_support = kVodSupportMin;
    if (vod_support > kVodSupportMax) vod_support = kVodSupportMax;
    vod_support_ = vod_support;
}

void StreamCommands::SetVodMode(VodMode mode) { vod_mode_ = mode; }

void StreamCommands::Run(const std::string& key, const std::string& value, const std::string& id) {
    using Handler = int (StreamCommands::*)(const std::string&, const std::string&, const std::string&);
    static const struct {
        const char* name;
        Handler handler;
    } kHandlers[] = {
        {"StartPushStreaming", &StreamCommands::onStartPushStream},
        {"StopPushStreaming", &StreamCommands::onStopPushStream},
        {"StartVod", &StreamCommands::onStartVod},
        {"StartVodByTime", &StreamCommands::onStartVodByTime},
        {"StopVod", &StreamCommands::onStopVod},
    };
    for (const auto& entry : kHandlers) {
        if (key == entry.name) {
            (this->*entry.handler)(key, value, id);
            return;
        }
    }
}

std::shared_ptr<RelayService> StreamCommands::newRelay() { return std::make_shared<RelayService>(&relay_handler_); }

int StreamCommands::onStartPushStream(const std::string& key, const std::string& value, const std::string& id) {
    LOGD("%s: %s", key.c_str(), value.c_str());
    PushCommand command;
    UrlParse url;
    if (!CommandUsable(key, value, id, ParsePushCommand(value, &command), command.cipher, command.push_url, &url)) {
        return -1;
    }
    const SessionKind& kind = url.GetQuery("pre") == "1" ? kPreEventPush : kLivePush;
    const std::string signed_url = url.CalculateRtmpLiveUrl();
    const StreamManagerProperty query(kind.service, command.stream_type, nullptr, false);
    int service_id = 0;
    int result = 0;
    if (registry_.Query(query, STREAM_SERVICE_CONDITION_STREAM_TYPE, service_id) != 0) {
        result = startNewPush(command, kind, signed_url);
    } else {
        std::shared_ptr<StreamManagerProperty> record = registry_.PopKnown(service_id);
        if (record == nullptr) return -1;
        if (record->relay() != nullptr) {
            LOGW("Relay service is already exist, do nothing");
            return 0;
        }
        result = attachRelayToRtcSession(service_id, command, kind, signed_url);
    }
    if (result == 0) LogDone(key, value, id);
    return result;
}

int StreamCommands::startNewPush(const PushCommand& command, const SessionKind& kind, const std::string& url) {
    std::shared_ptr<RelayService> relay = newRelay();
    int service_id = 0;
    if (registry_.Bind(StreamManagerProperty(kind.service, command.stream_type, relay, false), service_id) != 0) {
        return -1;
    }
    if (relay->StartService(service_id, kind.relay, url, command.cipher.iv, command.cipher.key,
                            kind.drop_old_frames) != 0) {
        LOGE("Start new service failed");
        registry_.Unbind(service_id);
        return -1;
    }
    ov_stream_param_s param = ZeroedParam();
    param.pre_time = command.pre_time;
    DeviceDispatch::GetInstance()->StartPushStreamingAsync(service_id, kind.device, &param);
    return 0;
}

// The peer-to-peer viewers already have the device streaming under this id: the relay joins them.
int StreamCommands::attachRelayToRtcSession(int service_id, const PushCommand& command, const SessionKind& kind,
                                            const std::string& url) {
    std::shared_ptr<RelayService> relay = newRelay();
    StreamManagerProperty attach;
    attach.set_relay(relay);
    if (registry_.Update(attach, STREAM_SERVICE_CONDITION_RELAY_SERVICE, service_id) != 0) return -1;
    if (relay->StartService(service_id, kind.relay, url, command.cipher.iv, command.cipher.key,
                            kind.drop_old_frames) != 0) {
        LOGE("Start new service failed");
        registry_.Update(StreamManagerProperty(), STREAM_SERVICE_CONDITION_RELAY_SERVICE, service_id);
        return -1;
    }
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id, OV_LIVE_REQUEST_I_FRAME, 0.0);
    return 0;
}

int StreamCommands::onStopPushStream(const std::string& key, const std::string& value, const std::string&) {
    // A push ends with its relay connection; the command itself changes nothing.
    LOGD("%s: %s", key.c_str(), value.c_str());
    return 0;
}

int StreamCommands::onStopVod(const std::string& key, const std::string& value, const std::string&) {
    LOGD("%s: %s", key.c_str(), value.c_str());
    return 0;
}

int StreamCommands::onStartVod(const std::string& key, const std::string& value, const std::string& id) {
    LOGD("%s: %s", key.c_str(), value.c_str());
    ov_stream_param_s param = ZeroedParam();
    VodCommand command;
    UrlParse url;
    // The file name is checked with the rest: a name the device cannot open must not evict a playback.
    if (!CommandUsable(key, value, id, ParseVodCommand(value, sizeof param.file_name, &command), command.cipher,
                       command.push_url, &url)) {
        return -1;
    }
    const std::string signed_url = url.CalculateRtmpVodUrl();
    LOGD("vod url:%s", signed_url.c_str());
    std::shared_ptr<RelayService> relay;
    int service_id = 0;
    if (admitStorageRecord() != 0 || bindStorageRecord(&relay, &service_id) != 0 ||
        startStorageRecord(*relay, service_id, command.cipher, signed_url) != 0) {
        return -1;
    }
    std::memcpy(param.file_name, command.file_name.data(), command.file_name.size());
    DeviceDispatch::GetInstance()->StartPushStreamingAsync(service_id, OV_STREAM_CMD_STORAGE_RECORD_BY_FILE, &param);
    LogDone(key, value, id);
    return 0;
}

int StreamCommands::onStartVodByTime(const std::string& key, const std::string& value, const std::string& id) {
    LOGD("%s: %s", key.c_str(), value.c_str());
    VodByTimeCommand command;
    UrlParse url;
    if (!CommandUsable(key, value, id, ParseVodByTimeCommand(value, &command), command.cipher, command.push_url,
                       &url)) {
        return -1;
    }
    const bool by_file = vod_mode_ == VOD_MODE_UTC_TO_NAME;
    if (by_file && !vod_units_.Available()) {
        // Recordings stored as files need the playback unit to map the range onto them.
        LOGE("Playback unit is not available yet, playback by time of recording files refused");
        return -1;
    }
    const uint32_t seek = SeekSeconds(url.GetQuery("seek"));
    const std::string signed_url = url.CalculateRtmpVodUrl();
    LOGD("vod url:%s", signed_url.c_str());
    std::shared_ptr<RelayService> relay;
    int service_id = 0;
    if (admitStorageRecord() != 0 || bindStorageRecord(&relay, &service_id) != 0) return -1;
    // The unit exists before the relay can report that the server plays.
    if (by_file && startVodUnit(service_id, command, seek) != 0) return -1;
    if (startStorageRecord(*relay, service_id, command.cipher, signed_url) != 0) {
        vod_units_.Remove(service_id);
        return -1;
    }
    if (by_file) {
        LogDone(key, value, id);  // the unit starts the device file by file once the server plays
        return 0;
    }
    ov_stream_param_s param = ZeroedParam();
    param.start_time = command.begin_time;
    param.stop_time = command.end_time;
    param.seek_time = seek;
    DeviceDispatch::GetInstance()->StartPushStreamingAsync(service_id, OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME,
                                                           &param);
    LogDone(key, value, id);
    return 0;
}

// A new playback always wins: at the limit the oldest one is stopped first.
int StreamCommands::admitStorageRecord() {
    const StreamManagerProperty query(STREAM_SERVICE_STORAGE_RECORD, 0, nullptr, false);
    unsigned int running = 0;
    registry_.QueryNum(query, STREAM_SERVICE_CONDITION_SERVICE_TYPE, running);
    if (running < vod_support_) return 0;
    int oldest = 0;
    if (registry_.Query(query, STREAM_SERVICE_CONDITION_SERVICE_TYPE, oldest) != 0) {
        LOGE("Query storage record id failed");
        return -1;
    }
    DeviceDispatch::GetInstance()->StopPushStreamingAsync(oldest);
    vod_units_.Remove(oldest);
    registry_.Unbind(oldest);
    return 0;
}

int StreamCommands::bindStorageRecord(std::shared_ptr<RelayService>* relay, int* service_id) {
    *relay = newRelay();
    return registry_.Bind(StreamManagerProperty(STREAM_SERVICE_STORAGE_RECORD, 0, *relay, false), *service_id);
}

int StreamCommands::startStorageRecord(RelayService& relay, int service_id, const StreamCipher& cipher,
                                       const std::string& url) {
    if (relay.StartService(service_id, RELAY_SERVICE_VOD, url, cipher.iv, cipher.key, true) != 0) {
        LOGE("Start new service failed");
        registry_.Unbind(service_id);
        return -1;
    }
    return 0;
}

int StreamCommands::startVodUnit(int service_id, const VodByTimeCommand& command, uint32_t seek) {
    if (vod_units_.Create(service_id, command.begin_time, command.end_time, seek)) return 0;
    LOGE("CreateFileIndex failed");
    registry_.Unbind(service_id);
    return -1;
}
