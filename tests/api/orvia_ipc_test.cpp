/*
 * Exercises the ov_* C interface through a gtest fixture that captures every log record, so each
 * test checks return codes together with the exact messages, levels and source files that the
 * interface and its services log. OvApiTest destroys the SDK and clears the device recorder and
 * the log capture before each test, and destroys it again afterwards, so every case starts
 * uninitialised. OvApiRunningTest adds a successful ov_init and waits for the P2P threads before
 * it clears the logs. Table-driven cases run under SCOPED_TRACE and cover init validation, the
 * lifecycle, calls before and during initialisation, the cloud adapter, ov_control and the verbose
 * parameter dump that each call writes first. DestroyRace is a log sink built on a mutex and a
 * condition variable; it parks a frame thread and ov_destroy at chosen log lines to force an
 * ordering between them.
 */
#include "orvia_ipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "biz/streaming/p2p/rtcMdl.h"
#include "biz/streaming/stream_session.h"
#include "biz/streaming/voice_intercom_manager.h"
#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "common/timer_service.h"
#include "eventually.h"
#include "log_capture.h"
#include "orvia_ipc_dump.h"
#include "orvia_ipc_services.h"
#include "rtmp/rtmp_sdk/engine/rtmp_log.h"
#include "test_config.h"
#include "utils/logger.h"

namespace {

using testconfig::DeviceRecorder;
using testconfig::ValidConfig;

// Every parameter dump is framed by kStart and kStop. Tests build the expected dump as a header
// line, kStart, the field lines and kStop, joined by Lines.
const std::string kStart = "--------------------param----start--------------------";
const std::string kStop = "--------------------param----stop--------------------";

// Joins the lines with "\n" between them and none at the end: {"a","b"} gives "a\nb" and an empty
// vector gives "". The separator depends on whether text is still empty, so an empty first element
// adds no separator.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Base fixture. Each test starts with the SDK destroyed, the recorder empty and the log capture
// cleared, so counts and indexes only see that test's own records.
class OvApiTest : public testing::Test {
protected:
    // ov_destroy runs first so that state left by an earlier test, even one that stopped on a
    // failed ASSERT, cannot carry over. A callback delay of 0 makes the recorded device callbacks
    // return at once unless a test asks for a delay.
    void SetUp() override {
        ov_destroy();
        DeviceRecorder::Get().Clear();
        DeviceRecorder::Get().callback_sleep_ms = 0;
        logs_.Clear();
    }
    // Destroying again stops the service threads before the next test's SetUp. Resetting to
    // LEVEL_DEBUG gives the next test the level that ControlBeforeInitFailsWithoutADump and
    // ControlLogLevel compare against.
    void TearDown() override {
        ov_destroy();
        testsupport::LogCapture restore;  // a test may have installed its own sink
        logger_set_level(LEVEL_DEBUG);
    }
    // Index of the first record whose message is text, or -1.
    int IndexOf(const std::string& text) const {
        // Scans a snapshot of the records in order, so a repeated message yields its earliest
        // index. Tests compare two such indexes to check which line was logged first.
        auto records = logs_.Records();
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].message == text) return static_cast<int>(i);
        }
        return -1;
    }
    int ErrorCount() const {
        int count = 0;
        // Counts every LEVEL_ERROR record since the last Clear, whatever its source.
        for (const auto& record : logs_.Records()) count += record.level == LEVEL_ERROR ? 1 : 0;
        return count;
    }
    // ov_init's start sequence left every service down: the dispatcher gone, the pool and queues stopped.
    void ExpectEverythingDown() const {
        EXPECT_FALSE(DeviceDispatch::HasInstance());
        EXPECT_FALSE(StreamSession::HasInstance());
        EXPECT_FALSE(VoiceIntercomManagerV2::HasInstance());
        EXPECT_FALSE(CRTCMdl::HasInstance());
        // Equal start and stop counts mean that every pool or queue started during the capture was
        // stopped again. This holds only while the capture covers the whole start sequence.
        EXPECT_EQ(logs_.Count("ThreadPool start success"), logs_.Count("ThreadPool stop success")) << logs_.Dump();
    }

    // The P2P service thread and the facade's unit thread log as they start, just after ov_init returns;
    // the log sink is replaced only once they have.
    void WaitForP2pThreadsStarted() const {
        // Eventually polls the predicate until both thread start lines are present. Tests that
        // clear logs_ or compare sinks do so only after this, so late start lines cannot land in
        // their checks.
        EXPECT_TRUE(testsupport::Eventually([this] {
            return logs_.Has("RTCServiceThread start") && logs_.Has("webrtc::CreatePeerConnectionFactory");
        })) << logs_.Dump();
    }

    // Whether the interface itself logged text (services log some of the same texts).
    bool InterfaceLogged(const std::string& text) const {
        for (const auto& record : logs_.Records()) {
            // A match needs both the exact message and a source path containing "orvia_ipc.cpp",
            // so a service logging the same text from another file does not count.
            if (record.message == text && record.file.find("orvia_ipc.cpp") != std::string::npos) return true;
        }
        return false;
    }

    // The log sink under test. Records, Count, Has and Dump all read what it captured since its
    // last Clear.
    testsupport::LogCapture logs_;
};

// ov_init ----------------------------------------------------------------------------------------------

TEST_F(OvApiTest, InitWithNullConfigurationWritesTheShortDumpAndFails) {
    // With a null configuration the dump has only the null-pointer line. The config service step
    // fails, and the interface still runs its destroy path before returning -1.
    EXPECT_EQ(ov_init(nullptr), -1);
    EXPECT_TRUE(logs_.Has(Lines({"[ov_init]", kStart, "ov_config_s point is null", kStop}), LEVEL_VERBOSE))
        << logs_.Dump();
    EXPECT_TRUE(logs_.Has("start config service failed", LEVEL_ERROR));
    EXPECT_TRUE(logs_.Has("Destroy success", LEVEL_INFO));
    ExpectEverythingDown();
}

// The first four records are the build banner at info level, checked by prefix (rfind at position
// 0 is a starts-with test). Record 4 is compared with InitDump of the same configuration, so this
// test checks where the dump sits and which file wrote it, not its contents.
TEST_F(OvApiTest, InitLogsBannerThenDumpThenStartsEverything) {
    ov_config_s config = ValidConfig();
    ASSERT_EQ(ov_init(&config), 0) << logs_.Dump();
    auto records = logs_.Records();
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records[0].message.rfind("Build version: ", 0), 0u);
    EXPECT_EQ(records[1].message.rfind("Build date:    ", 0), 0u);
    EXPECT_EQ(records[2].message.rfind("Build by:      ", 0), 0u);
    EXPECT_EQ(records[3].message.rfind("Build id:      ", 0), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i].level, LEVEL_INFO);
    EXPECT_EQ(records[4].message, InitDump(&config));
    EXPECT_EQ(records[4].file, "orvia_ipc.cpp");
    EXPECT_TRUE(logs_.Has("Init success", LEVEL_INFO));
    EXPECT_TRUE(logs_.Has("Start rtc service", LEVEL_INFO));
    // The common pool and the three queues.
    EXPECT_EQ(logs_.Count("ThreadPool start success"), 4);
    // The product key from ValidConfig reaches the dispatcher that ov_init built.
    EXPECT_EQ(DeviceDispatch::GetInstance()->GetProductKey(), "a1B2");
    EXPECT_EQ(ErrorCount(), 0) << logs_.Dump();
}

// Checks every field line of the dump and its order. Enum fields print as integers (STDOUT shows
// as "log_dest 1"). Callbacks print only whether they are set, as the cleared cloud_event_cb
// shows.
TEST_F(OvApiTest, InitDumpListsEveryFieldInOrder) {
    ov_config_s config = ValidConfig();
    config.log_dest = OV_LOG_DESTINATION_STDOUT;
    config.live_p2p_num = 4294967295u;  // unsigned fields print with %d
    config.stream_auto_save = 1;
    strcpy(config.stream_auto_save_path, "/tmp/save");
    config.cloud_event_cb = nullptr;
    // live_p2p_num 4294967295 is 0xFFFFFFFF; read as a signed 32-bit value it prints as "-1".
    EXPECT_EQ(InitDump(&config), Lines({"[ov_init]",
                                        kStart,
                                        "ov_config_s point is not null",
                                        "product_key a1B2",
                                        "device_name cam01",
                                        "device_secret s3cr3t",
                                        "log_level 3",
                                        "log_dest 1",
                                        "log_cb point is null",
                                        "storage_record_mode 2",
                                        "live_p2p_num -1",
                                        "storage_record_source_num 2",
                                        "stream_auto_check 0",
                                        "stream_auto_save 1",
                                        "stream_auto_save_path /tmp/save",
                                        "start_push_streaming_cb point is not null",
                                        "stop_push_streaming_cb point is not null",
                                        "on_push_streaming_cmd_cb point is not null",
                                        "start_voice_intercom_cb point is not null",
                                        "stop_voice_intercom_cb point is not null",
                                        "voice_intercom_receive_metadata_cb point is not null",
                                        "voice_intercom_receive_data_cb point is not null",
                                        "query_storage_record_cb point is not null",
                                        "query_storage_record_by_month_cb point is not null",
                                        "trigger_pic_capture_cb point is not null",
                                        "trigger_record_cb point is not null",
                                        "cloud_event_cb point is null",
                                        kStop}));
}

// product_key is filled to its full size with no terminator. The expected run of exactly 21
// characters, followed at once by the device_name line, shows that the dump reads no further than
// the field.
TEST_F(OvApiTest, InitDumpOfAnUnterminatedProductKeyStopsAtTheField) {
    ov_config_s config = ValidConfig();
    memset(config.product_key, 'p', sizeof(config.product_key));
    EXPECT_NE(InitDump(&config).find("\nproduct_key " + std::string(21, 'p') + "\ndevice_name cam01\n"),
              std::string::npos);
}

// Atomic because a sink may be called from service threads as well as from the test thread.
std::atomic<int> g_second_sink_records{0};
// Counts records only and ignores the format arguments. Any record reaching it would show that the
// second configuration's sink had been installed.
void CountingSink(ov_log_level_e, const char*, int, const char*, ...) { ++g_second_sink_records; }

// A second ov_init changes nothing, its log settings included: the running services' threads keep the sink
// and the level they were started with.
TEST_F(OvApiTest, InitTwiceSucceedsAndTheSecondConfigurationChangesNothing) {
    ov_config_s config = ValidConfig();
    ASSERT_EQ(ov_init(&config), 0);
    WaitForP2pThreadsStarted();
    // The sink and level in force after the first init, compared after each repeated call.
    const logger_cb sink = logger_sink();
    const int level = logger_level();
    g_second_sink_records = 0;
    ov_config_s again = ValidConfig();
    again.log_dest = OV_LOG_DESTINATION_USER_DEFINE;
    again.log_cb = CountingSink;
    // Cleared so that the "already init" line and the absence of "Init success" refer to the
    // repeated calls alone.
    logs_.Clear();
    EXPECT_EQ(ov_init(&again), 0);
    EXPECT_EQ(g_second_sink_records, 0);
    // Both the SDK logger and the RTMP engine still point at the first call's sink, not at
    // CountingSink.
    EXPECT_EQ(reinterpret_cast<void*>(logger_sink()), reinterpret_cast<void*>(sink));
    EXPECT_EQ(reinterpret_cast<void*>(RTMP_LogSink()), reinterpret_cast<void*>(sink));
    EXPECT_TRUE(logs_.Has("SDK is already init, do nothing", LEVEL_INFO));
    again.log_dest = OV_LOG_DESTINATION_STDOUT;
    // Requests a level other than the current one (ERROR when the current value equals
    // OV_LOG_VERBOSE, VERBOSE otherwise), so an unchanged logger_level shows that the repeated
    // call ignored it.
    again.log_level = level == OV_LOG_VERBOSE ? OV_LOG_ERROR : OV_LOG_VERBOSE;
    EXPECT_EQ(ov_init(&again), 0);
    EXPECT_EQ(logger_level(), level);
    EXPECT_FALSE(logs_.Has("Init success"));
    EXPECT_EQ(DeviceDispatch::GetInstance()->GetProductKey(), "a1B2");
}

// After init the RTMP engine's sink is the SDK's sink, so RTMP_LOGE output is formatted and
// captured like SDK lines, at error level.
TEST_F(OvApiTest, RtmpEngineLogsThroughTheSdkSinkAfterInit) {
    ov_config_s config = ValidConfig();
    ASSERT_EQ(ov_init(&config), 0);
    EXPECT_EQ(reinterpret_cast<void*>(RTMP_LogSink()), reinterpret_cast<void*>(logger_sink()));
    RTMP_LOGE("engine says %d", 7);
    EXPECT_TRUE(logs_.Has("engine says 7", LEVEL_ERROR));
}

// Clearing trigger_record_cb makes init fail, yet the STDOUT destination has already applied the
// requested level. The second, file-destination init succeeds without touching the level.
TEST_F(OvApiTest, StdoutDestinationSetsTheLevelEvenWhenInitThenFails) {
    ov_config_s config = ValidConfig();
    config.log_dest = OV_LOG_DESTINATION_STDOUT;
    config.log_level = OV_LOG_VERBOSE;
    config.trigger_record_cb = nullptr;
    EXPECT_EQ(ov_init(&config), -1);
    EXPECT_EQ(logger_level(), LEVEL_VERBOSE);
    config = ValidConfig();
    config.log_dest = OV_LOG_DESTINATION_FILE;
    config.log_level = OV_LOG_ERROR;
    ASSERT_EQ(ov_init(&config), 0);
    EXPECT_EQ(logger_level(), LEVEL_VERBOSE);  // a file destination leaves the logger as it is
}

// One failing init attempt: the change applied to a valid configuration, and what its logs must
// show.
struct FailingInitCase {
    // The label shown through SCOPED_TRACE when an expectation fails.
    const char* name;
    std::function<void(ov_config_s&)> change;
    std::vector<std::string> errors;  // in order; every error line of the attempt
    int pools_started;                // pool and queues started (and stopped again) before the failure
};

// The peer-connection facade's own error lines when a started P2P module is taken down again.
const char* const kP2pSignOut[] = {"before SignOut!!!!!!!!!!!!!", "after SignOut!!!!!!!!!!!!!"};

TEST_F(OvApiTest, FailedInitLogsItsStepAndLeavesEverythingDown) {
    // The first two cases fail in the config service before any pool starts. The storage-mode
    // cases fail after the common pool and three queues have started, with a single error line.
    // The save-path cases fail after that too, and add the P2P sign-out lines.
    const FailingInitCase cases[] = {
        {"product key of 21", [](ov_config_s& c) { memset(c.product_key, 'k', 21); },
         {"start config service failed"}, 0},
        {"no start callback", [](ov_config_s& c) { c.start_push_streaming_cb = nullptr; },
         {"start config service failed"}, 0},
        {"live storage mode", [](ov_config_s& c) { c.storage_record_mode = OV_STREAM_CMD_LIVE; },
         {"Storage record mode is error, mode = 0"}, 4},
        {"pre-event storage mode", [](ov_config_s& c) { c.storage_record_mode = OV_STREAM_CMD_PRE_EVENT_RECORD; },
         {"Storage record mode is error, mode = 3"}, 4},
        // Saving is part of the check: with the check off no directory is accepted.
        {"saving with checks off",
         [](ov_config_s& c) {
             // With the check off, even a path ending in '/' is refused: "Stream check is close"
             // comes first, then the path error.
             c.stream_auto_check = 0;
             c.stream_auto_save = 1;
             strcpy(c.stream_auto_save_path, "/tmp/");
         },
         {"Stream check is close", "Stream auto save path is not correct, path = /tmp/", kP2pSignOut[0],
          kP2pSignOut[1]},
         4},
        {"save path without its slash",
         [](ov_config_s& c) {
             // With the check on, "/tmp" is rejected only because its last character is not '/'.
             c.stream_auto_check = 1;
             c.stream_auto_save = 1;
             strcpy(c.stream_auto_save_path, "/tmp");
         },
         {"Path \"/tmp\" is not legal, the last character should be '/'",
          "Stream auto save path is not correct, path = /tmp", kP2pSignOut[0], kP2pSignOut[1]},
         4},
        {"save path of 33 characters without terminator",
         [](ov_config_s& c) {
             c.stream_auto_check = 1;
             c.stream_auto_save = 1;
             // The whole save path field is filled with no terminator. The messages show exactly
             // 33 characters, so the path is read no further than the field.
             memset(c.stream_auto_save_path, 'p', sizeof(c.stream_auto_save_path));
         },
         {"Path \"" + std::string(33, 'p') + "\" is not legal, the last character should be '/'",
          "Stream auto save path is not correct, path = " + std::string(33, 'p'), kP2pSignOut[0],
          kP2pSignOut[1]},
         4},
    };
    // Each case starts from a fresh valid configuration and a cleared capture. The error lines
    // must match the case's list exactly and in order.
    for (const FailingInitCase& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        ov_config_s config = ValidConfig();
        c.change(config);
        EXPECT_EQ(ov_init(&config), -1);
        std::vector<std::string> errors;
        for (const auto& record : logs_.Records()) {
            if (record.level == LEVEL_ERROR) errors.push_back(record.message);
        }
        EXPECT_EQ(errors, c.errors) << logs_.Dump();
        EXPECT_EQ(logs_.Count("ThreadPool start success"), c.pools_started);
        // InterfaceLogged is used because services also log "Destroy success"; only the
        // interface's own line proves it took its destroy path.
        EXPECT_TRUE(InterfaceLogged("Destroy success"));
        EXPECT_FALSE(InterfaceLogged("Init success"));
        ExpectEverythingDown();
        logs_.Clear();
        // A later call still sees the SDK as uninitialised, so a failed init leaves no
        // half-initialised state behind.
        EXPECT_EQ(ov_post_pre_complete(1), -1);
        EXPECT_TRUE(logs_.Has("SDK is not init yet", LEVEL_ERROR));
    }
}

TEST_F(OvApiTest, PlaybackSourcesAreClampedToOneToEight) {
    const struct {
        uint32_t given;
        unsigned expected;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {8, 8}, {9, 8}, {20, 8}, {4294967295u, 8}};
    for (const auto& c : cases) EXPECT_EQ(ClampVodSupport(c.given), c.expected) << c.given;
}

// Only the two storage-record modes are accepted: BY_FILE selects VOD_MODE_UTC_TO_NAME and
// BY_UTC_TIME selects VOD_MODE_UTC. Live and pre-event modes return -1, and their settings are not
// checked.
TEST_F(OvApiTest, StorageRecordModeSelectsThePlaybackMode) {
    const struct {
        ov_stream_type_e mode;
        int result;
        VodMode vod_mode;
    } cases[] = {
        {OV_STREAM_CMD_STORAGE_RECORD_BY_FILE, 0, VOD_MODE_UTC_TO_NAME},
        {OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME, 0, VOD_MODE_UTC},
        {OV_STREAM_CMD_LIVE, -1, VOD_MODE_UTC},
        {OV_STREAM_CMD_PRE_EVENT_RECORD, -1, VOD_MODE_UTC},
    };
    for (const auto& c : cases) {
        ov_config_s config = ValidConfig();
        config.storage_record_mode = c.mode;
        // 20 sources are asked for so that a successful call also shows the clamp to 8.
        config.storage_record_source_num = 20;
        PlaybackSettings settings{0, VOD_MODE_UTC};
        EXPECT_EQ(PlaybackSettingsOf(config, &settings), c.result) << c.mode;
        if (c.result == 0) {
            EXPECT_EQ(settings.vod_mode, c.vod_mode);
            EXPECT_EQ(settings.vod_support, 8u);
        }
    }
}

TEST_F(OvApiTest, DeviceIdentifierJoinsProductKeyAndDeviceName) {
    // The identifier is the product key and the device name joined by '_'.
    EXPECT_EQ(DeviceIdentifier("a1B2", "cam01"), "a1B2_cam01");
}

// ov_destroy -------------------------------------------------------------------------------------------

TEST_F(OvApiTest, DestroyWithoutInitSucceedsAndCreatesNothing) {
    // Without init, destroy returns 0 each time. Its dump header is "ov_destroy" without brackets
    // and has no field lines between kStart and kStop.
    EXPECT_EQ(ov_destroy(), 0);
    EXPECT_EQ(ov_destroy(), 0);
    EXPECT_TRUE(logs_.Has(Lines({"ov_destroy", kStart, kStop}), LEVEL_VERBOSE)) << logs_.Dump();
    EXPECT_EQ(logs_.Count("Destroy success"), 2);
    EXPECT_FALSE(DeviceDispatch::HasInstance());
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_FALSE(logs_.Has("Not inited yet"));
}

// Three full rounds show that destroy leaves nothing that blocks the next init.
TEST_F(OvApiTest, InitDestroyInitAgain) {
    for (int round = 0; round < 3; ++round) {
        ov_config_s config = ValidConfig();
        // Each round uses a new name (cam00, cam01, cam02), so a matching dispatcher name proves
        // the dispatcher was rebuilt from that round's configuration.
        snprintf(config.device_name, sizeof(config.device_name), "cam%02d", round);
        ASSERT_EQ(ov_init(&config), 0) << round;
        EXPECT_EQ(DeviceDispatch::GetInstance()->GetDeviceName(), config.device_name);
        EXPECT_EQ(ov_destroy(), 0);
        EXPECT_FALSE(DeviceDispatch::HasInstance());
    }
    // Three rounds of the common pool plus three queues give 3 × 4 = 12 starts and 12 stops.
    EXPECT_EQ(logs_.Count("ThreadPool start success"), 12);
    EXPECT_EQ(logs_.Count("ThreadPool stop success"), 12);
}

TEST_F(OvApiTest, DestroyClearsTheConfigurationBeforeTheUserQueueDrains) {
    ov_config_s config = ValidConfig();
    ASSERT_EQ(ov_init(&config), 0);
    // Long enough that ov_destroy comes while the first call runs, also on an emulated target.
    DeviceRecorder::Get().callback_sleep_ms = 80 * OV_TEST_TIME_SCALE;
    // A start and then a stop are queued for the same id. The start's callback sleeps, so the stop
    // waits behind it on the user queue.
    ASSERT_EQ(DeviceDispatch::GetInstance()->StartPushStreamingAsync(1, OV_STREAM_CMD_LIVE, nullptr), 0);
    ASSERT_EQ(DeviceDispatch::GetInstance()->StopPushStreamingAsync(1), 0);
    // Waits up to 200 × 2 ms = 400 ms for the recorder to show the start callback running.
    for (int i = 0; i < 200 && DeviceRecorder::Get().Calls().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ov_destroy(), 0);
    // The running call finished; the queued one found the configuration gone.
    auto texts = DeviceRecorder::Get().Texts();
    // Only the start's own two texts are present. The queued stop left no trace because the
    // configuration it needed was already gone.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("start 1 type 0", 0), 0u);
    EXPECT_EQ(texts[1].rfind("end start 1", 0), 0u);
}

// Calls before init ------------------------------------------------------------------------------------

struct ApiCall {
    const char* name;
    std::function<int()> call;
};

// Format H265, 25 fps and a 2000 ms key-frame interval, as the dump cases print them.
const ov_video_param_s kVideo = {OV_VIDEO_FORMAT_H265, 25, 2000};
const ov_audio_param_s kAudio = {OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_44100, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_STEREO};
// Shared 8-byte frame passed to the stream calls; sizeof gives its length of 8.
unsigned char g_frame[8] = {0, 0, 0, 1, 0x65, 1, 2, 3};
// dev_id 0, id "11" of length 2, service id "StartPushStreaming" of length 18 and request "{}" of
// length 2, in the field order the adapter dump prints.
const ov_tessera_adapter_property_s kMessage = {0, "11", 2, "StartPushStreaming", 18, "{}", 2};

// Every public call except ov_init, ov_destroy and ov_control, each with arguments well formed
// enough that the init check is what makes it fail.
std::vector<ApiCall> EveryCallButInitDestroyControl() {
    return {
        {"ov_stream_send_config", [] { return ov_stream_send_config(1, 512, 10.5, &kVideo, &kAudio); }},
        {"ov_stream_send_video",
         [] { return ov_stream_send_video(1, OV_VIDEO_FORMAT_H264, g_frame, sizeof(g_frame), 1, 40); }},
        {"ov_stream_send_audio",
         [] { return ov_stream_send_audio(1, OV_AUDIO_FORMAT_AAC, g_frame, sizeof(g_frame), 40); }},
        {"ov_post_alarm_image", [] { return ov_post_alarm_image("jpeg", 4, OV_EVENT_HUMAN, "a1"); }},
        {"ov_voice_intercom_start_service", [] { return ov_voice_intercom_start_service(2, &kAudio); }},
        {"ov_voice_intercom_send_audio", [] { return ov_voice_intercom_send_audio(2, "pcm", 3, 20); }},
        {"ov_voice_intercom_stop_service", [] { return ov_voice_intercom_stop_service(2); }},
        {"ov_tessera_adapter", [] { return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, &kMessage); }},
        {"ov_post_file_close", [] { return ov_post_file_close(1, "a.mp4"); }},
        {"ov_post_pre_complete", [] { return ov_post_pre_complete(1); }},
    };
}

// Before init, each call writes exactly two records: its verbose dump, which starts with "[name]"
// and kStart, and then the single "SDK is not init yet" error.
TEST_F(OvApiTest, EveryCallBeforeInitDumpsThenFails) {
    for (const ApiCall& c : EveryCallButInitDestroyControl()) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        EXPECT_EQ(c.call(), -1);
        auto records = logs_.Records();
        ASSERT_EQ(records.size(), 2u) << logs_.Dump();
        EXPECT_EQ(records[0].level, LEVEL_VERBOSE);
        EXPECT_EQ(records[0].message.rfind(std::string("[") + c.name + "]\n" + kStart + "\n", 0), 0u);
        EXPECT_EQ(records[1].message, "SDK is not init yet");
        EXPECT_EQ(records[1].level, LEVEL_ERROR);
    }
}

// ov_control checks init without writing a dump first, so its only record is the error. The log
// level stays as TearDown left it.
TEST_F(OvApiTest, ControlBeforeInitFailsWithoutADump) {
    EXPECT_EQ(ov_control(OV_CONTROL_LOG_LEVEL, 4), -1);
    auto records = logs_.Records();
    ASSERT_EQ(records.size(), 1u) << logs_.Dump();
    EXPECT_EQ(records[0].message, "SDK is not init yet");
    EXPECT_EQ(logger_level(), LEVEL_DEBUG);
}

// Calls while initialised ------------------------------------------------------------------------------

class OvApiRunningTest : public OvApiTest {
protected:
    // Init and the P2P thread wait happen before the clear, so each test's captured lines start
    // from an idle, running SDK.
    void SetUp() override {
        OvApiTest::SetUp();
        ov_config_s config = ValidConfig();
        ASSERT_EQ(ov_init(&config), 0);
        WaitForP2pThreadsStarted();
        logs_.Clear();
    }
    // Messages at error level, in order.
    std::vector<std::string> Errors() const {
        // Collects error messages in log order, so tests can demand exactly one expected line and
        // no others.
        std::vector<std::string> errors;
        for (const auto& record : logs_.Records()) {
            if (record.level == LEVEL_ERROR) errors.push_back(record.message);
        }
        return errors;
    }
};

// One call with the single error line it must produce, matched exactly so that any extra error
// fails the case.
struct CheckedCall {
    const char* name;
    std::function<int()> call;
    const char* error;  // the one error line
};

// Argument checks run while initialised. The two negative-length picture cases show the order: a
// trigger picture of length -4 reports a data error, not the failed query that the same id gives
// at length 4.
TEST_F(OvApiRunningTest, ArgumentChecks) {
    const CheckedCall cases[] = {
        {"config without audio", [] { return ov_stream_send_config(1, 512, 0, &kVideo, nullptr); },
         "invalid parameter(s)"},
        {"config without video", [] { return ov_stream_send_config(1, 512, 0, nullptr, &kAudio); },
         "invalid parameter(s)"},
        {"video without buffer", [] { return ov_stream_send_video(1, OV_VIDEO_FORMAT_H264, nullptr, 5, 0, 0); },
         "invalid param, null pointer"},
        {"audio without buffer", [] { return ov_stream_send_audio(1, OV_AUDIO_FORMAT_PCM, nullptr, 5, 0); },
         "invalid param, null pointer"},
        {"file close without name", [] { return ov_post_file_close(1, nullptr); }, "Invalid param filename"},
        {"alarm with an id", [] { return ov_post_alarm_image("jpeg", 4, OV_EVENT_HUMAN, "a1"); },
         "Alarm event, id should be empty"},
        {"picture nobody asked for", [] { return ov_post_alarm_image("jpeg", 4, OV_TRIGGER_PIC, "t9"); },
         "Trigger picture, query data failed, id = t9"},
        {"picture of negative length", [] { return ov_post_alarm_image("jpeg", -4, OV_TRIGGER_PIC, "t9"); },
         "Trigger picture, data error, id = t9"},
        {"alarm of negative length", [] { return ov_post_alarm_image("jpeg", -1, OV_EVENT_HUMAN, nullptr); },
         "Invalid params, image_size -1"},
    };
    for (const CheckedCall& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << logs_.Dump();
    }
}

// Initialisation alone creates no streaming session, so id 1 is unknown to every stream call.
TEST_F(OvApiRunningTest, CallsForServicesStillToComeFailWithOneLine) {
    const CheckedCall cases[] = {
        // Without a streaming session, every stream call names the id it does not know.
        {"ov_stream_send_config", [] { return ov_stream_send_config(1, 512, 10.5, &kVideo, &kAudio); },
         "Service id is not exist, service_id = 1"},
        {"ov_stream_send_video",
         [] { return ov_stream_send_video(1, OV_VIDEO_FORMAT_H264, g_frame, sizeof(g_frame), 1, 40); },
         "Service id is not exist, service_id = 1"},
        {"ov_stream_send_audio",
         [] { return ov_stream_send_audio(1, OV_AUDIO_FORMAT_AAC, g_frame, sizeof(g_frame), 40); },
         "Service id is not exist, service_id = 1"},
        {"ov_post_file_close", [] { return ov_post_file_close(1, "a.mp4"); }, "Service id is not exist, service_id = 1"},
        {"ov_post_pre_complete", [] { return ov_post_pre_complete(1); }, "Service id is not exist, service_id = 1"},
    };
    for (const CheckedCall& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << logs_.Dump();
    }
}

TEST_F(OvApiRunningTest, PeerToPeerRequestsReachTheRunningModuleUntilDestroy) {
    ASSERT_TRUE(CRTCMdl::HasInstance());
    const std::string request =
        "{\"SignalUrl\":\"wss://h/s?token=tk&session=ss\",\"StunUrl\":\"127.0.0.1:3478?key=k\"}";
    // The StartP2PStreaming request goes through the message service as a cloud service call would
    // and must succeed without any error line.
    EXPECT_EQ(MessageService::GetInstance()->TesseraAdapterTslService(0, "m1", "StartP2PStreaming", request), 0);
    EXPECT_TRUE(Errors().empty()) << logs_.Dump();
    EXPECT_EQ(ov_destroy(), 0);
    // Destroy stops the rtc manager and removes the P2P module instance.
    EXPECT_TRUE(logs_.Has("Stop rtc manager", LEVEL_INFO)) << logs_.Dump();
    EXPECT_FALSE(CRTCMdl::HasInstance());
}

// A log sink that stages the race: it holds a chosen frame thread at the frame router's key-frame line, just
// before the router calls the P2P module, and lets it go once ov_destroy has released the module (the
// message service's "Destroy mqtt service" comes next), holding ov_destroy there until the frame call has
// returned. The frame thus reaches the module after its release, while all else it uses still exists.
class DestroyRace {
public:
    // One instance is shared by the static Sink and the test, created on first use.
    static DestroyRace& Get() {
        static DestroyRace race;
        return race;
    }
    // Installed before ov_init, so the sink never changes under running threads.
    static void Install() { logger_set_user_define(Sink); }
    // Arms the race for one thread and clears all three flags, so a new run does not see the
    // previous one's state.
    void Hold(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_thread_ = thread;
        parked_ = released_ = frame_done_ = false;
    }
    // Returns false if the held thread has not parked within kPatience.
    bool WaitParked() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [this] { return parked_; });
    }
    // Wakes ov_destroy's thread, which is parked at "Destroy mqtt service" waiting for this flag.
    void FrameDone() {
        std::lock_guard<std::mutex> lock(mutex_);
        frame_done_ = true;
        changed_.notify_all();
    }
    // Searches every message the sink has formatted, from any thread.
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(messages_.begin(), messages_.end(), text) != messages_.end();
    }

private:
    static constexpr std::chrono::seconds kPatience{30};  // only keeps a broken run from hanging

    // Formats into a 1024-byte buffer, so longer messages are truncated by vsnprintf. Level, file
    // and line are ignored.
    static void Sink(int, const char*, int, const char* fmt, ...) {
        char text[1024];
        va_list args;
        va_start(args, fmt);
        vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        Get().Add(text);
    }
    // Runs under the mutex. wait_for releases it while a thread is parked, so other threads can
    // still log and append while the held thread or ov_destroy waits.
    void Add(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        messages_.push_back(text);
        // Only the held thread's first message starting with "P2P service " parks it. Since
        // parked_ stays true, later matching lines from that thread pass straight through.
        if (std::this_thread::get_id() == held_thread_ && !parked_ && text.rfind("P2P service ", 0) == 0) {
            parked_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, kPatience, [this] { return released_; });
        } else if (parked_ && text == "Destroy mqtt service") {
            released_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, kPatience, [this] { return frame_done_; });
        }
    }

    // Guards every field below and pairs with changed_, which is notified on each flag change.
    std::mutex mutex_;
    std::condition_variable changed_;
    // Default-constructed until Hold, so no thread matches before the race is armed.
    std::thread::id held_thread_;
    bool parked_ = false;
    bool released_ = false;
    bool frame_done_ = false;
    // Every formatted message in arrival order, read by Has.
    std::vector<std::string> messages_;
};

// ov_destroy releases the P2P module while a frame thread is between taking the module from the router and
// calling it: the frame still reaches a live module (AddressSanitizer and ThreadSanitizer watch).
TEST_F(OvApiTest, AFrameThreadInsideTheRouterKeepsThePeerToPeerModuleThroughDestroy) {
    DestroyRace& race = DestroyRace::Get();
    DestroyRace::Install();
    ov_config_s config = ValidConfig();
    ASSERT_EQ(ov_init(&config), 0);
    // What the module reports once a connected viewer asks for the stream: the device starts the live id.
    StreamSession::GetInstance()->OnStatus(true);
    ASSERT_TRUE(testsupport::Eventually([] { return !DeviceRecorder::Get().Texts().empty(); }));
    int id = 0;
    ASSERT_EQ(sscanf(DeviceRecorder::Get().Texts().front().c_str(), "start %d type 0", &id), 1);

    int result = -1;
    std::promise<void> go;
    // The thread waits on the promise so that Hold can register its id before it logs anything.
    // Otherwise it could pass the router line before being armed.
    std::thread device([&] {
        go.get_future().wait();
        result = ov_stream_send_video(id, OV_VIDEO_FORMAT_H264, g_frame, sizeof(g_frame), 1, 40);
        race.FrameDone();
    });
    race.Hold(device.get_id());
    go.set_value();
    // The frame thread is now parked inside the router, between taking the module and calling it,
    // when destroy begins.
    EXPECT_TRUE(race.WaitParked());
    EXPECT_EQ(ov_destroy(), 0);
    device.join();
    // The frame call returned 0 even though the module was released while the frame was held.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(race.Has("Send config before add data"));  // the stopped module itself took the frame
}

TEST_F(OvApiRunningTest, IntercomCallsWithoutACloudSessionFailWithOneLine) {
    // Without a cloud session every intercom call fails on the unknown id. A null audio format is
    // rejected earlier, as illegal input.
    const CheckedCall cases[] = {
        {"start", [] { return ov_voice_intercom_start_service(2, &kAudio); }, "Service id is not exist"},
        {"start without format", [] { return ov_voice_intercom_start_service(2, nullptr); }, "Illegal input"},
        {"send", [] { return ov_voice_intercom_send_audio(2, "pcm", 3, 20); }, "Service id is not exist"},
        {"stop", [] { return ov_voice_intercom_stop_service(2); }, "Service id is not exist"},
    };
    for (const CheckedCall& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << logs_.Dump();
    }
}

TEST_F(OvApiRunningTest, IntercomAudioIsLoggedAtVerboseBeforeItIsForwarded) {
    // The timestamp 4294967295 appears in full here, unlike the signed rendering in the dumps. The
    // verbose line must come before the lookup error, so the audio is logged before the session is
    // looked up.
    EXPECT_EQ(ov_voice_intercom_send_audio(3, "pcm", 160, 4294967295u), -1);
    int line = IndexOf("Send audio, service_id:3, len:160, timestamp:4294967295");
    ASSERT_GE(line, 0) << logs_.Dump();
    EXPECT_EQ(logs_.Records()[line].level, LEVEL_VERBOSE);
    EXPECT_LT(line, IndexOf("Service id is not exist"));
}

// ov_tessera_adapter -----------------------------------------------------------------------------------

TEST_F(OvApiRunningTest, AdapterRefusesMessagesBeforeTheCloudConnected) {
    // Before the CONNECTED event, all three message types are refused with the same single error.
    for (auto type : {OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, OV_TESSERA_ADAPTER_TYPE_ORVIA,
                      OV_TESSERA_ADAPTER_TYPE_TSL_PROPERTY}) {
        logs_.Clear();
        EXPECT_EQ(ov_tessera_adapter(type, &kMessage), -1);
        EXPECT_EQ(Errors(), std::vector<std::string>{"Tessera is not connect yet"}) << type;
    }
}

// The connected event queues the capability reports on the network queue; a marker task queued after
// them runs only once they have been attempted (the queue keeps order), so their lines come first.
void WaitForNetworkQueue() {
    // The promise lives on this stack frame and is passed to the task through arg; the task
    // completes it when the network queue reaches it.
    std::promise<void> done;
    TimerTaskProperty marker;
    marker.process = [](void* arg) { static_cast<std::promise<void>*>(arg)->set_value(); };
    marker.arg = &done;
    ASSERT_EQ(TimerService::GetNetworkInstance()->AddTask(marker, 0), 0);
    // Waits up to 10 seconds, so a stalled queue fails the test instead of hanging it.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(OvApiRunningTest, AdapterAfterConnection) {
    // The return value is ignored; only the connected state and the reports it queues matter.
    ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr);
    WaitForNetworkQueue();
    // Once connected, the property type, which prints as 0, is still not handled; type 7 is
    // unknown, and a null record is illegal input.
    const CheckedCall cases[] = {
        {"property", [] { return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_PROPERTY, &kMessage); },
         "Not recognize adapter type: 0"},
        {"unknown type",
         [] { return ov_tessera_adapter(static_cast<ov_tessera_adapter_type_s>(7), &kMessage); },
         "Not recognize adapter type: 7"},
        {"null record", [] { return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, nullptr); },
         "Illegal input"},
    };
    for (const CheckedCall& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << logs_.Dump();
    }
}

// Destroy forgets the connected state, so after a new init the adapter refuses messages until
// another CONNECTED event.
TEST_F(OvApiRunningTest, DestroyClearsTheCloudConnection) {
    ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr);
    ov_destroy();
    ov_config_s config = ValidConfig();
    ASSERT_EQ(ov_init(&config), 0);
    logs_.Clear();
    EXPECT_EQ(ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, &kMessage), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Tessera is not connect yet"});
}

TEST_F(OvApiRunningTest, PictureRequestsReachTheDeviceAndEndWithTheSession) {
    const std::string value = R"({"UploadUrl":"https://localhost:1/up/a.jpg?x=1"})";
    const ov_tessera_adapter_property_s request = {0, "77", 2, "TriggerPicCapture", 17, value.c_str(),
                                                   static_cast<int>(value.size())};
    // Polls up to 500 × 2 ms = 1 second for the recorder's "end pic 77", which shows the device
    // callback finished.
    auto asked = [] {
        for (int i = 0; i < 500; ++i) {
            for (const auto& text : DeviceRecorder::Get().Texts()) {
                if (text == "end pic 77") return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    // Two rounds show that the request is forgotten on every restart, and that a fresh init plus
    // CONNECTED accepts it again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        DeviceRecorder::Get().Clear();
        ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr);
        ASSERT_EQ(ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, &request), 0);
        ASSERT_TRUE(asked());
        // A restart forgets the request: the device's late answer finds none.
        ov_destroy();
        ov_config_s config = ValidConfig();
        ASSERT_EQ(ov_init(&config), 0);
        logs_.Clear();
        EXPECT_EQ(ov_post_alarm_image("jpeg", 4, OV_TRIGGER_PIC, "77"), -1);
        EXPECT_EQ(Errors(), std::vector<std::string>{"Trigger picture, query data failed, id = 77"});
    }
}

// The text is cut to len, or padded with NUL bytes up to len. A len of zero or less, or a null
// text, gives an empty string.
TEST_F(OvApiTest, AdapterTextsAreCutOrPaddedToTheirLength) {
    const struct {
        const char* text;
        int len;
        std::string expected;
    } cases[] = {
        {"abcdefgh", 5, "abcde"},
        {"ab", 5, std::string("ab\0\0\0", 5)},
        {"", 2, std::string("\0\0", 2)},
        {"abc", 3, "abc"},
        {"abc", 0, ""},
        {"abc", -4, ""},
        {nullptr, 5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdapterText(c.text, c.len), c.expected) << (c.text ? c.text : "null") << " " << c.len;
    }
}

// ov_control -------------------------------------------------------------------------------------------

TEST_F(OvApiRunningTest, ControlLogLevel) {
    // Out-of-range values 9 and -1 return 0 but leave the level alone; 4 selects VERBOSE and 0
    // selects ERROR.
    EXPECT_EQ(ov_control(OV_CONTROL_LOG_LEVEL, 9), 0);
    EXPECT_EQ(logger_level(), LEVEL_DEBUG);
    EXPECT_EQ(ov_control(OV_CONTROL_LOG_LEVEL, -1), 0);
    EXPECT_EQ(logger_level(), LEVEL_DEBUG);
    EXPECT_EQ(ov_control(OV_CONTROL_LOG_LEVEL, 4), 0);
    EXPECT_EQ(logger_level(), LEVEL_VERBOSE);
    EXPECT_EQ(ov_control(OV_CONTROL_LOG_LEVEL, 0), 0);
    EXPECT_EQ(logger_level(), LEVEL_ERROR);
    EXPECT_TRUE(Errors().empty());
    // ov_control writes no dump, so kStart appears nowhere in the capture.
    EXPECT_FALSE(logs_.HasSubstring(kStart));  // ov_control writes no dump
}

TEST_F(OvApiRunningTest, ControlSaveWithoutPathAndUnknownType) {
    // The cast passes a typed null path through the variadic parameter.
    EXPECT_EQ(ov_control(OV_CONTROL_STREAM_AUTO_SAVE, 1, static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"No save path"});
    logs_.Clear();
    // An unknown control type is refused and named in the error.
    EXPECT_EQ(ov_control(static_cast<ov_control_type_e>(7)), -1);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Type 7 is not support"});
}

// The cases run in order and share state, each depending on the switches the previous ones left.
// Saving can only be turned on while the check is on. Turning saving off while the check is off
// still returns 0 but logs "Stream check is close" at error level. An existing directory is
// required.
TEST_F(OvApiRunningTest, ControlSwitchesTheStreamCheckAndItsSaveDirectory) {
    const struct {
        const char* name;
        std::function<int()> call;
        int result;
        std::string line;
        int level;
    } cases[] = {
        {"check off", [] { return ov_control(OV_CONTROL_STREAM_AUTO_CHECK, 0); }, 0, "Stream check is close", LEVEL_INFO},
        {"save on while off", [] { return ov_control(OV_CONTROL_STREAM_AUTO_SAVE, 1, "/tmp/"); }, -1,
         "Stream check is close", LEVEL_ERROR},
        {"save off while off", [] { return ov_control(OV_CONTROL_STREAM_AUTO_SAVE, 0); }, 0, "Stream check is close",
         LEVEL_ERROR},
        {"check on", [] { return ov_control(OV_CONTROL_STREAM_AUTO_CHECK, 5); }, 0, "Stream check is open", LEVEL_INFO},
        {"save on", [] { return ov_control(OV_CONTROL_STREAM_AUTO_SAVE, 1, "/tmp/"); }, 0, "Stream auto save is open",
         LEVEL_INFO},
        {"save on, missing directory", [] { return ov_control(OV_CONTROL_STREAM_AUTO_SAVE, 1, "/nonexistent-ov/"); },
         -1, "Path /nonexistent-ov/ is not exist", LEVEL_ERROR},
        {"save off", [] { return ov_control(OV_CONTROL_STREAM_AUTO_SAVE, 0); }, 0, "Stream auto save is close",
         LEVEL_INFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_TRUE(logs_.Has(c.line, c.level)) << logs_.Dump();
    }
}

// Parameter dumps --------------------------------------------------------------------------------------

struct DumpCase {
    const char* name;
    std::function<int()> call;
    // The expected field lines only; the header and the kStart and kStop frame are added by the
    // loop.
    std::vector<std::string> lines;  // between the start and stop lines
};

// Runs without init: every call writes its dump before any other check, so the dump is the same
// whether the call then fails or not.
TEST_F(OvApiTest, ParameterDumps) {
    // request_len is 5 while the request has 8 characters; the dump still prints "abcdefgh" in
    // full.
    static const ov_tessera_adapter_property_s cut = {3, "42", 2, "/vision/p2p/dev/data/downstream", 31,
                                                      "abcdefgh", 5};
    // Unsigned values print signed: bitrate 4294967295 shows as -1, and timestamp 4000000000 shows
    // as 4000000000 − 4294967296 = -294967296. Null parameter structs still print every field, as
    // 0.
    const DumpCase cases[] = {
        {"ov_stream_send_config",
         [] { return ov_stream_send_config(5, 4294967295u, 10.25, &kVideo, &kAudio); },
         {"service id 5", "bitrate_kbps -1", "duration 10.250000", "video_param point is not null",
          "video_param format 1", "video_param fps 25", "video_param key_frame_interval_ms 2000",
          "audio_param point is not null", "audio_param format 2", "audio_param sample_rate 4",
          "audio_param sample_bits 1", "audio_param channel 1"}},
        {"ov_stream_send_config",
         [] { return ov_stream_send_config(5, 0, 0, nullptr, nullptr); },
         {"service id 5", "bitrate_kbps 0", "duration 0.000000", "video_param point is null",
          "video_param format 0", "video_param fps 0", "video_param key_frame_interval_ms 0",
          "audio_param point is null", "audio_param format 0", "audio_param sample_rate 0",
          "audio_param sample_bits 0", "audio_param channel 0"}},
        {"ov_stream_send_video",
         [] { return ov_stream_send_video(6, OV_VIDEO_FORMAT_H265, g_frame, 8, 1, 4000000000u); },
         {"service_id 6", "format 1", "buf point is not null", "len 8", "key_frame 1", "timestamp_ms -294967296"}},
        {"ov_stream_send_video",
         [] { return ov_stream_send_video(6, OV_VIDEO_FORMAT_H264, nullptr, 0, 0, 0); },
         {"service_id 6", "format 0", "buf point is null", "len 0", "key_frame 0", "timestamp_ms 0"}},
        {"ov_stream_send_audio",
         [] { return ov_stream_send_audio(7, OV_AUDIO_FORMAT_G711A, g_frame, 160, 20); },
         {"service_id 7", "format 1", "buf point is not null", "len 160", "timestamp_ms 20"}},
        {"ov_post_alarm_image",
         [] { return ov_post_alarm_image("jpeg", 4, OV_EVENT_LAUGH, "alarm-9"); },
         {"buffer point is not null", "buffer_len 4", "type 12", "id alarm-9"}},
        {"ov_post_alarm_image",
         [] { return ov_post_alarm_image(nullptr, 0, OV_TRIGGER_PIC, nullptr); },
         {"buffer point is null", "buffer_len 0", "type 0", "id point is null"}},
        {"ov_voice_intercom_start_service",
         [] { return ov_voice_intercom_start_service(8, &kAudio); },
         {"service_id 8", "audio_param point is not null", "audio_param format 2", "audio_param sample_rate 4",
          "audio_param sample_bits 1", "audio_param channel 1"}},
        {"ov_voice_intercom_start_service",
         [] { return ov_voice_intercom_start_service(8, nullptr); },
         {"service_id 8", "audio_param point is null", "audio_param format 0", "audio_param sample_rate 0",
          "audio_param sample_bits 0", "audio_param channel 0"}},
        {"ov_voice_intercom_send_audio",
         [] { return ov_voice_intercom_send_audio(8, "pcm", 3, 60); },
         {"service_id 8", "buffer point is not null", "buffer_len 3", "timestamp_ms 60"}},
        {"ov_voice_intercom_stop_service", [] { return ov_voice_intercom_stop_service(8); }, {"service_id 8"}},
        {"ov_tessera_adapter",
         [] { return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_ORVIA, &cut); },
         {"type 2", "in point is not null", "in dev_id 3", "in id 42", "in id_len 2",
          "in service_id /vision/p2p/dev/data/downstream", "in service_id_len 31", "in request abcdefgh",
          "in request_len 5"}},
        {"ov_tessera_adapter",
         [] {
             // Every pointer in the record is null and every length is 0, so each text field
             // prints as "point is null".
             static const ov_tessera_adapter_property_s empty = {0, nullptr, 0, nullptr, 0, nullptr, 0};
             return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, &empty);
         },
         {"type 1", "in point is not null", "in dev_id 0", "in id point is null", "in id_len 0",
          "in service_id point is null", "in service_id_len 0", "in request point is null", "in request_len 0"}},
        {"ov_tessera_adapter",
         [] { return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr); },
         {"type 3", "in point is null"}},
        {"ov_post_file_close", [] { return ov_post_file_close(9, "rec/a.mp4"); },
         {"service_id 9", "filename rec/a.mp4"}},
        {"ov_post_file_close", [] { return ov_post_file_close(9, nullptr); }, {"service_id 9", "filename (null)"}},
        {"ov_post_pre_complete", [] { return ov_post_pre_complete(10); }, {"service_id 10"}},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        // The result is ignored, since the calls fail on the init check after dumping.
        c.call();
        // The header is the call's name in brackets, followed by the kStart line, the field lines
        // and the kStop line.
        std::vector<std::string> lines = {std::string("[") + c.name + "]", kStart};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back(kStop);
        auto records = logs_.Records();
        // Only the first record is checked; it must be the whole dump in one verbose record.
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].message, Lines(lines));
        EXPECT_EQ(records[0].level, LEVEL_VERBOSE);
    }
}

}  // namespace
