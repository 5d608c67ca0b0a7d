// The camera SDK's process-wide log sink.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LEVEL_ERROR = 0,
    LEVEL_WARN = 1,
    LEVEL_INFO = 2,
    LEVEL_DEBUG = 3,
    LEVEL_VERBOSE = 4,
    LEVEL_MAX = 5,
} LoggerLevel;

typedef void (*logger_cb)(int level, const char* file, int line, const char* fmt, ...);

// The current sink and the default printer's threshold. Atomic: ov_init and ov_control change them while
// other threads log.
logger_cb logger_sink(void);
int logger_level(void);

void logger_printf(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void logger_set_level(int level);
void logger_set_user_define(logger_cb log_cb);
// True when a record at level reaches sink: a user's sink takes every level, the default printer those up
// to its threshold.
int logger_sink_wants(logger_cb sink, int level);
int logger_wants(int level);

#ifdef __cplusplus
}
#endif

// Every component logs with the base name of its own source file. The arguments are evaluated only for a
// record some sink takes, so text built for a dropped level costs nothing on the frame paths.
#define OV_LOG(level, fmt, ...)                                                              \
    do {                                                                                     \
        const logger_cb ov_log_sink_ = logger_sink();                                        \
        if (logger_sink_wants(ov_log_sink_, (level))) {                                      \
            ov_log_sink_((level), __FILE_NAME__, __LINE__, fmt, ##__VA_ARGS__);              \
        }                                                                                    \
    } while (0)
#define LOGE(fmt, ...) OV_LOG(LEVEL_ERROR, fmt, ##__VA_ARGS__)
#define LOGW(fmt, ...) OV_LOG(LEVEL_WARN, fmt, ##__VA_ARGS__)
#define LOGI(fmt, ...) OV_LOG(LEVEL_INFO, fmt, ##__VA_ARGS__)
#define LOGD(fmt, ...) OV_LOG(LEVEL_DEBUG, fmt, ##__VA_ARGS__)
#define LOGV(fmt, ...) OV_LOG(LEVEL_VERBOSE, fmt, ##__VA_ARGS__)
