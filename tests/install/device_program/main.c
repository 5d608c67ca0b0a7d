/* A device program built against the installed SDK, and the smallest camera that uses both SDKs
 * (tools/size_report.sh measures it): it starts the camera SDK with its callbacks, checks that a frame
 * without a stream is refused, opens the cloud device with the cloud's messages routed to the camera SDK,
 * and stops both again. Nothing leaves the machine: only with --connect does it connect to the cloud,
 * which no test asks for. */
#include <stdio.h>
#include <string.h>

#include "orvia_ipc.h"
#include "tessera_api.h"

/* The stream and intercom callbacks are stubs that report success without acting, so every
   callback slot in the config is filled. */
static int start_push(int service_id, ov_stream_type_e type, const ov_stream_param_s* param) {
    (void)service_id, (void)type, (void)param;
    return 0;
}
/* by_id serves as the stop-push, start-intercom and stop-intercom callback, since all three take
   only a service id. */
static int by_id(int service_id) {
    (void)service_id;
    return 0;
}
static int push_cmd(int service_id, ov_on_push_streaming_cmd_type_e cmd, const ov_on_push_streaming_cmd_param_s* param) {
    (void)service_id, (void)cmd, (void)param;
    return 0;
}
static int audio_meta(int service_id, const ov_audio_param_s* audio) {
    (void)service_id, (void)audio;
    return 0;
}
static void audio_data(const char* buffer, uint32_t size) { (void)buffer, (void)size; }
/* cb is never called, so a storage query gets no answer. */
static void query(uint32_t start, uint32_t stop, int num, ov_storage_record_type_e type, const char* id,
                  ov_query_storage_record_response_cb cb) {
    (void)start, (void)stop, (void)num, (void)type, (void)id, (void)cb;
}
static void query_month(const char* month, const char* id, ov_query_storage_record_by_month_response_cb cb) {
    (void)month, (void)id, (void)cb;
}
static int picture(const char* trigger_id) {
    (void)trigger_id;
    return 0;
}
static int record(int type, int duration, int pre_duration) {
    (void)type, (void)duration, (void)pre_duration;
    return 0;
}

/* Packs the cloud's service request into an adapter property, filled by position, and hands it to
   the camera SDK as a TSL service. response and response_len are left untouched, and any negative
   adapter result becomes -1, otherwise 0. */
static int hand_service(const int devid, const char* id, const int id_len, const char* serviceid,
                        const int serviceid_len, const char* request, const int request_len, char** response,
                        int* response_len) {
    ov_tessera_adapter_property_s property = {devid, id, id_len, serviceid, serviceid_len, request, request_len};
    (void)response, (void)response_len;
    return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, &property) < 0 ? -1 : 0;
}
/* The same route for cloud messages, with no id (NULL, 0) and the payload in the request slots. */
static int hand_message(const int devid, const char* serviceid, const int serviceid_len, const char* payload,
                        const int payload_len) {
    ov_tessera_adapter_property_s property = {devid, NULL, 0, serviceid, serviceid_len, payload, payload_len};
    return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_ORVIA, &property) < 0 ? -1 : 0;
}
/* Unlike the two handlers above, the adapter's result is returned unchanged. */
static int connected(void) { return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, NULL); }

/* The cloud device; with connect, the receive loop for ever. */
static int run_cloud(int connect) {
    zenq_tessera_dev_meta_info_t meta;
    /* Zeroing first keeps the copied strings terminated and every field not set here zero. */
    memset(&meta, 0, sizeof meta);
    strcpy(meta.product_key, "a1InstallChk");
    strcpy(meta.device_name, "camera01");
    strcpy(meta.device_secret, "0123456789abcdef");
    /* The handlers are registered before the device is opened, so they are in place before any
       connect can deliver a message. */
    zenq_register_for_ITE_CONNECT_SUCC(connected);
    zenq_register_for_ITE_SERVICE_REQUST(hand_service);
    zenq_register_for_ITE_ORVIA(hand_message);
    int devid = IOT_Tessera_Open(ZENQ_TESSERA_DEV_TYPE_MASTER, &meta);
    /* A failed open returns -1 without a close. */
    if (devid < 0) return -1;
    /* A successful connect enters an endless yield loop, so run_cloud never returns and main's
       checks never run. A failed connect falls through to the close. */
    if (connect && IOT_Tessera_Connect(devid) == 0) {
        for (;;) IOT_Tessera_Yield(200);
    }
    return IOT_Tessera_Close(devid);
}

int main(int argc, char** argv) {
    ov_config_s config;
    /* Zeroing leaves every config field not set below as zero or null. */
    memset(&config, 0, sizeof config);
    strcpy(config.product_key, "a1InstallChk");
    strcpy(config.device_name, "camera01");
    strcpy(config.device_secret, "0123456789abcdef");
    config.log_level = OV_LOG_INFO;
    config.log_dest = OV_LOG_DESTINATION_STDOUT;
    config.storage_record_mode = OV_STREAM_CMD_STORAGE_RECORD_BY_FILE;
    config.storage_record_source_num = 1;
    config.start_push_streaming_cb = start_push;
    config.stop_push_streaming_cb = by_id;
    config.on_push_streaming_cmd_cb = push_cmd;
    config.start_voice_intercom_cb = by_id;
    config.stop_voice_intercom_cb = by_id;
    config.voice_intercom_receive_metadata_cb = audio_meta;
    config.voice_intercom_receive_data_cb = audio_data;
    config.query_storage_record_cb = query;
    config.query_storage_record_by_month_cb = query_month;
    config.trigger_pic_capture_cb = picture;
    config.trigger_record_cb = record;

    if (ov_init(&config) != 0) {
        fprintf(stderr, "ov_init failed\n");
        return 1;
    }
    unsigned char frame[] = {0, 0, 1, 0x65, 0x88};
    /* Service id 999 has no started stream, so refused is 1 only if the send returns -1. The frame
       bytes themselves play no part. */
    int refused = ov_stream_send_video(999, OV_VIDEO_FORMAT_H264, frame, sizeof frame, 1, 0) == -1;
    /* The argc check keeps argv[1] valid; only an exact "--connect" asks for a connection. */
    int cloud = run_cloud(argc > 1 && strcmp(argv[1], "--connect") == 0);
    /* ov_destroy comes first in the || chain, so it always runs, even when the refusal check or
       the cloud step failed. */
    if (ov_destroy() != 0 || !refused || cloud != 0) {
        fprintf(stderr, "the SDK did not behave\n");
        return 1;
    }
    printf("device program ran against the installed SDK\n");
    return 0;
}
