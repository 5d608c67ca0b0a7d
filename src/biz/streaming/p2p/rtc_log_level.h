// Log levels between the SDK and the WebRTC stack, in both directions.
#pragma once

#include "orvia_ipc.h"
#include "peer_connection_sdk.h"

RTC_LOG_LEVEL RtcLogLevelFor(ov_log_level_e level);
// The SDK logger level (LEVEL_*) for a stack severity.
int SdkLogLevelFor(int severity);
