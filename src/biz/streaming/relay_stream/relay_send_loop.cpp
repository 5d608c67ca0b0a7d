// The send thread: connects once, then moves frames from the ring buffer to the RTMP client.
#include <cstring>

#include "biz/streaming/relay_stream/relay_service.h"
#include "utils/logger.h"
#include "utils/tic.h"

namespace {

// The length comes from strlen, so text must be NUL-terminated, and the terminator itself is not
// sent.
int SendStatusText(rtmp_client_s* context, const char* text) {
    return IOT_RTMP_SendMessage(context, text, static_cast<int>(std::strlen(text)));
}

}  // namespace

// The connection is tried once with no retry. On failure, the state moves to ended, which also
// stops the read loop, and the owner is told.
void RelayService::sendThread() {
    const int result = connect();
    if (result < 0) {
        LOGE("%s connect failed, result = %d", log_info_.c_str(), result);
        onProcessSendResultAsync();
        return;
    }
    // playing_ is set by connect; a nonzero value gives the owner the same OnPlay that the read
    // thread sends for NetStream.Play.Start.
    if (playing_ != 0) {
        LOGI("%s RTMP check playing", log_info_.c_str());
        handler_->OnPlay(service_id_);
    }
    LOGI("%s SendThread start", log_info_.c_str());
    sendLoop();
    LOGI("%s SendThread quit", log_info_.c_str());
}

// An empty URL returns -1 before any milestone or monitor report.
int RelayService::connect() {
    if (url_.empty()) {
        LOGE("%s Url is not available", log_info_.c_str());
        return -1;
    }
    LOGD("%s url:%s", log_info_.c_str(), url_.c_str());
    recordMilestone(milestones_.start_rtmp);
    // The URL is copied with a terminator into a member vector that outlives the call, since the
    // client keeps pointers into it.
    connect_url_.assign(url_.begin(), url_.end());
    connect_url_.push_back('\0');
    const int result = IOT_RTMP_Connect(rtmp_client_context_, connect_url_.data());
    if (result < 0) {
        LOGE("%s IOT_RTMP_Connect failed,result = [%d]", log_info_.c_str(), result);
        monitor_error(SESSION_MONITOR_CONNECT_FAILED, url_);
        return result;
    }
    playing_ = IOT_RTMP_CheckPlaying(rtmp_client_context_);
    recordMilestone(milestones_.hand_shake);
    LOGD("%s Connect success", log_info_.c_str());
    // CONNECTED applies only from CONNECTING, so a connection finished after a stop began leaves
    // the state stopping. The keep-alive clock starts now, so the first keep-alive is due 20 s
    // later.
    state_.Apply(SESSION_EVENT_CONNECTED);
    keep_alive_time_ = GetSystemTimeInt();
    return 0;
}

// Frames leave as soon as they are stored; with nothing to send the thread sleeps until a frame, a
// completion, an unpause, a lost connection or a stop wakes it, or the keep-alive comes due.
void RelayService::sendLoop() {
    while (state_.Running()) {
        bool took_frame = false;
        // The chain short-circuits: a dead connection skips sending, and a failed send skips the
        // keep-alive.
        if (!(connectIsAlive() && sendMediaFrame(&took_frame) && checkAlive())) {
            // A stop from the owner also closes the connection: that is no failure of the session.
            if (state_.Running()) onProcessSendResultAsync();
            break;
        }
        // After a frame was taken, the loop runs again at once to drain the ring; it waits only
        // when nothing was taken.
        if (!took_frame) wake_.WaitFor(untilKeepAliveDue());
    }
}

std::chrono::milliseconds RelayService::untilKeepAliveDue() const {
    // The +1 makes the wait end just past the threshold that checkAlive tests with <=. For
    // example, with the last keep-alive at 1000 and now at 15000, due is 21001 and the wait is
    // 6001 ms; once now passes due, the wait is 0.
    const uint64_t due = keep_alive_time_ + kKeepAliveTime + 1;
    const uint64_t now = GetSystemTimeInt();
    return std::chrono::milliseconds(due > now ? due - now : 0);
}

// FAILED turns CONNECTING into ENDED or CONNECTED into BROKEN, which ends both loops. Closing is
// left to the owner, since StopService waits for these threads and cannot run on them.
void RelayService::onProcessSendResultAsync() {
    state_.Apply(SESSION_EVENT_FAILED);
    LOGD("%s Add async close timer", log_info_.c_str());
    handler_->relayServiceOnStatus(service_id_);
}

bool RelayService::connectIsAlive() {
    // A null client context counts as dead, with no monitor report.
    if (rtmp_client_context_ == nullptr) return false;
    if (IOT_RTMP_IsConnect(rtmp_client_context_) < 0) {
        if (!state_.Running()) return false;  // closed by StopService
        monitor_error(SESSION_MONITOR_CONNECT_LOST, url_);
        LOGI("%s Connection is close", log_info_.c_str());
        return false;
    }
    return true;
}

bool RelayService::sendMediaFrame(bool* took_frame) {
    FrameRingBuffer* ring = ring_buffer_.load();
    // While the server has paused, nothing is read and took_frame stays false, so the thread
    // waits. Due completions also wait until the unpause.
    if ((pause_reasons_ & PAUSE_REMOTE) != 0) return true;
    if (ring == nullptr) {
        sendDueCompletions(true, 0);  // a playback with nothing to play ends before any configuration came
        return true;
    }
    unsigned char* buffer = nullptr;
    unsigned int size = 0, special_size = 0;
    MediaSpecialInfo* info = nullptr;
    if (service_type_ == RELAY_SERVICE_LIVE && ring->SkipGroupIfBehind(kLiveLagMs)) {
        LOGI("%s live push behind, a group of pictures skipped", log_info_.c_str());
    }
    const int result = ring->DataOneFrameOut(&buffer, &size, &info, &special_size);
    // An empty ring sends every due completion at once, however far the video count has got.
    if (result == RING_BUFFER_ERROR_NOT_ENOUGH_DATA) {
        sendDueCompletions(true, 0);
        return true;
    }
    *took_frame = true;
    // A read error empties the whole ring but counts as a taken frame, so the loop tries again
    // without waiting.
    if (result == RING_BUFFER_ERROR_READ_ERROR) {
        LOGE("%s Read data failed", log_info_.c_str());
        ring->CleanAllFrameData();
        return true;
    }
    // A local pause ends only once usage falls to 20%, well below the 60% that starts it.
    if (ring->GetUsePercent() <= kRingBufferLow) setPause(PAUSE_LOCAL, false);
    // Metadata goes out once, before the first frame. If it fails, the frame is not sent but is
    // still released, and false ends the session.
    const bool sent = ensureMetadata() && sendFrame(buffer, size, *info);
    ring->ReleaseFrameOut();  // the frame was read in place: its room goes back to the camera's thread
    return sent;
}

bool RelayService::ensureMetadata() {
    if (send_metadata_) return true;
    const int result = IOT_RTMP_SendMetadata(rtmp_client_context_);
    if (result < 0) {
        monitor_error(SESSION_MONITOR_SEND_METADATA_FAILED, url_);
        LOGE("%s Send metadata failed, result = %d", log_info_.c_str(), result);
        LOGE("%s send metadata failed", log_info_.c_str());
        return false;
    }
    LOGI("%s Send metadata success", log_info_.c_str());
    send_metadata_ = true;
    return true;
}

bool RelayService::sendFrame(unsigned char* buffer, unsigned int size, const MediaSpecialInfo& info) {
    int result = 0;
    if (info.type == MEDIA_SPECIAL_TYPE_VIDEO) {
        // The format is set per frame: a nonzero info.format sends HEVC, and zero sends AVC.
        IOT_RTMP_SetVideoFormat(rtmp_client_context_,
                                info.format != 0 ? ZENQ_RTMP_VIDEO_FORMAT_HEVC : ZENQ_RTMP_VIDEO_FORMAT_AVC);
        result = IOT_RTMP_SendVideo(rtmp_client_context_, buffer, size, info.key_frame, info.present_time);
    } else if (info.type == MEDIA_SPECIAL_TYPE_AUDIO) {
        result = IOT_RTMP_SendAudio(rtmp_client_context_, buffer, size, info.present_time);
    } else {
        LOGE("%s Unknown media type = %d, timestamp = %u, key_frame = %d", log_info_.c_str(), info.type,
             info.present_time, info.key_frame);
        // A frame of unknown type empties the ring and the session goes on.
        ring_buffer_.load()->CleanAllFrameData();
        return true;
    }
    // Only this result ends the session. It is reported only while still running, so a send broken
    // by a stop is not counted as a failure.
    if (result == ZENQ_RTMP_SEND_FAILED) {
        LOGE("%s media send result = %d , media type = %d, time = %u size = %u", log_info_.c_str(), result,
             info.type, info.present_time, size);
        if (state_.Running()) monitor_error(SESSION_MONITOR_SEND_DATA_FAILED, url_ + ";" + std::to_string(result));
        return false;
    }
    if (result >= 0) afterFrameSent(size, info);  // other failures lose just this frame
    // Completions are checked after every video frame, even one that failed with a lesser error.
    if (info.type == MEDIA_SPECIAL_TYPE_VIDEO) sendDueCompletions(false, info.packet_num);
    return true;
}

void RelayService::afterFrameSent(unsigned int size, const MediaSpecialInfo& info) {
    if (info.type == MEDIA_SPECIAL_TYPE_VIDEO && info.key_frame != 0) {
        LOGI("%s send I frame, time = %u, size = %u", log_info_.c_str(), info.present_time, size);
        recordMilestone(milestones_.first_i_frame);
        if (milestones_.force_i_frame != 0) recordMilestone(milestones_.first_i_frame_after_force);
    } else if (info.type == MEDIA_SPECIAL_TYPE_AUDIO && ++audio_log_count_ > kDefaultAudioLogNum) {
        audio_log_count_ = 0;
        LOGI("%s send audio, time = %u, size = %u", log_info_.c_str(), info.present_time, size);
    }
}

// A completion is due when the buffer runs empty or once the last video frame stored before it was marked
// has gone out.
void RelayService::sendDueCompletions(bool buffer_empty, uint64_t sent_video_num) {
    // Each mark is checked on its own. For example, with after = 500, video packet 499 sends
    // nothing and 500 sends it. due is cleared before sending, so the text is tried only once.
    for (CompletionMark* mark : {&vod_complete_, &pre_complete_}) {
        if (mark->due && (buffer_empty || sent_video_num >= mark->after)) {
            mark->due = false;
            sendCompletion(*mark);
        }
    }
}

void RelayService::sendCompletion(const CompletionMark& mark) {
    const int result = SendStatusText(rtmp_client_context_, mark.text);
    // A failed completion is only logged and the session continues.
    if (result < 0) {
        LOGE("%s Send %s complete failed, result = %d", log_info_.c_str(), mark.label, result);
    } else {
        LOGI("%s Send %s complete success", log_info_.c_str(), mark.label);
    }
}

bool RelayService::checkAlive() {
    const uint64_t now = GetSystemTimeInt();
    // Up to 20000 ms since the last keep-alive returns true without sending; after that, a
    // keep-alive text is sent, and a failure ends the session.
    if (now - keep_alive_time_ <= kKeepAliveTime) return true;
    const int result = SendStatusText(rtmp_client_context_, "NetStream.Keepalive");
    if (result < 0) {
        LOGE("%s Send keep alive failed, result = %d", log_info_.c_str(), result);
        return false;
    }
    LOGD("%s Send keep alive success", log_info_.c_str());
    keep_alive_time_ = now;
    return true;
}
