/*
 * Runs one reader of a media file set. Start opens the prefix's index, meta and stream files,
 * anchors pacing at the first frame and starts a thread that calls ThreadStep every 20 ms. Each
 * step first serves requests that control threads posted through atomic flags: seek, speed, pause,
 * I-frame and pending service. It then delivers every frame whose time has come, reading each one
 * from the stream file into one reused buffer. Live readers loop forever and keep their stamps
 * rising; playback readers stop after the last frame and report the end. Frames are read and paced
 * even with no service attached, so position and clock stay in step.
 */
#include "media_parser.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "stream_reader.h"

MediaParse::MediaParse(VideoSink video_sink, AudioSink audio_sink, MediaClock clock)
    : clock_(std::move(clock)),
      video_handler_(std::move(video_sink)),
      audio_handler_(std::move(audio_sink)),
      buf_(kBufferMaxLen) {}

MediaParse::~MediaParse() { Stop(); }

int MediaParse::StartLive(int service_id, const std::string& prefix) {
    return Start(Mode::kLive, service_id, prefix, 0);
}

int MediaParse::StartVod(int service_id, const std::string& prefix, uint64_t base_time_ms) {
    return Start(Mode::kVod, service_id, prefix, base_time_ms);
}

int MediaParse::Start(Mode mode, int service_id, const std::string& prefix, uint64_t base_time_ms) {
    // The old thread is stopped before the files are released, because the reader thread uses
    // stream_file_ and index_ on every step.
    thread_.Stop();
    ReleaseFiles();
    MediaFileSet files;
    if (!OpenMediaFileSet(prefix, files)) {
        std::printf("Open file failed\n");
        return -1;
    }
    index_ = std::move(files.index);
    loop_span_ms_ = LoopSpanMs(index_);
    video_param_ = files.meta.video;
    audio_param_ = files.meta.audio;
    duration_ = files.meta.duration;
    stream_file_ = std::move(files.stream);
    stream_prefix_ = prefix;
    mode_ = mode;
    stop_ = false;
    pending_service_id_ = kNoPendingService;
    service_id_ = service_id;
    // Live keeps its running live_base_time_ across restarts, so live stamps never go back;
    // playback stamps start from the caller's base.
    if (mode == Mode::kVod) vod_base_time_ = base_time_ms;
    // The first frame is due at once: clock now pairs with its media time.
    anchor_ = {clock_(), index_.front().timestamp};
    thread_.Start([this](void*) { return ThreadStep(); }, nullptr);
    return 0;
}

void MediaParse::Stop() {
    stop_ = true;
    thread_.Stop();
    ReleaseFiles();
}

void MediaParse::ReleaseFiles() {
    stream_file_.reset();
    index_.clear();
    index_position_ = 0;
    video_param_ = {};
    audio_param_ = {};
    duration_ = 0;
}

void MediaParse::AttachService(int service_id) {
    pending_service_id_ = service_id;
    wait_for_i_frame_ = true;
}

int MediaParse::DetachService() {
    // Both ids are exchanged, so delivery stops at once and the reader thread cannot apply a
    // pending attach later.
    const int pending = pending_service_id_.exchange(kNoPendingService);
    const int attached = service_id_.exchange(0);
    return pending != kNoPendingService ? pending : attached;
}

void MediaParse::ApplyPendingService() {
    const int pending = pending_service_id_.exchange(kNoPendingService);
    if (pending != kNoPendingService) service_id_ = pending;
}

void MediaParse::Seek(uint64_t seek_ms) {
    seek_time_ = seek_ms;
    seek_ = true;
}

void MediaParse::SetSpeed(uint32_t speed, bool key_only) {
    // While an earlier change still waits for the reader thread, a new request is dropped; a speed
    // of 0 or above 16 is ignored.
    if (speed_operate_ || speed == 0 || speed > kVodSpeedMax) return;
    requested_speed_ = speed;
    // Frames resume from a key frame so the decoder has a picture to predict from.
    if (requested_key_only_ && !key_only) wait_for_i_frame_ = true;
    requested_key_only_ = key_only;
    speed_operate_ = true;
}

void MediaParse::Pause(bool pause) {
    bool current = pause_;
    if (pause == current) return;
    // pause_last_ becomes true only when leaving a pause; VodStep then re-anchors, so the time
    // spent paused does not make a burst of frames due.
    pause_last_ = current;
    pause_ = pause;
}

void MediaParse::GetMediaParam(ov_video_param_s& video, ov_audio_param_s& audio, double& duration) const {
    video = video_param_;
    audio = audio_param_;
    duration = duration_;
}

bool MediaParse::ThreadStep() {
    // Returns false when the step failed (end of playback, read error, no file) or a stop was
    // requested; otherwise it sleeps kStepIntervalMs and returns true for another step.
    int result = mode_ == Mode::kLive ? LiveStep() : VodStep();
    if (result != 0 || stop_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepIntervalMs));
    return true;
}

int MediaParse::LiveStep() {
    if (!stream_file_) return -1;
    if (wait_for_i_frame_.exchange(false)) ProcessLiveRequestIFrame();
    return DeliverDueFrames(Mode::kLive);
}

int MediaParse::VodStep() {
    if (!stream_file_) return -1;
    // While paused nothing is served, not even a queued seek; requests wait for the unpause.
    if (pause_) return 0;
    if (pause_last_.exchange(false)) VodReset();
    if (seek_) ProcessSeek();
    if (speed_operate_) ProcessSpeed();
    if (wait_for_i_frame_.exchange(false)) ProcessVodRequestIFrame();
    return DeliverDueFrames(Mode::kVod);
}

int MediaParse::DeliverDueFrames(Mode mode) {
    const uint64_t now = clock_();
    // Live is always paced at real speed; only playback honours the speed setting.
    const uint32_t speed = mode == Mode::kLive ? 1 : vod_speed_;
    while (true) {
        const IndexInfo& frame = index_[index_position_];
        // Example: with anchor {clock 1000, media 0}, now 1100 and speed 2, the scaled elapsed
        // time is 200, so a frame stamped 150 is due and one stamped 250 waits for a later step.
        if (!IsFrameDue(anchor_, now, frame.timestamp, speed)) return 0;
        if (IsLagTooLarge(anchor_, now, frame.timestamp, speed, uint32_check_)) {
            // The clock jumped: start the file over rather than bursting through it.
            size_t last = index_position_;
            index_position_ = 0;
            // Live re-bases so that frame 0 carries the stamp the frame at last carried; playback
            // only re-anchors at frame 0.
            if (mode == Mode::kLive) LiveReset(last, 0);
            else VodReset();
            continue;
        }
        if (DeliverFrame(mode, frame) != 0) return -1;
        if (++index_position_ < index_.size()) continue;
        // End of playback: the end is reported and -1 is returned, so no further step runs.
        if (mode == Mode::kVod) {
            ReportEnd();
            return -1;
        }
        NextLoop();
        index_position_ = 0;
        // One pass per step: a file whose stamps never advance must not keep the thread from its stop.
        return 0;
    }
}

void MediaParse::ReportEnd() {
    const int service_id = service_id_;
    // Only an attached service (id above 0) is told, and not while stopping.
    if (end_sink_ && service_id > 0 && !stop_) end_sink_(service_id, stream_prefix_);
}

int MediaParse::DeliverFrame(Mode mode, const IndexInfo& frame) {
    FrameReadStatus status = ReadFrameRecord(stream_file_.get(), frame, buf_.data());
    if (status == FrameReadStatus::kTooLarge) {
        std::printf("Buf is too large\n");
        return -1;
    }
    if (status == FrameReadStatus::kBadRecord) {
        std::printf("Read frame failed\n");
        return -1;
    }
    // The frame is read before the key-only check, so a bad record ends playback even for a frame
    // that would be skipped.
    if (mode == Mode::kVod && key_only_ && !IsVideoKeyFrame(frame)) return 0;
    const int service_id = service_id_;
    // With no service attached the frame is consumed but not delivered, so the position keeps pace
    // with the clock.
    if (service_id <= 0) return 0;
    const uint64_t base = mode == Mode::kLive ? live_base_time_ : vod_base_time_;
    // Stamps are cut to 32 bits: a live base of 100000 plus frame stamp 40 is delivered as 100040.
    const auto timestamp = static_cast<unsigned int>(base + frame.timestamp);
    // Each record begins with kMediaFrameHeaderLen header bytes, which IsFrameRecord has already
    // checked; only the bytes after them are passed on.
    unsigned char* payload = buf_.data() + kMediaFrameHeaderLen;
    const unsigned int size = frame.len - kMediaFrameHeaderLen;
    if (frame.media_type == kMediaTypeVideo) {
        video_handler_(video_param_.format, payload, size, timestamp, IsVideoKeyFrame(frame) ? 1 : 0, service_id);
    } else if (frame.media_type == kMediaTypeAudio) {
        audio_handler_(audio_param_.format, payload, size, timestamp, service_id);
    }
    return 0;
}

void MediaParse::LiveReset(size_t last, size_t next) {
    // Example: with base 100000, last stamp 5000 and next 3000, the base becomes 102000, so the
    // next frame is stamped 105000 just as the last one was.
    live_base_time_ = ShiftLiveBase(live_base_time_, index_[last].timestamp, index_[next].timestamp);
    anchor_ = {clock_(), index_[next].timestamp};
}

void MediaParse::NextLoop() {
    live_base_time_ += loop_span_ms_;
    anchor_ = NextLoopAnchor(anchor_, index_.front().timestamp, loop_span_ms_);
}

// Re-anchors at the current frame so that it is due now; used after an unpause, seek, speed
// change, I-frame jump or clock jump.
void MediaParse::VodReset() { anchor_ = {clock_(), index_[index_position_].timestamp}; }

void MediaParse::ProcessLiveRequestIFrame() {
    size_t last = index_position_;
    index_position_ = FindIFramePosition(index_, index_position_);
    LiveReset(last, index_position_);
    // The pending service is applied only after the jump, so the first frame it receives is the
    // key frame.
    ApplyPendingService();
}

void MediaParse::ProcessVodRequestIFrame() {
    // Playback does not re-base: its stamps stay the file's own plus vod_base_time_.
    index_position_ = FindIFramePosition(index_, index_position_);
    VodReset();
}

void MediaParse::ProcessSeek() {
    index_position_ = FindSeekPosition(index_, seek_time_);
    VodReset();
    seek_ = false;
}

void MediaParse::ProcessSpeed() {
    // Speed and key-only take effect only here on the reader thread, with a fresh anchor so that
    // time already elapsed is not rescaled.
    vod_speed_ = requested_speed_;
    key_only_ = requested_key_only_;
    VodReset();
    speed_operate_ = false;
}
