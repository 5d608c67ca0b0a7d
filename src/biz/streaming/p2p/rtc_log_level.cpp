/*
 * Translates log levels between the SDK and the WebRTC stack; any level without its own case maps
 * to the info level in either direction.
 */
#include "biz/streaming/p2p/rtc_log_level.h"

#include "utils/logger.h"

RTC_LOG_LEVEL RtcLogLevelFor(ov_log_level_e level) {
    switch (level) {
        case OV_LOG_ERROR: return RTC_LS_ERROR;
        case OV_LOG_WARN: return RTC_LS_WARNING;
        case OV_LOG_VERBOSE: return RTC_LS_SENSITIVE;
        default: return RTC_LS_INFO;
    }
}

int SdkLogLevelFor(int severity) {
    switch (severity) {
        case RTC_LS_WARNING: return LEVEL_WARN;
        case RTC_LS_ERROR: return LEVEL_ERROR;
        default: return LEVEL_INFO;
    }
}
