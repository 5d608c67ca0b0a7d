#include "biz/streaming/stream_check/timestamp_check.h"

#include "utils/logger.h"

namespace {

const unsigned int kMsPerSecond = 1000;
const unsigned int kIntervalFrames = 2;
// Audio frames come less often than video frames.
const unsigned int kAudioIntervalFactor = 4;

unsigned int Distance(unsigned int a, unsigned int b) { return a > b ? a - b : b - a; }

// Backwards, or further ahead than limit.
bool OutOfStep(unsigned int current, unsigned int last, unsigned int limit) {
    return current < last || current - last > limit;
}

}  // namespace

void TimeStampCheck::SetFps(unsigned int fps) {
    if (fps != 0) video_timestamp_interval_ = kMsPerSecond / fps * kIntervalFrames;
}

void TimeStampCheck::SetKeyFrameInterval(unsigned int key_interval_ms) {
    if (key_interval_ms > kTimestampKeyIntervalDefault) video_timestamp_key_interval_ = key_interval_ms;
}

void TimeStampCheck::SetSeekTimestamp(unsigned int timestamp_ms) {
    video_timestamp_seek_ = timestamp_ms;
    // Every seek gets its own allowance of frames before its key frame.
    video_seek_count_ = 0;
    video_seek_set_ = true;
    audio_seek_set_ = true;
}

void TimeStampCheck::SetSpeed(double speed) {
    // Compared as a double first: truncating a value outside the range would be undefined.
    if (!(speed >= 1 && speed < kSpeedMax + 1)) return;
    speed_ = static_cast<unsigned int>(speed);
    Reset();
}

void TimeStampCheck::Reset() {
    video_timestamp_set_ = false;
    audio_timestamp_set_ = false;
    video_seek_set_ = false;
    audio_seek_set_ = false;
    video_timestamp_last_ = 0;
    audio_timestamp_last_ = 0;
    video_timestamp_seek_ = 0;
    video_seek_count_ = 0;
}

void TimeStampCheck::CheckVideo(bool key_frame, unsigned int timestamp_ms) {
    if (!video_timestamp_set_) {
        video_timestamp_set_ = true;
        video_timestamp_last_ = timestamp_ms;
        return;
    }
    if (video_seek_set_) {
        CheckVideoSeek(key_frame, timestamp_ms);
        return;
    }
    if (OutOfStep(timestamp_ms, video_timestamp_last_, video_timestamp_interval_ * speed_)) {
        LOGE("[Service %d] Video timestamp error, current = %u, last = %u", service_id_, timestamp_ms,
             video_timestamp_last_);
    }
    if (audio_timestamp_set_ && !audio_seek_set_ &&
        Distance(timestamp_ms, audio_timestamp_last_) > kTimestampVideoAudioDeltaMax * speed_) {
        LOGE("[Service %d] Video or audio timestamp error, current video = %u, last audio = %u", service_id_,
             timestamp_ms, audio_timestamp_last_);
    }
    video_timestamp_last_ = timestamp_ms;
}

void TimeStampCheck::CheckVideoSeek(bool key_frame, unsigned int timestamp_ms) {
    ++video_seek_count_;
    video_timestamp_last_ = timestamp_ms;
    if (key_frame) {
        if (Distance(timestamp_ms, video_timestamp_seek_) < video_timestamp_key_interval_ * speed_) {
            LOGD("[Service %d] Seek success, seek timestamp = %u, key frame = %u", service_id_, video_timestamp_seek_,
                 timestamp_ms);
            video_seek_set_ = false;
        }
        return;
    }
    if (video_seek_count_ > kSeekCountMax) {
        LOGE("[Service %d] Video error after seek, seek timestamp = %u, current timestamp = %u", service_id_,
             video_timestamp_seek_, timestamp_ms);
        video_seek_set_ = false;
    }
}

void TimeStampCheck::CheckAudio(unsigned int timestamp_ms) {
    if (!audio_timestamp_set_) {
        audio_timestamp_set_ = true;
        audio_timestamp_last_ = timestamp_ms;
        return;
    }
    if (video_seek_set_) return;
    if (audio_seek_set_) {
        audio_seek_set_ = false;
        audio_timestamp_last_ = timestamp_ms;
        return;
    }
    if (OutOfStep(timestamp_ms, audio_timestamp_last_, kAudioIntervalFactor * video_timestamp_interval_ * speed_)) {
        LOGE("[Service %d] Audio timestamp error, current = %u, last = %u", service_id_, timestamp_ms,
             audio_timestamp_last_);
    }
    if (video_timestamp_set_ && Distance(timestamp_ms, video_timestamp_last_) > kTimestampVideoAudioDeltaMax * speed_) {
        LOGE("[Service %d] Video or audio timestamp error, current audio = %u, last video = %u", service_id_,
             timestamp_ms, video_timestamp_last_);
    }
    audio_timestamp_last_ = timestamp_ms;
}
