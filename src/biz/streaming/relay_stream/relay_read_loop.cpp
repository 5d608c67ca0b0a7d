// The read thread: the relay server's status commands, turned into calls on the owner.
#include <cjson/cJSON.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "biz/streaming/relay_stream/relay_service.h"
#include "biz/user_interface/device_dispatch.h"
#include "utils/logger.h"

namespace {

// A 20 * 1000 µs pause means the loop makes at most about 50 passes a second, and it pauses
// whether or not the session is connected.
constexpr useconds_t kReadPollUs = 20 * 1000;

// A length of zero or below means nothing usable was read. A length above
// ZENQ_RTMP_STATUS_TEXT_MAX would put the terminator outside the MAX + 1 buffers.
bool TextLengthUsable(int length) { return length > 0 && length <= ZENQ_RTMP_STATUS_TEXT_MAX; }

}  // namespace

// The loop lasts while the state is connecting or connected, but it reads only when connected, so
// while the send thread is still connecting this thread just sleeps. A stop or failure ends the
// loop at its next check.
void RelayService::readThread() {
    LOGI("%s ReadThread start", log_info_.c_str());
    while (state_.Running()) {
        if (state_.Connected()) {
            readCommand();
            // A connection the server closed is noticed here; the send thread may be asleep.
            if (IOT_RTMP_IsConnect(rtmp_client_context_) < 0) wake_.Notify();
        }
        // The sleep follows every pass, so a stop is seen only after the current read and this
        // sleep return.
        usleep(kReadPollUs);
    }
    LOGI("%s ReadThread quit", log_info_.c_str());
}

// Both lengths are zeroed first, so a read that fails without setting them is seen as unusable.
// The buffers are a member reused on every call and touched only by this thread.
void RelayService::readCommand() {
    ReadContent& content = read_content_;
    content.code_buf_len = content.description_buf_len = 0;
    const int result = IOT_RTMP_ReadOnStatus(rtmp_client_context_, content.code_buf, &content.code_buf_len,
                                             content.description_buf, &content.description_buf_len);
    // A truncated text (length above the buffer) is not the command the server meant.
    if (result < 0 || !TextLengthUsable(content.code_buf_len) || !TextLengthUsable(content.description_buf_len)) {
        return;
    }
    // The index is the length itself, and that is in range because the length was checked to be at
    // most MAX and each buffer holds MAX + 1 chars.
    content.code_buf[content.code_buf_len] = '\0';
    content.description_buf[content.description_buf_len] = '\0';
    LOGI("%s read cmd:%s description:%s", log_info_.c_str(), content.code_buf, content.description_buf);
    // The strings take explicit lengths, so a NUL inside a text does not shorten them; the
    // terminators above serve only the log line.
    handleCommand(std::string(content.code_buf, content.code_buf_len),
                  std::string(content.description_buf, content.description_buf_len));
}

// The codes are matched exactly and case-sensitively by a linear search of a fixed table. The
// lambdas capture nothing, so each converts to the plain function pointer the table holds, and the
// static table is built once.
void RelayService::handleCommand(const std::string& code, const std::string& description) {
    using Action = void (*)(RelayService& self, const std::string& description);
    struct CommandEntry {
        const char* code;
        Action action;
    };
    static const CommandEntry kCommands[] = {
        {"NetStream.Play.Start", [](RelayService& s, const std::string&) { s.handler_->OnPlay(s.service_id_); }},
        {"NetStream.Pause.Start", [](RelayService& s, const std::string&) { s.setPause(PAUSE_REMOTE, true); }},
        {"NetStream.Unpause.Start", [](RelayService& s, const std::string&) { s.setPause(PAUSE_REMOTE, false); }},
        {"NetStream.Seek.Start", [](RelayService& s, const std::string& d) { s.onSeek(d); }},
        {"NetStream.Stop.Start",
         [](RelayService& s, const std::string&) {
             // A stop from the server does not stop this service: it only hands the owner's device
             // a record-stop command, asynchronously, tagged with this service's id.
             DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(s.service_id_, OV_STORAGE_RECORD_STOP, 0.0);
         }},
        {"NetStream.ForceIFrame.Start", [](RelayService& s, const std::string&) { s.onForceIFrame(); }},
        {"NetStream.Complete.Response", [](RelayService&, const std::string&) {}},
        {"NetStream.SetPlayParam.Start", [](RelayService& s, const std::string& d) { s.onSetPlayParam(d); }},
    };
    // The first entry whose code equals the received one runs, and the search ends there.
    for (const CommandEntry& entry : kCommands) {
        if (code == entry.code) {
            entry.action(*this, description);
            return;
        }
    }
    // An unknown code is only logged; reading goes on.
    LOGE("%s Nonrecognition cmd", log_info_.c_str());
}

void RelayService::onSeek(const std::string& description) {
    // With no end pointer, a description that is not a number reads as 0.0. For example, "12.5"
    // seeks to 12.5, while "abc" seeks to 0.
    const double timestamp = std::strtod(description.c_str(), nullptr);
    // Setting NOT_STRICT makes the next key frame realign the reader after the jump.
    key_frame_status_ = KEY_FRAME_STATUS_NOT_STRICT;
    handler_->OnSeek(service_id_, timestamp);
}

void RelayService::onForceIFrame() {
    // The early return also skips the milestone and the key-frame status change.
    if (service_type_ == RELAY_SERVICE_PRE_EVENT_RECORD) return;  // a recording is not re-encoded
    recordMilestone(milestones_.force_i_frame);
    key_frame_status_ = KEY_FRAME_STATUS_NOT_STRICT;
    DeviceDispatch::GetInstance()->OnPushStreamingCmdAsync(service_id_, OV_LIVE_REQUEST_I_FRAME, 0.0);
}

void RelayService::onSetPlayParam(const std::string& description) {
    // The deleter frees the parse tree on every return. A failed parse yields null, and lookups on
    // null give null, so that case falls into the error branch below.
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(description.c_str()), cJSON_Delete);
    const cJSON* only_key = cJSON_GetObjectItemCaseSensitive(json.get(), "onlyKeyFrame");
    const cJSON* speed = cJSON_GetObjectItemCaseSensitive(json.get(), "speed");
    // Both keys must be numbers; if either is missing, neither the key-frame status nor the owner
    // changes.
    if (!cJSON_IsNumber(only_key) || !cJSON_IsNumber(speed)) {
        LOGE("Parse param error");
        return;
    }
    // valueint is the number truncated to int, so 0.5 reads as 0 and turns key-only off.
    const int only_key_frame = only_key->valueint;
    // Transitions: a nonzero value gives KEY_ONLY. Zero after KEY_ONLY gives STRICT, so non-key
    // frames are refused until a key frame. Zero from any other status gives NORMAL, which also
    // clears a NOT_STRICT left by a seek or a forced I-frame.
    if (only_key_frame != 0) {
        key_frame_status_ = KEY_FRAME_STATUS_KEY_ONLY;
    } else if (key_frame_status_ == KEY_FRAME_STATUS_KEY_ONLY) {
        key_frame_status_ = KEY_FRAME_STATUS_STRICT;  // leaving key-only: resume at the next key frame
    } else {
        key_frame_status_ = KEY_FRAME_STATUS_NORMAL;
    }
    // The owner gets the raw integer flag, not the status chosen above.
    handler_->OnSetPlayParam(service_id_, only_key_frame, speed->valuedouble);
}
