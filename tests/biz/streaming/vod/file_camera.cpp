/*
 * Simulates, for tests, a device that stores its recordings as files. The static callbacks that
 * Install puts into an ov_config_s carry no instance, so they reach the one installed camera
 * through current_. OnQuery lists the files. OnStart has open record the service, file and offsets
 * and send the stream config. A start or unpause command then has play launch a feeder thread that
 * sends one access unit per frame_ms and posts the file's close at the end. pause, play, stop and
 * the feeder share paused_, stopping_ and the fields open sets under mutex_, and wake_ releases
 * their waits; Identify matches slice bytes to tell which file and frame a received picture came
 * from.
 */
#include "file_camera.h"

#include <cstdio>
#include <cstring>

#include "test_config.h"

namespace sessiontest {

namespace {

// The slice NAL units of an Annex B access unit, each without its start code, back to back.
std::string Slices(const std::vector<uint8_t>& unit) {
    std::string slices;
    for (const facadetest::NalUnit& nal : facadetest::SplitNalUnits(unit)) {
        // NAL types 1 and 5 are the non-IDR and IDR slices, so parameter sets and SEI, which FLV
        // carries apart from the pictures, drop out of the comparison.
        const int type = facadetest::NalType(facadetest::VideoCodec::kH264, unit[nal.offset]);
        if (type == 1 || type == 5) slices.append(reinterpret_cast<const char*>(&unit[nal.offset]), nal.len);
    }
    return slices;
}

// The slice NAL units of an FLV AVC video tag body (5-byte header, then 4-byte lengths), back to back.
std::string TagSlices(const std::string& body) {
    std::string slices;
    // Skips the 5-byte header (frame and codec byte, AVC packet type, 3-byte composition time);
    // each NAL then has a 4-byte big-endian length, e.g. 00 00 01 2C gives 300.
    for (size_t at = 5; at + 4 <= body.size();) {
        const size_t len = (static_cast<size_t>(static_cast<uint8_t>(body[at])) << 24) |
                           (static_cast<size_t>(static_cast<uint8_t>(body[at + 1])) << 16) |
                           (static_cast<size_t>(static_cast<uint8_t>(body[at + 2])) << 8) |
                           static_cast<uint8_t>(body[at + 3]);
        at += 4;
        // A zero or overrunning length ends the parse, keeping the slices already found.
        if (len == 0 || at + len > body.size()) break;
        const int type = body[at] & 0x1f;
        if (type == 1 || type == 5) slices.append(body, at, len);
        at += len;
    }
    return slices;
}

}  // namespace

// Set by Install; the device callbacks have no other way to find the camera.
FileCamera* FileCamera::current_ = nullptr;

FileCamera::FileCamera(int fps, int frame_ms, std::vector<CameraFile> files)
    : fps_(fps), frame_ms_(frame_ms), files_(std::move(files)) {}

FileCamera::~FileCamera() {
    // Joins the feeder before the members it reads go away.
    stop();
    current_ = nullptr;
}

void FileCamera::Install(ov_config_s* config) {
    current_ = this;
    config->storage_record_mode = OV_STREAM_CMD_STORAGE_RECORD_BY_FILE;
    config->start_push_streaming_cb = OnStart;
    config->stop_push_streaming_cb = OnStop;
    config->on_push_streaming_cmd_cb = OnCommand;
    config->query_storage_record_cb = OnQuery;
}

std::string FileCamera::SliceBytes(const std::string& file, int frame) const {
    return Slices(fileNamed(file)->clip.at(static_cast<size_t>(frame)).bytes);
}

std::vector<ReceivedFrame> FileCamera::Identify(const std::vector<std::pair<uint32_t, std::string>>& bodies) const {
    std::vector<ReceivedFrame> frames;
    for (const auto& body : bodies) {
        if (body.second.size() < 2 || body.second[1] != 1) continue;  // not a picture
        // A body that matches no clip frame keeps "?" and file_ms -1.
        ReceivedFrame frame{"?", -1, body.first};
        const std::string slices = TagSlices(body.second);
        for (const CameraFile& file : files_) {
            // The file_ms < 0 test ends every later search once a frame matches, so the first
            // match in files_ order wins; frame 25 at 10 fps gives 2500 ms.
            for (size_t i = 0; i < file.clip.size() && frame.file_ms < 0; ++i) {
                if (Slices(file.clip[i].bytes) != slices) continue;
                frame = {file.name, static_cast<int>(i) * 1000 / fps_, body.first};
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

int FileCamera::OnStart(int service_id, ov_stream_type_e type, const ov_stream_param_s* param) {
    testconfig::DeviceRecorder::Get().Add(testconfig::Format("start %d type %d file %s base %d offset %d", service_id,
                                                             type, param->file_name, param->timestamp_base,
                                                             param->timestamp_offset));
    // The call is recorded before the checks, so refused starts also show among the device calls.
    if (type != OV_STREAM_CMD_STORAGE_RECORD_BY_FILE || current_ == nullptr) return -1;
    current_->open(service_id, *param);
    return 0;
}

int FileCamera::OnStop(int service_id) {
    testconfig::DeviceRecorder::Get().Add(testconfig::Format("stop %d", service_id));
    if (current_ != nullptr) current_->stop();
    return 0;
}

int FileCamera::OnCommand(int service_id, ov_on_push_streaming_cmd_type_e cmd,
                          const ov_on_push_streaming_cmd_param_s* param) {
    testconfig::DeviceRecorder::Get().Add(
        testconfig::Format("cmd %d %d seek %u", service_id, cmd, param->seek.timestamp));
    if (current_ == nullptr) return 0;
    // play starts the feeder only when none exists, so an unpause just clears paused_ and wakes
    // it.
    if (cmd == OV_STORAGE_RECORD_START || cmd == OV_STORAGE_RECORD_UNPAUSE) current_->play();
    if (cmd == OV_STORAGE_RECORD_PAUSE) current_->pause();
    return 0;
}

void FileCamera::OnQuery(uint32_t start, uint32_t stop, int num, ov_storage_record_type_e type, const char* id,
                         ov_query_storage_record_response_cb done) {
    testconfig::DeviceRecorder::Get().Add(
        testconfig::Format("query %u %u %d type %d id %s", start, stop, num, type, id));
    if (current_ == nullptr) return;
    // Listed newest first: the order is the device's business.
    std::vector<ov_query_storage_record_response_s> records;
    for (auto file = current_->files_.rbegin(); file != current_->files_.rend(); ++file) {
        ov_query_storage_record_response_s record;
        std::memset(&record, 0, sizeof record);
        record.start_time = file->start;
        record.stop_time = file->stop;
        snprintf(record.file_name, sizeof record.file_name, "%s", file->name.c_str());
        record.record_type = OV_STORAGE_RECORD_PLAN;
        records.push_back(record);
    }
    // records lives until done returns, so the pointer passed stays valid for the whole call.
    done(static_cast<int>(records.size()), id, records.data());
}

void FileCamera::open(int service_id, const ov_stream_param_s& param) {
    // Stopping first joins any feeder and clears file_, so a new open replaces the running
    // playback.
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        service_id_ = service_id;
        file_ = param.file_name;
        offset_s_ = param.timestamp_offset;
        base_s_ = param.timestamp_base;
    }
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, static_cast<uint32_t>(fps_), 1000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    const CameraFile* file = fileNamed(param.file_name);
    // The duration passed is the file's length in seconds, 0 when no file has the name.
    ov_stream_send_config(service_id, 500, file == nullptr ? 0 : file->stop - file->start, &video, &audio);
}

void FileCamera::pause() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
}

void FileCamera::play() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    wake_.notify_all();
    const CameraFile* file = fileNamed(file_);
    // A feeder that has finished stays joinable until stop joins it, so no second thread starts;
    // after stop, file_ is empty and play does nothing until the next open.
    if (feeder_.joinable() || file == nullptr) return;
    stopping_ = false;
    // Offset seconds become a frame index and base seconds become milliseconds: offset 2 and base
    // 4 at 10 fps start at frame 20 with base 4000.
    feeder_ = std::thread(&FileCamera::feed, this, service_id_, file, offset_s_ * fps_, base_s_ * 1000);
}

void FileCamera::stop() {
    std::thread feeder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        file_.clear();
        // The thread is taken under the lock but joined outside it, because the feeder needs
        // mutex_ to see stopping_; joining with the lock held would block both threads.
        feeder.swap(feeder_);
    }
    wake_.notify_all();
    if (feeder.joinable()) feeder.join();
}

void FileCamera::feed(int service_id, const CameraFile* file, int first, int base_ms) {
    // The file's length times fps, e.g. 4 s at 10 fps is 40 frames; the loop also stops at the
    // clip's end.
    const int frames = (file->stop - file->start) * fps_;
    for (int i = first; i < frames && i < static_cast<int>(file->clip.size()); ++i) {
        const facadetest::AccessUnit& unit = file->clip[static_cast<size_t>(i)];
        // With base 4000 at 10 fps, frame 20 gets 4000 + 20 * 100 = 6000 ms.
        const uint32_t time_ms = static_cast<uint32_t>(base_ms + i * 1000 / fps_);
        ov_stream_send_video(service_id, OV_VIDEO_FORMAT_H264, const_cast<uint8_t*>(unit.bytes.data()),
                             static_cast<uint32_t>(unit.bytes.size()), unit.key_frame ? 1 : 0, time_ms);
        std::unique_lock<std::mutex> lock(mutex_);
        // True only when a stop arrives; otherwise the frame period has simply elapsed.
        if (wake_.wait_for(lock, std::chrono::milliseconds(frame_ms_), [this] { return stopping_; })) return;
        // While paused, the next frame waits here, so a pause loses no picture.
        wake_.wait(lock, [this] { return stopping_ || !paused_; });
        if (stopping_) return;
    }
    ov_post_file_close(service_id, file->name.c_str());
}

const CameraFile* FileCamera::fileNamed(const std::string& name) const {
    for (const CameraFile& file : files_) {
        if (file.name == name) return &file;
    }
    return nullptr;
}

}  // namespace sessiontest
