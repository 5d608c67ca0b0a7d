/*
 * The demo's camera SDK client: fills the SDK's configuration, answers every device callback with the
 * simulated camera, and passes the camera's frames and pictures into the SDK.
 */
#ifndef ORVIA_CLIENT_H
#define ORVIA_CLIENT_H

#include "orvia_ipc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero stops camera audio from going upstream into an open intercom session. */
extern int g_voice_intercom_upstream_disable;

/* How the SDK is to play recordings back by time, given before orvia_client_init:
 * OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME (the default) lets the camera play its time line,
 * OV_STREAM_CMD_STORAGE_RECORD_BY_FILE has the SDK start the camera file by file. */
void orvia_client_set_storage_record_mode(ov_stream_type_e mode);

/* 0 or -1. The texts are cut to 20, 32 and 64 characters. */
int orvia_client_init(const char* product_key, const char* device_name, const char* device_secret,
                      ov_log_level_e log_level);
void orvia_client_destroy(void);

/* Sinks of the simulated camera; nal_type is the key-frame flag. */
void orvia_client_video_handler(int service_id, ov_video_format_e format, unsigned char* buffer,
                                unsigned int buffer_size, unsigned int present_time, int nal_type);
void orvia_client_audio_handler(int service_id, ov_audio_format_e format, unsigned char* buffer,
                                unsigned int buffer_size, unsigned int present_time);
void orvia_client_picture_handler(unsigned char* buffer, unsigned int buffer_size, ov_event_type_e type,
                                  const char* id);
/* The camera played a recording to its end: the SDK moves on to the next one. */
void orvia_client_file_end_handler(int service_id, const char* source_file);

/* Reads one line "KEY DIGIT" from standard input and applies it with ov_control: -l log level, -c stream
 * checks, -s stream saving under /tmp/. For manual tests. */
void orvia_client_control_test(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVIA_CLIENT_H */
