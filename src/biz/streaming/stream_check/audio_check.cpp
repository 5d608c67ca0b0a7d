/*
 * Logs an error for each audio frame that arrives while key-frame-only mode is set.
 */
#include "biz/streaming/stream_check/audio_check.h"

#include "utils/logger.h"

void AudioCheck::CheckKeyOnly() const {
    if (key_only_) LOGE("Key mode, should not push audio frame");
}
