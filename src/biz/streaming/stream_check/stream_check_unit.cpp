/*
 * Fans each frame of one service id out to the timestamp, key-only, bitrate and save checks, and
 * hands configuration on to the checks that use it.
 */
#include "biz/streaming/stream_check/stream_check_unit.h"

StreamCheckUnit::StreamCheckUnit(int service_id)
    : video_check_(std::make_unique<VideoCheck>(service_id)),
      audio_check_(std::make_unique<AudioCheck>()),
      timestamp_check_(std::make_unique<TimeStampCheck>(service_id)),
      bitrate_check_(std::make_unique<BitrateCheck>(service_id)),
      stream_save_(std::make_unique<StreamSave>(service_id)) {}

void StreamCheckUnit::SetFrameInfo(const StreamCheckUnitInfo& info) {
    // The info's format field is unused here; only fps and the key interval reach the timestamp
    // check.
    timestamp_check_->SetFps(info.fps);
    timestamp_check_->SetKeyFrameInterval(info.key_interval);
}

void StreamCheckUnit::SetSavePath(const std::string& path) {
    stream_save_->SetPath(path);
    // Once set, saving stays on for this unit, since nothing here clears the flag.
    stream_save_flag_ = true;
}

void StreamCheckUnit::SetSeekTimestamp(unsigned int timestamp_ms) { timestamp_check_->SetSeekTimestamp(timestamp_ms); }

void StreamCheckUnit::SetPlayParam(int only_key_frame, double speed) {
    // Any non-zero only_key_frame turns key-frame-only mode on for both the video and the audio
    // check.
    video_check_->SetKeyOnly(only_key_frame != 0);
    audio_check_->SetKeyOnly(only_key_frame != 0);
    timestamp_check_->SetSpeed(speed);
}

void StreamCheckUnit::CheckVideo(int format, const unsigned char* buffer, unsigned int buffer_len, bool key_frame,
                                 unsigned int timestamp_ms) {
    timestamp_check_->CheckVideo(key_frame, timestamp_ms);
    video_check_->CheckKeyOnly(key_frame);
    // Only key frames have their content inspected. Every frame counts toward the bitrate and,
    // when saving, is appended to the video file.
    if (key_frame) video_check_->CheckKeyFrame(format, buffer, buffer_len);
    bitrate_check_->CheckVideo(buffer_len, key_frame, timestamp_ms);
    if (stream_save_flag_) stream_save_->CheckVideo(buffer, buffer_len);
}

void StreamCheckUnit::CheckAudio(const unsigned char* buffer, unsigned int buffer_len, unsigned int timestamp_ms) {
    // Audio passes the same timestamp and bitrate checks and is saved to its own file.
    timestamp_check_->CheckAudio(timestamp_ms);
    bitrate_check_->CheckAudio(buffer_len, timestamp_ms);
    audio_check_->CheckKeyOnly();
    if (stream_save_flag_) stream_save_->CheckAudio(buffer, buffer_len);
}
