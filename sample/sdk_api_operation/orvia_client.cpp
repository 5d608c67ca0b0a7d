// The camera SDK's configuration and the camera's sinks; the device callbacks are in orvia_client_callbacks.
#include "orvia_client.h"

#include <cstdio>
#include <cstring>

#include "orvia_client_callbacks.h"
#include "orvia_client_state.h"

// Read on every audio frame by orvia_client_audio_handler; the header exports it for callers to
// set.
int g_voice_intercom_upstream_disable = 0;

namespace {

constexpr uint32_t kLiveP2pNum = 4;
constexpr uint32_t kStorageRecordSourceNum = 1;
constexpr size_t kControlLineMax = 127;

// Guards against a second ov_init or an ov_destroy without init. It is a plain int with no
// locking.
int g_init = 0;
// Read only when MakeConfig builds the configuration, so a mode set after orvia_client_init has no
// effect.
ov_stream_type_e g_storage_record_mode = OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME;

ov_config_s MakeConfig(const char* product_key, const char* device_name, const char* device_secret,
                       ov_log_level_e log_level) {
    ov_config_s config;
    // The whole struct is zeroed first, so any field not set below, callbacks included, starts at
    // zero.
    std::memset(&config, 0, sizeof(config));
    // snprintf cuts each text to its field's size and always terminates it.
    std::snprintf(config.product_key, sizeof(config.product_key), "%s", product_key);
    std::snprintf(config.device_name, sizeof(config.device_name), "%s", device_name);
    std::snprintf(config.device_secret, sizeof(config.device_secret), "%s", device_secret);
    config.log_level = log_level;
    config.log_dest = OV_LOG_DESTINATION_STDOUT;
    config.storage_record_mode = g_storage_record_mode;
    config.live_p2p_num = kLiveP2pNum;
    config.storage_record_source_num = kStorageRecordSourceNum;
    // These two are only the starting values; orvia_client_control_test can change them while
    // running.
    config.stream_auto_check = 1;
    config.stream_auto_save = 0;
    // The callbacks are filled in last, so the config passed to ov_init is complete.
    orvia_client::FillCallbacks(&config);
    return config;
}

}  // namespace

extern "C" {

void orvia_client_set_storage_record_mode(ov_stream_type_e mode) { g_storage_record_mode = mode; }

int orvia_client_init(const char* product_key, const char* device_name, const char* device_secret,
                      ov_log_level_e log_level) {
    std::puts("before init orvia");
    // A repeated init returns success without looking at its arguments.
    if (g_init) {
        std::puts("orvia_demo_init already init");
        return 0;
    }
    if (product_key == nullptr || device_name == nullptr || device_secret == nullptr) {
        std::puts("orvia_demo_init failed");
        return -1;
    }
    const ov_config_s config = MakeConfig(product_key, device_name, device_secret, log_level);
    const int result = ov_init(&config);
    if (result != 0) {
        std::printf("ov_init failed, result = %d\n", result);
        return -1;
    }
    g_init = 1;
    std::puts("after init orvia");
    // Copies the mode into g_vod_mod, so playback commands go to the same control the SDK was
    // configured with.
    orvia_client::g_vod_mod = config.storage_record_mode;
    return 0;
}

void orvia_client_destroy(void) {
    std::puts("before destroy orvia");
    if (!g_init) {
        std::puts("orvia_demo_destroy is not init");
        return;
    }
    // g_init is cleared only after ov_destroy returns, so a later orvia_client_init can set the
    // SDK up again.
    ov_destroy();
    g_init = 0;
    std::puts("after destroy orvia");
}

void orvia_client_video_handler(int service_id, ov_video_format_e format, unsigned char* buffer,
                                unsigned int buffer_size, unsigned int present_time, int nal_type) {
    // The SDK call takes nal_type before present_time, the other way round from this handler's
    // parameters.
    ov_stream_send_video(service_id, format, buffer, buffer_size, nal_type, present_time);
}

void orvia_client_audio_handler(int service_id, ov_audio_format_e format, unsigned char* buffer,
                                unsigned int buffer_size, unsigned int present_time) {
    ov_stream_send_audio(service_id, format, buffer, buffer_size, present_time);
    // Every frame goes to the stream. It also goes to the intercom, but only while a session is
    // open and upstream is not disabled.
    const int intercom = orvia_client::g_voice_intercom_service_id;
    if (intercom == -1 || g_voice_intercom_upstream_disable != 0) return;
    std::printf("voice intercom send data, size:%d\n", static_cast<int>(buffer_size));
    ov_voice_intercom_send_audio(intercom, reinterpret_cast<const char*>(buffer), static_cast<int>(buffer_size),
                                 present_time);
}

void orvia_client_picture_handler(unsigned char* buffer, unsigned int buffer_size, ov_event_type_e type,
                                  const char* id) {
    // The picture and its trigger id are passed on to the SDK as they are.
    ov_post_alarm_image(reinterpret_cast<const char*>(buffer), static_cast<int>(buffer_size), type, id);
}

void orvia_client_file_end_handler(int service_id, const char* source_file) {
    std::printf("file end, service_id:%d file:%s\n", service_id, source_file);
    // Tells the SDK the recording has ended, so it can go on to the next one.
    ov_post_file_close(service_id, source_file);
}

void orvia_client_control_test(void) {
    char line[kControlLineMax + 1] = {0};
    // Reads at most 127 characters. A line with no input or an error does nothing.
    if (std::fgets(line, sizeof(line), stdin) == nullptr) return;
    char key[kControlLineMax + 1] = {0};
    char value[kControlLineMax + 1] = {0};
    // Both words are needed, and each is cut at 127 characters. A line with one word is ignored.
    if (std::sscanf(line, "%127s %127s", key, value) != 2) return;
    // Only the first character counts: "-l 3" gives 3, and "-l 12" gives 1.
    const int n = value[0] - '0';
    if (std::strcmp(key, "-l") == 0) {
        ov_control(OV_CONTROL_LOG_LEVEL, n);
    } else if (std::strcmp(key, "-c") == 0) {
        ov_control(OV_CONTROL_STREAM_AUTO_CHECK, n);
    } else if (std::strcmp(key, "-s") == 0) {
        // Stream saving also gets /tmp/ as its directory; unknown keys fall through and do
        // nothing.
        ov_control(OV_CONTROL_STREAM_AUTO_SAVE, n, "/tmp/");
    }
}

}  // extern "C"
