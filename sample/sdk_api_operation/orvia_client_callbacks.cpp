/*
 * Holds the callbacks the camera SDK calls, each answered by driving the simulated camera. The
 * service ids of the open live stream, playback and intercom are kept in atomics, with -1 meaning
 * none. Start callbacks record an id and stop callbacks clear it, so the sinks can tell which
 * session a service belongs to. g_vod_mod chooses which playback control later commands go to, and
 * orvia_client_init sets it from the config. FillCallbacks must run on the config before ov_init.
 */
#include "orvia_client_callbacks.h"

#include <cstdio>
#include <initializer_list>

#include "dummy_ipc.h"
#include "orvia_client_state.h"

namespace orvia_client {

// Written by the start and stop callbacks on the SDK's side and read wherever the service ids are
// checked, which is why these are atomics.
std::atomic<int> g_live_service_id{-1};
std::atomic<int> g_vod_service_id{-1};
std::atomic<int> g_voice_intercom_service_id{-1};
// This start value is overwritten by orvia_client_init with the configured mode.
std::atomic<int> g_vod_mod{OV_STREAM_CMD_STORAGE_RECORD_BY_FILE};

namespace {

constexpr uint32_t kBitrateKbps = 1000;
constexpr uint32_t kMsPerSecond = 1000;
// The size of the day array handed to the month query's completion.
constexpr int kDaysInMonth = 31;
// Day numbers count from 1 and are turned into array indices below.
constexpr int kRecordedDays[] = {1, 11, 28};

// Every field except service_id starts at zero.
DummyIpcMediaParam RequestFor(int service_id) {
    DummyIpcMediaParam param{};
    param.service_id = service_id;
    return param;
}

// Index 0 is the by-file control and index 1 is the time-line control; ControlPlayback relies on
// this order.
int (*const kVodControl[])(DummyIpcMediaCmd, const DummyIpcMediaParam*) = {dummy_ipc_vod_by_file, dummy_ipc_vod_by_utc};

// The playback control of the configured mode: by file, or along the time line.
int ControlPlayback(DummyIpcMediaCmd cmd, const DummyIpcMediaParam& param) {
    // Any mode other than BY_FILE, not only UTC, goes to the time-line control.
    return kVodControl[g_vod_mod == OV_STREAM_CMD_STORAGE_RECORD_BY_FILE ? 0 : 1](cmd, &param);
}

void StartFilePlayback(int service_id, const ov_stream_param_s& stream) {
    DummyIpcMediaParam param = RequestFor(service_id);
    std::snprintf(param.source_file, sizeof(param.source_file), "%s", stream.file_name);
    // Seconds become milliseconds; timestamp_base 5 gives 5000.
    param.base_time_ms = static_cast<uint32_t>(stream.timestamp_base) * kMsPerSecond;
    param.seek_timestamp_ms = static_cast<uint32_t>(stream.timestamp_offset) * kMsPerSecond;
    // Pauses, starts and then seeks, in this order, so playback begins at the requested offset.
    for (DummyIpcMediaCmd cmd : {DUMMY_IPC_MEDIA_PAUSE, DUMMY_IPC_MEDIA_START, DUMMY_IPC_MEDIA_SEEK}) {
        dummy_ipc_vod_by_file(cmd, &param);
    }
    g_vod_service_id = service_id;
}

void StartTimePlayback(int service_id, const ov_stream_param_s& stream) {
    DummyIpcMediaParam param = RequestFor(service_id);
    // seek_time is in seconds; 1700 gives 1700000 ms.
    param.seek_timestamp_ms = stream.seek_time * kMsPerSecond;
    dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_SEEK, &param);
    g_vod_service_id = service_id;
}

void AnnounceStream(int service_id, ov_stream_type_e type, const ov_stream_param_s& stream) {
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    if (type == OV_STREAM_CMD_LIVE) {
        dummy_ipc_get_live_media_param(&video, &audio, &duration);
    } else {
        dummy_ipc_vod_get_media_param(&video, &audio, &duration);
    }
    // For time-line playback the duration is the requested window, not the media's own length:
    // start 0 and stop 600 send 600.
    if (type == OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME) duration = stream.stop_time - stream.start_time;
    ov_stream_send_config(service_id, kBitrateKbps, duration, &video, &audio);
}

int StartPushStreaming(int service_id, ov_stream_type_e type, const ov_stream_param_s* param) {
    // A null param is treated as an all-zero one.
    const ov_stream_param_s stream = param != nullptr ? *param : ov_stream_param_s{};
    std::printf("startPushStreamingCallback:%d %d %d\n", service_id, static_cast<int>(type), stream.pre_time);
    switch (type) {
        case OV_STREAM_CMD_LIVE: {
            const DummyIpcMediaParam request = RequestFor(service_id);
            dummy_ipc_live(DUMMY_IPC_MEDIA_START, &request);
            g_live_service_id = service_id;
            break;
        }
        case OV_STREAM_CMD_STORAGE_RECORD_BY_FILE: StartFilePlayback(service_id, stream); break;
        case OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME: StartTimePlayback(service_id, stream); break;
        // Unsupported types return -1 before any stream config is sent.
        default: std::puts("Stream type is not support"); return -1;
    }
    // The stream config is sent only after the camera has started.
    AnnounceStream(service_id, type, stream);
    return 0;
}

int StopPushStreaming(int service_id) {
    std::printf("stopPushStreamingCallback:%d\n", service_id);
    const DummyIpcMediaParam request = RequestFor(service_id);
    int expected = service_id;
    // The id is cleared only if it matches, so a stop for another service leaves it alone. Live is
    // checked first.
    if (g_live_service_id.compare_exchange_strong(expected, -1)) {
        dummy_ipc_live(DUMMY_IPC_MEDIA_STOP, &request);
        return 0;
    }
    expected = service_id;
    // A playback stop always goes to the by-file control, whatever g_vod_mod says.
    if (g_vod_service_id.compare_exchange_strong(expected, -1)) dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_STOP, &request);
    // An id that matches neither stream still returns 0.
    return 0;
}

void RequestKeyFrame(int service_id) {
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    dummy_ipc_get_live_media_param(&video, &audio, &duration);
    // The stream config is sent again before the key frame is requested.
    ov_stream_send_config(service_id, kBitrateKbps, duration, &video, &audio);
    const DummyIpcMediaParam request = RequestFor(service_id);
    dummy_ipc_live(DUMMY_IPC_MEDIA_REQUEST_I_FRAME, &request);
}

int OnPushStreamingCmd(int service_id, ov_on_push_streaming_cmd_type_e cmd,
                       const ov_on_push_streaming_cmd_param_s* param) {
    std::printf("on_push_streaming_cmd_cb service_id:%d, cmd:%d\n", service_id, static_cast<int>(cmd));
    const ov_on_push_streaming_cmd_param_s values = param != nullptr ? *param : ov_on_push_streaming_cmd_param_s{};
    DummyIpcMediaParam request = RequestFor(service_id);
    switch (cmd) {
        case OV_LIVE_REQUEST_I_FRAME: RequestKeyFrame(service_id); break;
        case OV_STORAGE_RECORD_SEEK:
            // The seek timestamp is passed on as it is, with no change from seconds to
            // milliseconds as at start.
            request.seek_timestamp_ms = values.seek.timestamp;
            ControlPlayback(DUMMY_IPC_MEDIA_SEEK, request);
            break;
        case OV_STORAGE_RECORD_PAUSE: ControlPlayback(DUMMY_IPC_MEDIA_PAUSE, request); break;
        case OV_STORAGE_RECORD_UNPAUSE:
        // START is handled the same way as UNPAUSE: playback resumes.
        case OV_STORAGE_RECORD_START: ControlPlayback(DUMMY_IPC_MEDIA_UNPAUSE, request); break;
        case OV_STORAGE_RECORD_SET_PARAM:
            std::printf("on_push_streaming_cmd_cb set param: %u %u\n", values.set_param.key_only,
                        values.set_param.speed);
            request.key_only = values.set_param.key_only;
            request.speed = values.set_param.speed;
            // Speed and key-frame settings always go to the time-line control, not through
            // ControlPlayback.
            dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_SET_PARAM, &request);
            break;
        default: break;
    }
    return 0;
}

int StartVoiceIntercom(int service_id) {
    std::printf("service_id:%d\n", service_id);
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    dummy_ipc_get_live_media_param(&video, &audio, &duration);
    std::printf("start voice intercom, service id=%d, meta data: %d, %d, %d\n", service_id,
                static_cast<int>(audio.channel), static_cast<int>(audio.sample_bits),
                static_cast<int>(audio.sample_rate));
    // The intercom id is recorded only if the SDK accepts the service, so the audio handler
    // forwards frames only then.
    if (ov_voice_intercom_start_service(service_id, &audio) < 0) return -1;
    g_voice_intercom_service_id = service_id;
    return 0;
}

int StopVoiceIntercom(int service_id) {
    std::printf("stop voice intercom, service_id=%d\n", service_id);
    ov_voice_intercom_stop_service(service_id);
    // The id is cleared whatever the stop call did, so the audio handler stops forwarding at once.
    g_voice_intercom_service_id = -1;
    return 0;
}

int VoiceIntercomReceiveMetadata(int service_id, const ov_audio_param_s*) {
    std::printf("voice intercom receive metadata, service_id:%d\n", service_id);
    return 0;
}

void VoiceIntercomReceiveData(const char*, uint32_t size) {
    std::printf("voice intercom receive voice data, size:%d\n", static_cast<int>(size));
}

void QueryStorageRecord(uint32_t start_time, uint32_t stop_time, int num, ov_storage_record_type_e type, const char* id,
                        ov_query_storage_record_response_cb on_complete) {
    std::printf("start_time:%d stop_time:%d num:%d type:%d\n", static_cast<int>(start_time),
                static_cast<int>(stop_time), num, static_cast<int>(type));
    dummy_ipc_report_vod_list(start_time, stop_time, num, id, on_complete);
}

void QueryStorageRecordByMonth(const char* month, const char* id,
                               ov_query_storage_record_by_month_response_cb on_complete) {
    std::printf("Month:%s \n", month != nullptr ? month : "");
    int days[kDaysInMonth] = {0};
    // Marks days 1, 11 and 28 as recorded, at indices 0, 10 and 27.
    for (int day : kRecordedDays) days[day - 1] = 1;
    // days is a local array, so it lives only for the length of this call.
    if (on_complete != nullptr) on_complete(id, days);
}

int TriggerPicCapture(const char* trigger_id) {
    std::printf("trigger_id:%s\n", trigger_id != nullptr ? trigger_id : "");
    dummy_ipc_capture(trigger_id);
    return 0;
}

int TriggerRecord(int, int, int) {
    std::puts("");
    return 0;
}

int CloudEvent(ov_cloud_event_type_e type, const ov_cloud_event_param_s*) {
    std::printf("cloud_event_cb: %d", static_cast<int>(type));
    return 0;
}

}  // namespace

// Sets every callback field and overwrites whatever the config held before.
void FillCallbacks(ov_config_s* config) {
    config->start_push_streaming_cb = StartPushStreaming;
    config->stop_push_streaming_cb = StopPushStreaming;
    config->on_push_streaming_cmd_cb = OnPushStreamingCmd;
    config->start_voice_intercom_cb = StartVoiceIntercom;
    config->stop_voice_intercom_cb = StopVoiceIntercom;
    config->voice_intercom_receive_metadata_cb = VoiceIntercomReceiveMetadata;
    config->voice_intercom_receive_data_cb = VoiceIntercomReceiveData;
    config->query_storage_record_cb = QueryStorageRecord;
    config->query_storage_record_by_month_cb = QueryStorageRecordByMonth;
    config->trigger_pic_capture_cb = TriggerPicCapture;
    config->trigger_record_cb = TriggerRecord;
    config->cloud_event_cb = CloudEvent;
}

}  // namespace orvia_client
