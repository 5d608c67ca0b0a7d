// Frames from the device program's thread into the ring buffer, with the key-frame gate and the
// buffer-level pause of recorded playback.
#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/user_interface/device_dispatch.h"
#include "utils/logger.h"

// Refuses frames until a config has created the ring; frames held back by the key-frame gate
// return 0 without being stored.
int RelayService::AddVideoFrame(ov_video_format_e format, const unsigned char* buffer, unsigned int buffer_size,
                                int key_frame, unsigned int present_time) {
    FrameRingBuffer* ring = ring_buffer_.load();
    if (ring == nullptr) {
        LOGE("%s Send config before add video", log_info_.c_str());
        return -1;
    }
    if (buffer == nullptr) {
        LOGE("%s Invalid buffer parameter", log_info_.c_str());
        return -1;
    }
    // exchange stores the new format and returns the old one, so only the first frame of a new
    // codec triggers the gate.
    if (format != video_format_.exchange(format)) {
        // A decoder cannot continue across a codec change: wait for the new stream's key frame.
        KeyFrameStatus status = key_frame_status_.load();
        if (status != KEY_FRAME_STATUS_STRICT && status != KEY_FRAME_STATUS_KEY_ONLY) {
            key_frame_status_ = KEY_FRAME_STATUS_STRICT;
        }
    }
    if (!checkKeyFrame(key_frame)) return 0;
    const MediaSpecialInfo info{MEDIA_SPECIAL_TYPE_VIDEO, present_time, key_frame != 0 ? 1 : 0,
                                static_cast<int>(format), packet_num_++};
    const int result = storeFrame(buffer, buffer_size, info);
    if (result != 0) return result;
    // Checked after the frame is stored, so the frame that reaches the mark is kept and then the
    // local pause is raised.
    if (ring->GetUsePercent() >= kRingBufferHigh) setPause(PAUSE_LOCAL, true);
    return 0;
}

int RelayService::AddAudioFrame(const unsigned char* buffer, unsigned int buffer_size, unsigned int present_time) {
    if (ring_buffer_.load() == nullptr) {
        LOGE("%s Send config before add audio", log_info_.c_str());
        return -1;
    }
    if (buffer == nullptr) {
        LOGE("%s Invalid buffer parameter ", log_info_.c_str());
        return -1;
    }
    // Audio passes as a non-key frame: it is dropped under strict or key-only gating and kept
    // otherwise.
    if (!checkKeyFrame(0)) return 0;
    const MediaSpecialInfo info{MEDIA_SPECIAL_TYPE_AUDIO, present_time, 0, 0, 0};
    return storeFrame(buffer, buffer_size, info);
}

// 0 stored (or refused by the buffer's own key-frame rules), 1 full, -1 empty or too large.
int RelayService::storeFrame(const unsigned char* buffer, unsigned int buffer_size, const MediaSpecialInfo& info) {
    // Both callers have already checked that the ring is not null.
    FrameRingBuffer* ring = ring_buffer_.load();
    const int result = ring->DataOneFrameIn(buffer, buffer_size, &info, sizeof info);
    if (result == RING_BUFFER_ERROR_ILLEGAL_INPUT) {
        LOGE("%s Invalid buffer parameter", log_info_.c_str());
        return -1;
    }
    if (result == RING_BUFFER_ERROR_FRAME_TOO_LARGE) {
        LOGE("%s Buffer too large", log_info_.c_str());
        return -1;
    }
    // A full buffer that must not drop returns 1 without waking the reader.
    if (result == RING_BUFFER_ERROR_DO_NOT_DROP_FRAME) return 1;
    if (result == RING_BUFFER_ERROR_NONE || result == RING_BUFFER_ERROR_DROP_HAPPEN) wake_.Notify();
    // The ring wants a key frame: gating turns not-strict so delta frames keep flowing, and the
    // device is asked for an I-frame; the next key frame then makes checkKeyFrame trim the ring
    // back to the older I-frame.
    if (result == RING_BUFFER_ERROR_WAIT_KEY_FRAME) {
        key_frame_status_ = KEY_FRAME_STATUS_NOT_STRICT;
        DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id_, OV_LIVE_REQUEST_I_FRAME, 0.0);
    }
    return 0;
}

// STRICT drops delta frames until a key frame; NOT_STRICT passes everything and, on the first key
// frame, calls DropToOldIFrame and returns to NORMAL; KEY_ONLY passes key frames only and keeps
// that state.
bool RelayService::checkKeyFrame(int key_frame) {
    switch (key_frame_status_.load()) {
        case KEY_FRAME_STATUS_NORMAL:
            return true;
        case KEY_FRAME_STATUS_NOT_STRICT:
            if (key_frame == 0) return true;
            key_frame_status_ = KEY_FRAME_STATUS_NORMAL;
            if (FrameRingBuffer* ring = ring_buffer_.load()) {
                LOGI("%s drop to old i frame", log_info_.c_str());
                ring->DropToOldIFrame();
            }
            return true;
        case KEY_FRAME_STATUS_STRICT:
            if (key_frame == 0) return false;
            key_frame_status_ = KEY_FRAME_STATUS_NORMAL;
            return true;
        case KEY_FRAME_STATUS_KEY_ONLY:
            return key_frame != 0;
    }
    // Reached only for a status outside the enum's cases.
    return true;
}

void RelayService::setPause(PauseReason reason, bool on) {
    // fetch_or and fetch_and return the old mask, so the new mask is rebuilt from it; with
    // PAUSE_REMOTE already set, setting PAUSE_LOCAL gives both bits.
    const unsigned before = on ? pause_reasons_.fetch_or(reason) : pause_reasons_.fetch_and(~reason);
    const unsigned reasons = on ? (before | reason) : (before & ~reason);
    if (reason == PAUSE_REMOTE && !on) wake_.Notify();  // frames held back during the server's pause may go
    // Live services only keep the bits; only VOD services tell the handler.
    if (service_type_ != RELAY_SERVICE_VOD) return;
    const bool local = (reasons & PAUSE_LOCAL) != 0, remote = (reasons & PAUSE_REMOTE) != 0;
    const bool pause = local || remote;
    // Only a change of the combined state is reported: with both reasons set, clearing one leaves
    // pause true and sends nothing.
    if (total_pause_.exchange(pause) == pause) return;
    LOGD("%s change pause status, %d %d %d", log_info_.c_str(), pause, local, remote);
    handler_->OnPause(service_id_, pause ? 1 : 0, 0);
}
