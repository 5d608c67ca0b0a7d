/*
 * Plays a device program's live camera behind the SDK's push-streaming callbacks. Static callbacks
 * reach the one installed camera through current_ and run start, Stop and the key-frame request.
 * start spawns a feeder thread, and the feeder paces the clip's frames in a loop against a fixed
 * start time. The stopping_ and announce_ flags are shared with the feeder under mutex_, and a
 * condition variable wakes it early to stop. Stop must run without mutex_ held, because it locks
 * the mutex and joins the feeder.
 */
#include "live_camera.h"

#include <algorithm>
#include <chrono>

namespace p2ptest {

namespace {

using Clock = std::chrono::steady_clock;

// Copies the frame because the SDK takes writable buffers; the key-frame flag becomes 1 or 0.
int Send(int id, const facadetest::PushMedia& clip, const facadetest::PushStep& step, uint32_t time_ms) {
    // The SDK takes writable buffers.
    std::vector<uint8_t> frame = step.video ? clip.video[step.index].bytes : clip.audio[step.index];
    if (step.video) {
        return ov_stream_send_video(id, OV_VIDEO_FORMAT_H264, frame.data(), static_cast<uint32_t>(frame.size()),
                                    clip.video[step.index].key_frame ? 1 : 0, time_ms);
    }
    return ov_stream_send_audio(id, OV_AUDIO_FORMAT_AAC, frame.data(), static_cast<uint32_t>(frame.size()), time_ms);
}

// The live parameters, announced at the start and again with every requested key frame.
void SendConfig(int id, const facadetest::PushMedia& clip) {
    // The config call's result is ignored, so a refused configuration does not stop the feed.
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, static_cast<uint32_t>(clip.fps), 1000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    ov_stream_send_config(id, 500, 0, &video, &audio);
}

// Gives the step's time within one pass of the clip, before the loop's base is added.
uint32_t StepTime(const facadetest::PushMedia& clip, const facadetest::PushStep& step) {
    return step.video ? clip.VideoTimestamp(step.index) : clip.AudioTimestamp(step.index);
}

}  // namespace

// The only way the static SDK callbacks reach a camera, which is why only one camera can be
// installed at a time.
LiveCamera* LiveCamera::current_ = nullptr;

// Stops the feeder before clearing current_, so the feeder thread is not left running after the
// camera is destroyed.
LiveCamera::~LiveCamera() {
    Stop();
    current_ = nullptr;
}

void LiveCamera::Install(ov_config_s* config) {
    current_ = this;
    config->start_push_streaming_cb = OnStart;
    config->stop_push_streaming_cb = OnStop;
    config->on_push_streaming_cmd_cb = OnCommand;
}

std::vector<int> LiveCamera::Started() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

int LiveCamera::Streaming() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return streaming_;
}

// Returns -1 when no camera is installed or the stream is not live, so the SDK sees the start
// refused.
int LiveCamera::OnStart(int service_id, ov_stream_type_e type, const ov_stream_param_s*) {
    if (current_ == nullptr || type != OV_STREAM_CMD_LIVE) return -1;
    current_->start(service_id);
    return 0;
}

// Returns -1 for an id that is not streaming now, such as one already stopped.
int LiveCamera::OnStop(int service_id) {
    if (current_ == nullptr || current_->Streaming() != service_id) return -1;
    current_->Stop();
    return 0;
}

// Counts and flags only key-frame requests for the current stream. announce_ makes the feeder send
// the configuration again before its next frame.
int LiveCamera::OnCommand(int service_id, ov_on_push_streaming_cmd_type_e cmd,
                          const ov_on_push_streaming_cmd_param_s*) {
    if (current_ == nullptr || cmd != OV_LIVE_REQUEST_I_FRAME || current_->Streaming() != service_id) return -1;
    ++current_->key_frame_requests_;
    std::lock_guard<std::mutex> lock(current_->mutex_);
    current_->announce_ = current_->announce_on_key_frame_.load();
    return 0;
}

// Stops and joins any earlier feeder first, so at most one thread feeds at a time. The flags are
// then reset before the new thread starts.
void LiveCamera::start(int service_id) {
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    announce_ = false;
    streaming_ = service_id;
    started_.push_back(service_id);
    feeder_ = std::thread([this, service_id] { feed(service_id); });
}

// Sets stopping_ under the lock and then notifies, so a feeder inside wait_until sees the
// predicate true and returns. A second call finds the thread not joinable and returns at once.
void LiveCamera::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        streaming_ = 0;
    }
    wake_.notify_all();
    if (feeder_.joinable()) feeder_.join();
}

void LiveCamera::feed(int service_id) {
    SendConfig(service_id, clip_);
    const std::vector<facadetest::PushStep> schedule = facadetest::PushSchedule(clip_);
    // A loop starts after the longer of the two tracks, so neither goes back in time.
    const uint32_t clip_ms =
        std::max(clip_.VideoTimestamp(clip_.video.size()), clip_.AudioTimestamp(clip_.audio.size()));
    // Every frame time is measured from this one instant, so a late wake-up does not push back the
    // frames after it.
    const Clock::time_point begin = Clock::now();
    uint32_t base_ms = 0;
    uint32_t last_ms = 0;
    for (size_t i = 0;; i = (i + 1) % schedule.size()) {
        // Raises the base on each wrap but not the first pass. With a clip_ms of 2000, a frame at
        // 40 ms in the second pass goes out at 2040 ms.
        if (i == 0 && last_ms > 0) base_ms += clip_ms;
        const uint32_t time_ms = base_ms + StepTime(clip_, schedule[i]);
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns true only when stopping_ is set; otherwise the deadline has passed and the frame
        // is due.
        if (wake_.wait_until(lock, begin + std::chrono::milliseconds(time_ms), [this] { return stopping_; })) return;
        const bool announce = announce_;
        // Takes and clears the flag together, so each request makes at most one announcement.
        announce_ = false;
        // The SDK calls below run without the lock, so a callback that takes mutex_ is not held up
        // behind them.
        lock.unlock();
        if (announce) SendConfig(service_id, clip_);
        Send(service_id, clip_, schedule[i], time_ms);
        last_ms = time_ms;
    }
}

}  // namespace p2ptest
