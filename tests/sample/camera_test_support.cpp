/*
 * Makes and shares the media sets the camera tests read, loads a set's index and records, and
 * gives tests a locked recorder of delivered frames plus polling helpers. TestMedia::Get builds
 * one TestMedia per process. Its constructor takes a file lock in the media directory and compares
 * a stamp file with ToolStamp. It runs Make, which calls RunMakeMedia once per set and once for
 * the picture, only when the stamp differs or the picture is missing. FrameRecorder's methods
 * share one mutex, and Add wakes WaitForCount through the condition variable.
 */
#include "camera_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "index_reader.h"
#include "peers.h"
#include "process.h"

namespace camtest {

// arguments go into the shell command as they are, so callers quote their own paths, as Make does;
// output is discarded, so a failure shows only as a nonzero status.
int RunMakeMedia(const std::string& arguments) {
    return testsupport::RunCommand("/usr/bin/python3 '" + testsupport::SourcePath("tools/make_media.py") +
                                   "' --checker '" OV_MEDIA_CHECK_PATH "' " + arguments + " >/dev/null 2>&1");
}

namespace {

// Bumped whenever the list of shared sets changes.
constexpr const char kSetListVersion[] = "sets-2";

// Names the tool version and the set list the shared sets were made with, so a change remakes them.
std::string ToolStamp() {
    struct stat info {};
    // A stat failure gives an empty stamp, which the constructor never accepts, so the sets are
    // remade on every run until the script can be read.
    if (stat(testsupport::SourcePath("tools/make_media.py").c_str(), &info) != 0) return "";
    // The script's size and modification time, down to nanoseconds, stand in for its content:
    // editing it changes the stamp.
    return std::string(kSetListVersion) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + ":" + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

bool TestMedia::Make() const {
    // && stops at the first run that exits nonzero, so later sets are not made and ok_ stays
    // false.
    return RunMakeMedia("--output '" + Prefix("h265_aac") +
                        "' --codec h265 --audio aac --size 320x180 --fps 15 --duration 3 --keyint 1") == 0 &&
           RunMakeMedia("--output '" + Prefix("h265_aac_sub") +
                        "' --codec h265 --audio aac --size 192x108 --fps 15 --duration 3 --keyint 1") == 0 &&
           RunMakeMedia("--output '" + Prefix("h264_g711a") +
                        "' --codec h264 --audio g711a --size 160x120 --fps 10 --duration 2 --keyint 1") == 0 &&
           RunMakeMedia("--size 160x120 --picture '" + Picture() + "'") == 0;
}

TestMedia::TestMedia() : dir_(OV_CAMERA_TEST_MEDIA_DIR) {
    std::filesystem::create_directories(dir_);
    // Test processes run in parallel: one makes the sets, the others wait for it.
    int lock = open((dir_ + "/.lock").c_str(), O_CREAT | O_RDWR, 0644);
    // flock blocks while another process makes the sets; once it releases the lock, this process
    // sees the stamp it wrote and skips making.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return;
    const std::string stamp_path = dir_ + "/.made_with";
    const std::string stamp = ToolStamp();
    ok_ = !stamp.empty() && testsupport::ReadFile(stamp_path) == stamp && std::filesystem::exists(Picture());
    if (!ok_) {
        // The old stamp goes first, so a make that fails or is cut short leaves no stamp and the
        // next process remakes the sets.
        std::remove(stamp_path.c_str());
        ok_ = Make() && testsupport::WriteFile(stamp_path, stamp);
    }
    flock(lock, LOCK_UN);
    close(lock);
}

const TestMedia& TestMedia::Get() {
    // Built once per process on the first call; the language makes that construction thread-safe.
    static TestMedia media;
    return media;
}

std::vector<IndexInfo> LoadIndex(const std::string& prefix) {
    return ParseIndex(testsupport::ReadFile(IndexFileName(prefix))).index;
}

std::vector<MediaRecord> LoadRecords(const std::string& prefix) {
    const std::string stream = testsupport::ReadFile(prefix);
    std::vector<MediaRecord> records;
    for (const IndexInfo& info : LoadIndex(prefix)) {
        // An index entry's len counts the frame header, so the payload starts kMediaFrameHeaderLen
        // bytes past offset and is that much shorter than len.
        records.push_back({info, stream.substr(info.offset + kMediaFrameHeaderLen, info.len - kMediaFrameHeaderLen)});
    }
    return records;
}

const std::vector<std::pair<std::string, std::string>> kDefaultProperties = {
    {"AlarmFrequencyLevel", "0"},
    {"AlarmNotifyPlan",
     R"({{"DayOfWeek":0,"BeginTime":21600,"EndTime":36000},{"DayOfWeek":1,"BeginTime":21600,"EndTime":36000}})"},
    {"AlarmSwitch", "0"},
    {"DayNightMode", "0"},
    {"EncryptSwitch", "0"},
    {"ImageFlipState", "0"},
    {"MicSwitch", "0"},
    {"MotionDetectSensitivity", "0"},
    {"SpeakerSwitch", "0"},
    {"StatusLightSwitch", "0"},
    {"StorageRecordMode", "0"},
    {"StorageRemainCapacity", "64.12"},
    {"StorageStatus", "1"},
    {"StorageTotalCapacity", "128.000"},
    {"StreamVideoQuality", "0"},
    {"SubStreamVideoQuality", "0"},
    {"VoiceDetectionSensitivity", "0"},
};

void CopySet(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    const auto options = fs::copy_options::overwrite_existing;
    fs::copy_file(from, to, options);
    fs::copy_file(IndexFileName(from), IndexFileName(to), options);
    fs::copy_file(MetaFileName(from), MetaFileName(to), options);
}

void FrameRecorder::AddVideo(int service_id, int format, uint32_t size, uint32_t timestamp, int key) {
    Add({kMediaTypeVideo, service_id, format, timestamp, key, size});
}

void FrameRecorder::AddAudio(int service_id, int format, uint32_t size, uint32_t timestamp) {
    Add({kMediaTypeAudio, service_id, format, timestamp, 0, size});
}

void FrameRecorder::Add(const Frame& frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
    }
    // Waiters are woken after the lock is released, so they do not wake only to block on the
    // mutex.
    arrived_.notify_all();
}

std::vector<Frame> FrameRecorder::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

size_t FrameRecorder::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

bool FrameRecorder::WaitForCount(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked under the lock before any wait, so frames that arrived earlier
    // count; false means fewer than count after 20 seconds.
    return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_.size() >= count; });
}

void FrameRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
}

size_t CountUpTo(const std::vector<IndexInfo>& index, uint64_t max_ts) {
    // Stops at the first entry past max_ts, so it relies on time stamp order: stamps 0, 66, 133
    // with max_ts 100 give 2.
    size_t count = 0;
    while (count < index.size() && index[count].timestamp <= max_ts) ++count;
    return count;
}

void LetReaderRun() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        // The condition is tried before the deadline, so one already true returns at once; it is
        // polled every 5 ms for up to 20 s.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace camtest
