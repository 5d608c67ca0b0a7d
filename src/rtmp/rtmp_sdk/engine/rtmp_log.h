// The RTMP engine's own log sink; ov_init points it at the SDK sink.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*RTMP_LOGCallback)(int level, const char* file, int line, const char* fmt, ...);

// The current sink and the default printer's level; atomic, as ov_init may change the sink while relays log.
RTMP_LOGCallback RTMP_LogSink(void);
int RTMP_LogLevel(void);

void RTMP_LogDefault(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int RTMP_SetLogLevel(int level);
void RTMP_SetLogCallback(RTMP_LOGCallback log_cb);

#ifdef __cplusplus
}
#endif

// Levels as the SDK logger's: 0 error .. 4 verbose.
#define RTMP_LOG(level, fmt, ...) RTMP_LogSink()((level), __FILE_NAME__, __LINE__, fmt, ##__VA_ARGS__)
#define RTMP_LOGE(fmt, ...) RTMP_LOG(0, fmt, ##__VA_ARGS__)
#define RTMP_LOGW(fmt, ...) RTMP_LOG(1, fmt, ##__VA_ARGS__)
#define RTMP_LOGI(fmt, ...) RTMP_LOG(2, fmt, ##__VA_ARGS__)
#define RTMP_LOGD(fmt, ...) RTMP_LOG(3, fmt, ##__VA_ARGS__)
#define RTMP_LOGV(fmt, ...) RTMP_LOG(4, fmt, ##__VA_ARGS__)
