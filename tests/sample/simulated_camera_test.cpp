// The dummy_ipc_ surface on sets made by make_media.py. Pacing-sensitive cases start the camera with a
// clock the test drives; the C entry point is used for everything else.
#include "dummy_ipc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "camera_test_support.h"
#include "simulated_camera.h"

namespace {

using camtest::LetReaderRun;
using camtest::TestMedia;

// Shared by OnVideo and OnAudio; frames arrive from reader threads, so tests wait on its count
// rather than reading it at once.
camtest::FrameRecorder frames;

// One picture callback; has_id keeps a null id apart from an empty one, since both store "" in id.
struct Picture {
    std::string bytes;
    ov_event_type_e type;
    std::string id;
    bool has_id;
};
// Guards pictures and property_reports, which the callbacks append to while the test thread reads
// them.
std::mutex sink_mutex;
std::vector<Picture> pictures;
std::vector<std::pair<std::string, std::string>> property_reports;
// Written only by OnRecordList: the records and the query id of the latest listing.
std::vector<ov_query_storage_record_response_s> listed;
std::string listed_id;

// The payload pointer is ignored; only service, format, size, timestamp and key flag are recorded.
void OnVideo(int service_id, ov_video_format_e format, unsigned char*, unsigned int size, unsigned int ts, int key) {
    frames.AddVideo(service_id, format, size, ts, key);
}
void OnAudio(int service_id, ov_audio_format_e format, unsigned char*, unsigned int size, unsigned int ts) {
    frames.AddAudio(service_id, format, size, ts);
}
// The bytes are copied into a string so the test can compare them after the callback returns; a
// null id is stored as "" with has_id false.
void OnPicture(unsigned char* buffer, unsigned int length, ov_event_type_e type, const char* id) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    pictures.push_back({std::string(reinterpret_cast<char*>(buffer), length), type, id ? id : "", id != nullptr});
}
void OnProperty(const char* key, const char* value) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    property_reports.emplace_back(key, value);
}
// Copies all num records and the id, replacing any earlier listing, and reports success with 0.
int OnRecordList(int num, const char* id, const ov_query_storage_record_response_s* records) {
    listed.assign(records, records + num);
    listed_id = id;
    return 0;
}

// The struct is zero-initialised and at most size - 1 bytes are copied, so the name always ends in
// a zero byte; longer prefixes are cut.
DummyIpcMediaFile MediaFile(const std::string& prefix) {
    DummyIpcMediaFile file{};
    std::strncpy(file.source_file, prefix.c_str(), sizeof(file.source_file) - 1);
    return file;
}

// Zero-initialised, so stream type, seek time and base time are 0 unless a test sets them.
DummyIpcMediaParam Param(int service_id) {
    DummyIpcMediaParam param{};
    param.service_id = service_id;
    return param;
}

// Each test gets two live and two playback sources, main "h265_aac" and sub "h264_g711a", plus a
// picture. live_ and vod_ own the arrays that config_ points into, so they must not be resized
// once a start has been made. TearDown stops the camera so every test begins with nothing running.
class SimulatedCameraTest : public testing::Test {
protected:
    void SetUp() override {
        // Without the generated media no case can run, so the ASSERT ends the test here.
        ASSERT_TRUE(TestMedia::Get().ok()) << "make_media.py failed";
        main_ = TestMedia::Get().Prefix("h265_aac");
        sub_ = TestMedia::Get().Prefix("h264_g711a");
        live_ = {MediaFile(main_), MediaFile(sub_)};
        vod_ = {MediaFile(main_), MediaFile(sub_)};
        picture_path_ = TestMedia::Get().Picture();
        config_.live_num = 2;
        config_.live_source = live_.data();
        config_.vod_num = 2;
        config_.vod_source = vod_.data();
        config_.picture_source = picture_path_.data();
        config_.picture_interval_s = 600;
        config_.video_handler = OnVideo;
        config_.audio_handler = OnAudio;
        config_.picture_handler = OnPicture;
        config_.set_property_handler = OnProperty;
        // The sinks are globals that outlive each test, so they are emptied here.
        frames.Clear();
        std::lock_guard<std::mutex> lock(sink_mutex);
        pictures.clear();
        property_reports.clear();
    }
    void TearDown() override { dummy_ipc_stop(); }

    // Goes through the singleton with the fake clock, so frames become due only when the test
    // calls clock_.Advance.
    void StartWithClock() { ASSERT_EQ(SimulatedCamera::GetInstance().Start(config_, clock_.Function()), 0); }
    // Waits for the first frame from position `from` on and returns it.
    camtest::Frame NextFrame(size_t from) {
        // EXPECT rather than ASSERT lets a timed-out wait be reported; at() then fails the test on
        // the missing frame instead of reading past the end.
        EXPECT_TRUE(frames.WaitForCount(from + 1));
        return frames.Frames().at(from);
    }

    // main_, sub_ and picture_path_ must outlive the start: the config points at picture_path_'s
    // characters.
    std::string main_, sub_, picture_path_;
    std::vector<DummyIpcMediaFile> live_, vod_;
    DummyIpcConfig config_{};
    camtest::FakeClock clock_;
};

// Each round drops one of the four handlers from a copy, so a start missing any one of them fails.
// A second start while running still returns 0.
TEST_F(SimulatedCameraTest, StartNeedsAConfigurationWithEveryHandler) {
    EXPECT_EQ(dummy_ipc_start(nullptr), -1);
    for (int missing = 0; missing < 4; ++missing) {
        DummyIpcConfig config = config_;
        if (missing == 0) config.video_handler = nullptr;
        if (missing == 1) config.audio_handler = nullptr;
        if (missing == 2) config.picture_handler = nullptr;
        if (missing == 3) config.set_property_handler = nullptr;
        EXPECT_EQ(dummy_ipc_start(&config), -1) << missing;
    }
    EXPECT_EQ(dummy_ipc_start(&config_), 0);
    EXPECT_EQ(dummy_ipc_start(&config_), 0);  // already started
}

// A missing set is reported once for each of its three files (.index, .meta and the data file),
// and the missing picture after it; the start fails, so live parameters stay unavailable.
TEST_F(SimulatedCameraTest, EveryMissingFileIsReported) {
    testsupport::TempDir dir;
    const std::string missing = dir.File("gone");
    live_[1] = MediaFile(missing);
    const std::string picture = dir.File("none.jpg");
    config_.picture_source = const_cast<char*>(picture.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(dummy_ipc_start(&config_), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Check files failed: " + missing + ".index\nCheck files failed: " + missing +
                  ".meta\nCheck files failed: " + missing + "\nCheck files failed: " + picture + "\n");
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    EXPECT_EQ(dummy_ipc_get_live_media_param(&video, &audio, &duration), -1);
}

// 70000 bytes is past the 65536-byte limit, so the start fails with one message.
TEST_F(SimulatedCameraTest, APictureOver65536BytesFailsTheStart) {
    testsupport::TempDir dir;
    const std::string picture = dir.File("big.jpg");
    ASSERT_TRUE(testsupport::WriteFile(picture, std::string(70000, 'j')));
    config_.picture_source = const_cast<char*>(picture.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(dummy_ipc_start(&config_), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "File is too large: " + picture + "\n");
}

// Round 0 runs before any start, round 1 after a start and stop; each call fails with -1, and the
// void get_all_property delivers nothing to the sinks.
TEST_F(SimulatedCameraTest, NothingWorksBeforeAStartOrAfterAStop) {
    for (int round = 0; round < 2; ++round) {
        DummyIpcMediaParam param = Param(1);
        ov_video_param_s video{};
        ov_audio_param_s audio{};
        double duration = 0;
        EXPECT_EQ(dummy_ipc_live(DUMMY_IPC_MEDIA_START, &param), -1);
        EXPECT_EQ(dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_START, &param), -1);
        EXPECT_EQ(dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_SEEK, &param), -1);
        EXPECT_EQ(dummy_ipc_report_vod_list(0, 0, 0, "q", OnRecordList), -1);
        EXPECT_EQ(dummy_ipc_get_live_media_param(&video, &audio, &duration), -1);
        EXPECT_EQ(dummy_ipc_vod_get_media_param(&video, &audio, &duration), -1);
        EXPECT_EQ(dummy_ipc_capture("c"), -1);
        EXPECT_EQ(dummy_ipc_set_property("MicSwitch", "1"), -1);
        dummy_ipc_get_all_property();
        ASSERT_EQ(dummy_ipc_start(&config_), 0);
        dummy_ipc_stop();
    }
    std::lock_guard<std::mutex> lock(sink_mutex);
    EXPECT_TRUE(pictures.empty());
    EXPECT_TRUE(property_reports.empty());
}

// Each null pointer, including any single output pointer of the media-parameter getters, is
// refused with -1.
TEST_F(SimulatedCameraTest, NullArgumentsAreRefused) {
    ASSERT_EQ(dummy_ipc_start(&config_), 0);
    EXPECT_EQ(dummy_ipc_live(DUMMY_IPC_MEDIA_START, nullptr), -1);
    EXPECT_EQ(dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_START, nullptr), -1);
    EXPECT_EQ(dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_SEEK, nullptr), -1);
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    EXPECT_EQ(dummy_ipc_get_live_media_param(nullptr, &audio, &duration), -1);
    EXPECT_EQ(dummy_ipc_get_live_media_param(&video, nullptr, &duration), -1);
    EXPECT_EQ(dummy_ipc_vod_get_media_param(&video, &audio, nullptr), -1);
}

// The readers advance while no live service is started, so nothing is delivered. After START,
// service 5 gets a main-stream H.265 key frame first; 700 ms more brings at least five frames.
// After STOP, a further 1000 ms of clock adds none.
TEST_F(SimulatedCameraTest, LiveStreamReachesItsServiceFromAKeyFrameUntilStopped) {
    StartWithClock();
    clock_.Advance(500);
    LetReaderRun();
    EXPECT_EQ(frames.Count(), 0u);  // the readers run, but nobody watches
    DummyIpcMediaParam param = Param(5);
    ASSERT_EQ(dummy_ipc_live(DUMMY_IPC_MEDIA_START, &param), 0);
    camtest::Frame first = NextFrame(0);
    EXPECT_EQ(first.service_id, 5);
    EXPECT_EQ(first.key, 1);
    EXPECT_EQ(first.format, OV_VIDEO_FORMAT_H265);
    clock_.Advance(700);
    ASSERT_TRUE(frames.WaitForCount(5));
    ASSERT_EQ(dummy_ipc_live(DUMMY_IPC_MEDIA_STOP, &param), 0);
    LetReaderRun();
    const size_t stopped_at = frames.Count();
    clock_.Advance(1000);
    LetReaderRun();
    EXPECT_EQ(frames.Count(), stopped_at);
}

// stream_type 0 selects the sub stream. The change keeps service 5 and starts at a key frame, and
// the live parameters then describe the sub set: H.264 at 10 fps, G.711A at 8000 Hz, 2.0 s long.
TEST_F(SimulatedCameraTest, ChangingToTheSubStreamKeepsTheServiceAndStartsAtAKeyFrame) {
    StartWithClock();
    DummyIpcMediaParam param = Param(5);
    ASSERT_EQ(dummy_ipc_live(DUMMY_IPC_MEDIA_START, &param), 0);
    NextFrame(0);  // the key frame the service starts with, before time moves on
    clock_.Advance(400);
    // LetReaderRun lets frames already due arrive before the count is taken, so before indexes the
    // first frame sent after the change.
    ASSERT_TRUE(frames.WaitForCount(3));
    LetReaderRun();
    const size_t before = frames.Count();
    param.stream_type = 0;
    ASSERT_EQ(dummy_ipc_live(DUMMY_IPC_MEDIA_CHANGE_STREAM, &param), 0);
    camtest::Frame next = NextFrame(before);
    EXPECT_EQ(next.service_id, 5);
    EXPECT_EQ(next.key, 1);
    EXPECT_EQ(next.format, OV_VIDEO_FORMAT_H264);
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    ASSERT_EQ(dummy_ipc_get_live_media_param(&video, &audio, &duration), 0);
    EXPECT_EQ(video.format, OV_VIDEO_FORMAT_H264);
    EXPECT_EQ(video.fps, 10u);
    EXPECT_EQ(audio.format, OV_AUDIO_FORMAT_G711A);
    EXPECT_EQ(audio.sample_rate, OV_AUDIO_SAMPLE_RATE_8000);
    EXPECT_EQ(duration, 2.0);
    clock_.Advance(300);
    LetReaderRun();
    for (const auto& frame : frames.Frames()) EXPECT_EQ(frame.service_id, 5);
}

// PAUSE, START, SEEK in that order leaves playback paused, so no frame arrives until UNPAUSE.
// Seeking to 500 starts at the sub file's key frame at 1000, stamped base 10000 + 1000 = 11000.
// After STOP the reported duration drops to 0.
TEST_F(SimulatedCameraTest, FilePlaybackAsTheDemoStartsIt) {
    StartWithClock();
    DummyIpcMediaParam param = Param(8);
    std::strncpy(param.source_file, sub_.c_str(), sizeof(param.source_file) - 1);
    param.base_time_ms = 10000;
    param.seek_timestamp_ms = 500;
    ASSERT_EQ(dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_PAUSE, &param), 0);
    ASSERT_EQ(dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_START, &param), 0);
    ASSERT_EQ(dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_SEEK, &param), 0);
    LetReaderRun();
    EXPECT_EQ(frames.Count(), 0u);  // paused until the relay resumes
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    ASSERT_EQ(dummy_ipc_vod_get_media_param(&video, &audio, &duration), 0);
    EXPECT_EQ(video.format, OV_VIDEO_FORMAT_H264);
    ASSERT_EQ(dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_UNPAUSE, &param), 0);
    camtest::Frame first = NextFrame(0);
    EXPECT_EQ(first.service_id, 8);
    EXPECT_EQ(first.key, 1);
    EXPECT_EQ(first.timestamp, 10000u + 1000u);
    ASSERT_EQ(dummy_ipc_vod_by_file(DUMMY_IPC_MEDIA_STOP, &param), 0);
    ASSERT_EQ(dummy_ipc_vod_get_media_param(&video, &audio, &duration), 0);
    EXPECT_EQ(duration, 0.0);
}

TEST_F(SimulatedCameraTest, PlaybackByTimeWalksTheRecordings) {
    StartWithClock();
    DummyIpcMediaParam param = Param(6);
    // 3 s then 2 s: 4500 ms is 1500 ms into the second recording, whose last key frame before its end is 1000.
    param.seek_timestamp_ms = 4500;
    // A seek by time starts playback paused, so nothing arrives until UNPAUSE.
    ASSERT_EQ(dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_SEEK, &param), 0);
    LetReaderRun();
    EXPECT_EQ(frames.Count(), 0u);  // started paused
    ASSERT_EQ(dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_UNPAUSE, &param), 0);
    camtest::Frame first = NextFrame(0);
    EXPECT_EQ(first.format, OV_VIDEO_FORMAT_H264);
    // 3000 is where the second recording starts on the time line; 1000 is its key frame, giving
    // 4000.
    EXPECT_EQ(first.timestamp, 3000u + 1000u);
    EXPECT_EQ(first.service_id, 6);

    param.seek_timestamp_ms = 5001;  // past the end: nothing changes
    ASSERT_EQ(dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_SEEK, &param), 0);
    ASSERT_EQ(dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_START, &param), 0);  // no effect by time
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    // The ignored seek and START left the H.264 recording selected.
    ASSERT_EQ(dummy_ipc_vod_get_media_param(&video, &audio, &duration), 0);
    EXPECT_EQ(video.format, OV_VIDEO_FORMAT_H264);

    // While playing, a seek into the first recording switches files and keeps playing.
    LetReaderRun();
    const size_t before = frames.Count();
    // 1200 lies in the first recording, whose base is 0; playback resumes at its next key frame,
    // 2000, so the stamp is 0 + 2000.
    param.seek_timestamp_ms = 1200;
    ASSERT_EQ(dummy_ipc_vod_by_utc(DUMMY_IPC_MEDIA_SEEK, &param), 0);
    camtest::Frame switched = NextFrame(before);
    EXPECT_EQ(switched.format, OV_VIDEO_FORMAT_H265);
    EXPECT_EQ(switched.key, 1);
    EXPECT_EQ(switched.timestamp, 2000u);
}

// Recordings of 3 s and 2 s listed from 1000 run 1000–1003 and 1003–1005; the first name is main_
// cut to 63 characters.
TEST_F(SimulatedCameraTest, RecordListCoversEveryRecordingBackToBack) {
    ASSERT_EQ(dummy_ipc_start(&config_), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(dummy_ipc_report_vod_list(1000, 1001, 1, "query-7", OnRecordList), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dummy_ipc_report_vod_list result: 0\n");
    EXPECT_EQ(listed_id, "query-7");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(std::string(listed[0].file_name), main_.substr(0, 63));
    EXPECT_EQ(listed[0].start_time, 1000u);
    EXPECT_EQ(listed[0].stop_time, 1003u);
    EXPECT_EQ(listed[1].start_time, 1003u);
    EXPECT_EQ(listed[1].stop_time, 1005u);
    EXPECT_EQ(listed[1].record_type, OV_STORAGE_RECORD_INITIATIVE);
}

// The picture is checked right after capture returns, with no wait, so delivery happens within the
// call.
TEST_F(SimulatedCameraTest, CaptureDeliversThePictureWithItsId) {
    ASSERT_EQ(dummy_ipc_start(&config_), 0);
    EXPECT_EQ(dummy_ipc_capture("trigger-1"), 0);
    std::lock_guard<std::mutex> lock(sink_mutex);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].bytes, testsupport::ReadFile(picture_path_));
    EXPECT_EQ(pictures[0].type, OV_TRIGGER_PIC);
    EXPECT_EQ(pictures[0].id, "trigger-1");
}

// A null key is printed as empty and reported as "". The full report then adds its 17 entries
// after the two set reports and includes MicSwitch at 1.
TEST_F(SimulatedCameraTest, PropertiesAreSetAndReported) {
    ASSERT_EQ(dummy_ipc_start(&config_), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dummy_ipc_set_property("MicSwitch", "1"), 0);
    EXPECT_EQ(dummy_ipc_set_property(nullptr, "2"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Set property :MicSwitch 1\nSet property : 2\n");
    dummy_ipc_get_all_property();
    std::lock_guard<std::mutex> lock(sink_mutex);
    ASSERT_EQ(property_reports.size(), 2u + 17u);
    EXPECT_EQ(property_reports[0], (std::pair<std::string, std::string>{"MicSwitch", "1"}));
    EXPECT_EQ(property_reports[1], (std::pair<std::string, std::string>{"", "2"}));
    EXPECT_NE(std::find(property_reports.begin() + 2, property_reports.end(),
                        std::pair<std::string, std::string>{"MicSwitch", "1"}),
              property_reports.end());
}

// With one live source and no playback sources, the start uses sets named aac_h265_768 and
// aac_h265_640 and the picture 1.jpg from the working directory, so copies are placed in a
// temporary directory. All results are gathered and the directory restored before any ASSERT,
// since a failing ASSERT returns early and would leave the process in the wrong directory.
TEST_F(SimulatedCameraTest, OneLiveSourceIsIgnoredForTheDefaults) {
    testsupport::TempDir dir;
    camtest::CopySet(main_, dir.File("aac_h265_768"));
    camtest::CopySet(sub_, dir.File("aac_h265_640"));
    testsupport::WriteFile(dir.File("1.jpg"), testsupport::ReadFile(picture_path_));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    live_[0] = MediaFile(sub_);  // would make the main stream H.264 if it were used
    config_.live_num = 1;
    config_.vod_num = 0;
    config_.picture_source = nullptr;
    const int started = dummy_ipc_start(&config_);
    ov_video_param_s video{};
    ov_audio_param_s audio{};
    double duration = 0;
    const int got = dummy_ipc_get_live_media_param(&video, &audio, &duration);
    listed.clear();
    dummy_ipc_report_vod_list(0, 0, 0, "q", OnRecordList);
    dummy_ipc_stop();
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(started, 0);
    ASSERT_EQ(got, 0);
    EXPECT_EQ(video.format, OV_VIDEO_FORMAT_H265);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_STREQ(listed[0].file_name, "aac_h265_768");
    EXPECT_STREQ(listed[1].file_name, "aac_h265_640");
}

}  // namespace
