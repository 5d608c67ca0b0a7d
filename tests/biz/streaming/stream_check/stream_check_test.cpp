// The stream check: what it logs about frames, what it dumps and saves, how it is switched, and how the
// public interface and the registry reach it.
#include "biz/streaming/stream_check/stream_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "biz/streaming/stream_manager.h"
#include "log_capture.h"
#include "net.h"
#include "test_config.h"
#include "utils/logger.h"

namespace {

// Every unit in these tests uses id 7, so each expected line of the check starts with "[Service
// 7]".
const int kId = 7;

using Bytes = std::vector<unsigned char>;

// An Annex B frame of size bytes: the given NAL unit headers, each behind a 4-byte start code at the
// given offset, the rest filler that holds no start code.
Bytes Frame(size_t size, const std::vector<std::pair<size_t, Bytes>>& units) {
    // Filler is 0xAA, so the only 00 00 00 01 runs are the ones written here. Each offset plus 4
    // plus the header's size must stay within size, because std::copy writes without bounds
    // checks. For example, Frame(1500, {{0, kSps264}}) gives bytes 0..3 = 00 00 00 01 and byte 4 =
    // 0x67.
    Bytes frame(size, 0xAA);
    for (const auto& unit : units) {
        const Bytes start = {0, 0, 0, 1};
        std::copy(start.begin(), start.end(), frame.begin() + static_cast<long>(unit.first));
        std::copy(unit.second.begin(), unit.second.end(), frame.begin() + static_cast<long>(unit.first) + 4);
    }
    return frame;
}

// H.264 headers: SPS 0x67, PPS 0x68, IDR 0x65. H.265 two-byte headers: type << 1.
const Bytes kSps264 = {0x67}, kPps264 = {0x68}, kIdr264 = {0x65}, kSlice264 = {0x41};
// Each first byte is the unit type shifted left by one, as the comment above says. For example,
// 0x2A >> 1 gives 21 and 0x40 >> 1 gives 32. The second byte 0x01 completes each two-byte header.
const Bytes kVps265 = {0x40, 0x01}, kSps265 = {0x42, 0x01}, kPps265 = {0x44, 0x01}, kCra265 = {0x2A, 0x01};

// 1500 bytes with SPS at 0, PPS at 20 and IDR at 40: all three sit in the first kilobyte and the
// frame is longer than 1024, so the check logs nothing for it.
Bytes GoodKeyFrame() { return Frame(1500, {{0, kSps264}, {20, kPps264}, {40, kIdr264}}); }

// The dump format written by hand: "%02x " per byte, a line break after every 32.
std::string ExpectedDump(const Bytes& frame) {
    // Only the first 1024 bytes are dumped, which gives 32 lines of 32 entries each. The frame
    // must therefore hold at least 1024 bytes. The digits are built by hand so the expected text
    // does not rely on the check's own formatting.
    std::ostringstream text;
    for (size_t i = 0; i < 1024; ++i) {
        const char* digits = "0123456789abcdef";
        text << digits[frame[i] >> 4] << digits[frame[i] & 15] << ' ';
        if (i % 32 == 31) text << '\n';
    }
    return text.str();
}

// Each test and each case starts from a destroyed singleton, so no unit, on/off switch or save
// path leaks from one test into the next.
class StreamCheckTest : public testing::Test {
protected:
    void SetUp() override {
        StreamCheck::DestroyInstance();
        logs_.Clear();
    }
    void TearDown() override { StreamCheck::DestroyInstance(); }

    // Tests call Start right after DestroyInstance, so GetInstance must return a fresh check
    // again.
    static StreamCheck* Check() { return StreamCheck::GetInstance(); }
    // The check's own lines about frames, in order: errors and debug lines (bitrate lines are info).
    std::vector<std::string> FrameLines() const {
        std::vector<std::string> lines;
        for (const auto& record : logs_.Records()) {
            if (record.level == LEVEL_ERROR || record.level == LEVEL_DEBUG) lines.push_back(record.message);
        }
        return lines;
    }

    testsupport::LogCapture logs_;
};

// format 0 is read as H.264 and 1 as H.265; the "unknown format" case shows 2 is refused. dumped
// says whether the 1024-byte hex dump must appear on stdout.
struct KeyFrameCase {
    const char* name;
    int format;
    Bytes frame;
    bool key_frame;
    std::string line;  // empty: nothing logged
    bool dumped;
};

// The 1000- and 1023-byte cases are too short, so a key frame needs at least 1024 bytes. Non-key
// frames are not looked at whatever their size. When a set is missing, the error line gives the
// found counts and the frame is dumped.
TEST_F(StreamCheckTest, KeyFramesNeedTheirParameterSetsInTheFirstKilobyte) {
    const KeyFrameCase cases[] = {
        {"H.264 complete", 0, GoodKeyFrame(), true, "", false},
        {"too short", 0, Frame(1000, {{0, kSps264}, {20, kPps264}, {40, kIdr264}}), true,
         "[Service 7] Key frame is too short, len = 1000", false},
        {"1023 bytes", 0, Frame(1023, {{0, kSps264}, {20, kPps264}, {40, kIdr264}}), true,
         "[Service 7] Key frame is too short, len = 1023", false},
        {"short non-key frame is not looked at", 0, Frame(100, {{0, kSlice264}}), false, "", false},
        {"unknown format", 2, GoodKeyFrame(), true, "[Service 7] Video format is not correct, format = 2", false},
        {"parameter sets beyond 1024", 0, Frame(4096, {{0, kIdr264}, {1100, kSps264}, {1200, kPps264}}), true,
         "[Service 7] Video data is not correct, sps = 0, pps = 0, idr = 1", true},
        // A start code at 1019 is the last one scanned; one at 1020 is not.
        {"last scanned start code", 0, Frame(1500, {{0, kSps264}, {20, kIdr264}, {1018, kPps264}}), true, "", false},
        {"first unscanned start code", 0, Frame(1500, {{0, kSps264}, {20, kIdr264}, {1019, kPps264}}), true,
         "[Service 7] Video data is not correct, sps = 1, pps = 0, idr = 1", true},
        {"H.265 CRA with parameter sets", 1,
         Frame(2000, {{0, kVps265}, {30, kSps265}, {60, kPps265}, {90, kCra265}}), true, "", false},
        {"H.265 without VPS", 1, Frame(2000, {{30, kSps265}, {60, kPps265}, {90, kCra265}}), true,
         "[Service 7] Video data is not correct, sps = 1, pps = 1, vps = 0, idr = 1", true},
        {"H.265 read as H.264", 0, Frame(2000, {{0, kVps265}, {30, kSps265}, {60, kPps265}, {90, kCra265}}), true,
         "[Service 7] Video data is not correct, sps = 0, pps = 0, idr = 0", true},
    };
    // Each case gets a new singleton with unit 7 started. Logs are cleared after Start so only
    // CheckVideo's lines are compared. Stdout is captured because that is where the dump goes. The
    // frame is a copy so the last check can show the input bytes were not touched.
    for (const KeyFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCheck::DestroyInstance();
        Check()->Start(kId);
        logs_.Clear();
        Bytes frame = c.frame;
        testing::internal::CaptureStdout();
        Check()->CheckVideo(kId, c.format, frame.data(), static_cast<unsigned>(frame.size()), c.key_frame, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(FrameLines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_EQ(out, c.dumped ? ExpectedDump(frame) : "");
        EXPECT_EQ(frame, c.frame);  // never changed
    }
}

// One step of a session as the check sees it.
struct Step {
    // kVideo sends a 300-byte H.264 slice and kKey sends GoodKeyFrame. kAudio sends 64 bytes.
    // kInfo, kSeek and kPlay change the unit's settings without sending a frame.
    enum Kind { kVideo, kKey, kAudio, kInfo, kSeek, kPlay } kind;
    unsigned value;      // timestamp, fps, or seek position
    unsigned extra = 0;  // key interval for kInfo, key-only flag for kPlay
    double speed = 1;    // for kPlay
};

struct TimestampCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
};

Step Video(unsigned ts) { return {Step::kVideo, ts}; }
Step Key(unsigned ts) { return {Step::kKey, ts}; }
Step Audio(unsigned ts) { return {Step::kAudio, ts}; }
Step Info(unsigned fps, unsigned key_interval) { return {Step::kInfo, fps, key_interval}; }
Step Seek(unsigned ts) { return {Step::kSeek, ts}; }
// value is unused for kPlay and stays 0. The key-only flag travels in extra.
Step Play(unsigned key_only, double speed) { return {Step::kPlay, 0, key_only, speed}; }

// Takes steps by value and appends to that copy, so calls can be nested to build one long
// sequence.
std::vector<Step> Join(std::vector<Step> steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// count timestamps from `from`, step apart. For example, VideoRun(100, 40, 11) gives 100, 140,
// ..., 500.
std::vector<Step> VideoRun(unsigned from, unsigned step, int count) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) steps.push_back(Video(from + step * static_cast<unsigned>(i)));
    return steps;
}

// Every video step is H.264 and every key frame passes the key-frame check. This way FrameLines
// holds only the timestamp, mode and seek lines under test.
void RunSteps(const std::vector<Step>& steps) {
    Bytes key = GoodKeyFrame();
    Bytes slice = Frame(300, {{0, kSlice264}});
    Bytes audio(64, 0x21);
    for (const Step& s : steps) {
        StreamCheck* check = StreamCheck::GetInstance();
        switch (s.kind) {
            case Step::kVideo:
                check->CheckVideo(kId, 0, slice.data(), static_cast<unsigned>(slice.size()), false, s.value);
                break;
            case Step::kKey:
                check->CheckVideo(kId, 0, key.data(), static_cast<unsigned>(key.size()), true, s.value);
                break;
            case Step::kAudio: check->CheckAudio(kId, audio.data(), static_cast<unsigned>(audio.size()), s.value); break;
            // The first field of the info is always 0 here; only fps and the key interval vary.
            case Step::kInfo: check->SetFrameInfo(kId, StreamCheckUnitInfo{0, s.value, s.extra}); break;
            case Step::kSeek: check->SetSeekTimestamp(kId, s.value); break;
            case Step::kPlay: check->SetPlayParam(kId, static_cast<int>(s.extra), s.speed); break;
        }
    }
}

// The current timestamp that failed is appended per case, such as "500".
const char kSeekFailed[] = "[Service 7] Video error after seek, seek timestamp = 60000, current timestamp = ";

TEST_F(StreamCheckTest, TimestampsRunForwardWithinTheirLimits) {
    const TimestampCase cases[] = {
        {"steady default gap", Join({Video(0), Video(200), Video(400)}, {}), {}},
        {"default gap exceeded", {Video(0), Video(200), Video(401)},
         {"[Service 7] Video timestamp error, current = 401, last = 200"}},
        {"backwards", {Video(1000), Video(900)}, {"[Service 7] Video timestamp error, current = 900, last = 1000"}},
        {"25 fps allows 80 ms", {Info(25, 0), Video(0), Video(80), Video(161)},
         {"[Service 7] Video timestamp error, current = 161, last = 80"}},
        {"0 fps keeps 200 ms", {Info(0, 0), Video(0), Video(200)}, {}},
        {"audio gap is four video gaps", {Info(25, 0), Audio(0), Audio(320), Audio(641)},
         {"[Service 7] Audio timestamp error, current = 641, last = 320"}},
        {"audio drifts from video", {Video(0), Audio(0), Video(200), Audio(400), Audio(701)},
         {"[Service 7] Video or audio timestamp error, current audio = 701, last video = 200"}},
        {"video drifts from audio", {Video(0), Audio(0), Video(200), Video(400), Video(600)},
         {"[Service 7] Video or audio timestamp error, current video = 600, last audio = 0"}},
        {"speed 0.5 is ignored", {Info(25, 0), Video(0), Play(0, 0.5), Video(80), Video(161)},
         {"[Service 7] Video timestamp error, current = 161, last = 80"}},
        {"speed 4 quadruples the limits and starts afresh",
         {Info(25, 0), Video(0), Play(0, 4), Video(5000), Video(5320), Video(5641)},
         {"[Service 7] Video timestamp error, current = 5641, last = 5320"}},
        {"speed 17 is ignored", {Video(0), Play(0, 17), Video(201)},
         {"[Service 7] Video timestamp error, current = 201, last = 0"}},
        {"key-only mode", {Play(1, 1), Key(0), Video(40), Audio(40)},
         {"Key mode, should not push non-key video frame", "Key mode, should not push audio frame"}},
        {"seek success", Join({Video(0), Seek(60000), Video(100), Video(140), Key(61000), Video(61040)}, {}),
         {"[Service 7] Seek success, seek timestamp = 60000, key frame = 61000"}},
        {"key interval of 1500 is ignored", {Info(25, 1500), Video(0), Seek(60000), Key(61800)},
         {"[Service 7] Seek success, seek timestamp = 60000, key frame = 61800"}},
        {"key interval of 3000 is taken", {Info(25, 3000), Video(0), Seek(60000), Key(62500)},
         {"[Service 7] Seek success, seek timestamp = 60000, key frame = 62500"}},
        {"far key frame keeps waiting", {Video(0), Seek(60000), Key(62000), Key(59000)},
         {"[Service 7] Seek success, seek timestamp = 60000, key frame = 59000"}},
        // Audio is not checked while the seek is pending, and its first frame after it only sets the clock.
        {"eleven frames without the key frame",
         Join(Join({Video(0), Audio(0), Seek(60000), Audio(99999)}, VideoRun(100, 40, 11)), {Audio(900), Video(540)}),
         {std::string(kSeekFailed) + "500"}},
        {"a second seek gets its own allowance",
         Join(Join({Video(0), Seek(60000)}, VideoRun(100, 40, 11)),
              Join(Join({Seek(60000)}, VideoRun(600, 40, 5)), {Key(60000)})),
         {std::string(kSeekFailed) + "500", "[Service 7] Seek success, seek timestamp = 60000, key frame = 60000"}},
    };
    // Each case starts a new unit 7, so timestamps, seek state and play mode never carry over from
    // an earlier case.
    for (const TimestampCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCheck::DestroyInstance();
        Check()->Start(kId);
        logs_.Clear();
        RunSteps(c.steps);
        EXPECT_EQ(FrameLines(), c.lines);
    }
}

// Keeps only info lines whose source file is bitrate_check.cpp. This drops the other info lines,
// such as the open and close notices.
std::vector<std::string> BitrateLines(const std::vector<testsupport::LogRecord>& records) {
    std::vector<std::string> lines;
    for (const auto& record : records) {
        if (record.file == "bitrate_check.cpp" && record.level == LEVEL_INFO) lines.push_back(record.message);
    }
    return lines;
}

// Groups of ten frames 40 ms apart: a 2000-byte key frame, then 500-byte frames. The first video frame
// only starts the clock; audio before it is not counted, audio after it is.
TEST_F(StreamCheckTest, BitrateIsLoggedEveryThreeGroupsAndForTheSession) {
    // The 100000-byte audio at 0 comes before any video; if it were counted, both rates below
    // would be many times higher.
    Check()->Start(kId);
    Bytes key = Frame(2000, {{0, kSps264}, {20, kPps264}, {40, kIdr264}});
    Bytes slice(500, 0x41);
    Bytes audio(2000, 0x21);
    Bytes early(100000, 0x21);
    Check()->CheckAudio(kId, early.data(), static_cast<unsigned>(early.size()), 0);
    // 61 frames, so the key frame at frame 60 (2400 ms) closes the second group of three. Stop
    // then logs the session total.
    for (unsigned frame = 0; frame <= 60; ++frame) {
        const bool is_key = frame % 10 == 0;
        Bytes& data = is_key ? key : slice;
        Check()->CheckVideo(kId, 0, data.data(), static_cast<unsigned>(data.size()), is_key, frame * 40);
        if (frame == 0) Check()->CheckAudio(kId, audio.data(), static_cast<unsigned>(audio.size()), 20);
    }
    Check()->Stop(kId);
    // First part: 9 x 500 + 2000 (audio) + 2 x (2000 + 9 x 500) = 19500 bytes over 1160 ms -> 16 x 8.
    // Second part: 3 x (2000 + 9 x 500) = 19500 bytes over 2360 - 1200 ms -> 16 x 8.
    // Session: 19500 + 19500 + 2000 = 41000 bytes over 2400 ms -> 17 x 8.
    EXPECT_EQ(BitrateLines(logs_.Records()),
              (std::vector<std::string>{"[Service 7] The bitrate of last 3 gop = 128 kBps",
                                        "[Service 7] The bitrate of last 3 gop = 128 kBps",
                                        "[Service 7] Total bitrate = 136 kBps"}));
}

// Closing drops unit 1 at once, which logs its zero total. While closed, Start and SetFrameInfo
// make no unit and every call logs nothing. After reopening, CheckVideo on an unknown id creates
// nothing. Start(2) and SetFrameInfo(3) each create a unit, which gives the count of 2.
TEST_F(StreamCheckTest, SwitchedOffItHoldsNoUnitsAndChecksNothing) {
    Check()->Start(1);
    Check()->FunctionClose(true);
    EXPECT_TRUE(logs_.Has("Stream check is close", LEVEL_INFO));
    EXPECT_EQ(Check()->UnitCount(), 0u);
    EXPECT_TRUE(logs_.Has("[Service 1] Total bitrate = 0 kBps", LEVEL_INFO));  // the unit went

    logs_.Clear();
    Bytes short_key(100, 0);
    Check()->Start(2);
    Check()->SetFrameInfo(3, StreamCheckUnitInfo{0, 25, 2000});
    Check()->CheckVideo(2, 0, short_key.data(), 100, true, 0);
    Check()->CheckAudio(3, short_key.data(), 100, 0);
    Check()->SetSeekTimestamp(2, 100);
    Check()->SetPlayParam(2, 1, 2);
    EXPECT_EQ(Check()->UnitCount(), 0u);
    EXPECT_TRUE(logs_.Records().empty()) << logs_.Dump();

    Check()->FunctionClose(false);
    EXPECT_TRUE(logs_.Has("Stream check is open", LEVEL_INFO));
    Check()->CheckVideo(2, 0, short_key.data(), 100, true, 0);  // no unit yet: nothing
    EXPECT_EQ(Check()->UnitCount(), 0u);
    Check()->Start(2);
    Check()->SetFrameInfo(3, StreamCheckUnitInfo{0, 25, 2000});
    EXPECT_EQ(Check()->UnitCount(), 2u);
    Check()->CheckVideo(2, 0, short_key.data(), 100, true, 0);
    EXPECT_TRUE(logs_.Has("[Service 2] Key frame is too short, len = 100", LEVEL_ERROR));
}

TEST_F(StreamCheckTest, RegistryBindStartsAndUnbindStopsTheUnit) {
    // The base delegate's bind and unbind handlers are what start and stop check units. The
    // manager gets a delay hook that returns at once.
    StreamManagerDelegate delegate;  // leaves the id events to the stream check
    StreamManager manager(delegate, [](std::chrono::milliseconds) {});
    StreamManagerProperty property;
    property.service_type = STREAM_SERVICE_LIVE;
    int first = 0;
    int second = 0;
    ASSERT_EQ(manager.Bind(property, first), 0);
    ASSERT_EQ(manager.Bind(property, second), 0);
    EXPECT_EQ(Check()->UnitCount(), 2u);
    ASSERT_EQ(manager.Unbind(first), 0);
    EXPECT_EQ(Check()->UnitCount(), 1u);
    EXPECT_TRUE(logs_.Has("[Service " + std::to_string(first) + "] Total bitrate = 0 kBps"));
    manager.Clear();  // Clear leaves the check alone
    EXPECT_EQ(Check()->UnitCount(), 1u);
}

// The save directory: a fresh temporary directory, as the check wants it written.
class SaveDir {
public:
    // With the trailing slash, as OpenSavePath requires.
    std::string path() const { return dir_.path() + "/"; }
    std::vector<std::string> Files() const { return testsupport::FileNames(dir_.path()); }
    std::string Read(const std::string& file) const { return testsupport::ReadFile(path() + file); }

private:
    testsupport::TempDir dir_;
};

// The error lines differ in form: the ending-slash line quotes the path, while the missing and
// unwritable lines do not. Only the writable directory returns 0 and turns saving on.
TEST_F(StreamCheckTest, SavePathMustEndWithSlashExistAndBeWritable) {
    SaveDir dir;
    const std::string bare = dir.path().substr(0, dir.path().size() - 1);
    const struct {
        std::string path;
        int result;
        std::string line;
    } cases[] = {
        {"", -1, "Path \"\" is not legal, the last character should be '/'"},
        {bare, -1, "Path \"" + bare + "\" is not legal, the last character should be '/'"},
        {dir.path() + "missing/", -1, "Path " + dir.path() + "missing/ is not exist"},
        {dir.path(), 0, "Stream auto save is open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        logs_.Clear();
        EXPECT_EQ(Check()->OpenSavePath(c.path), c.result);
        EXPECT_TRUE(logs_.Has(c.line, c.result == 0 ? LEVEL_INFO : LEVEL_ERROR)) << logs_.Dump();
    }
    // 0500 leaves read and search but no write. 0700 is restored afterwards so the temporary
    // directory can be removed.
    if (geteuid() != 0) {  // root may write anywhere
        ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
        EXPECT_EQ(Check()->OpenSavePath(dir.path()), -1);
        EXPECT_TRUE(logs_.Has("Path " + dir.path() + " has not permission to write", LEVEL_ERROR));
        chmod(dir.path().c_str(), 0700);
    }
}

// Every second from `from` to `to` inclusive, formatted as local time like the saved names. The
// file may be stamped with any of them, and the set drops duplicates.
std::set<std::string> StampsBetween(time_t from, time_t to) {
    std::set<std::string> stamps;
    for (time_t t = from; t <= to; ++t) {
        struct tm local;
        localtime_r(&t, &local);
        char stamp[32];
        strftime(stamp, sizeof(stamp), "%y-%m-%d-%H-%M-%S", &local);
        stamps.insert(stamp);
    }
    return stamps;
}

// Saved file name: ov_<id>_<local time>.<kind>; the time lies between the two given.
bool IsSavedName(const std::string& name, int id, const char* kind, time_t from, time_t to) {
    for (const auto& stamp : StampsBetween(from, to)) {
        if (name == "ov_" + std::to_string(id) + "_" + stamp + "." + kind) return true;
    }
    return false;
}

// Unit 1 was started before saving was on and unit 4 after it was closed, so neither writes. Unit
// 3 writes a video and an audio file. Its audio file ends with the slice bytes sent through
// CheckAudio after CloseSavePath, so an open unit keeps saving. The files are read after Stop.
TEST_F(StreamCheckTest, SavingUnitsWriteExactlyTheFramesOfTheirId) {
    SaveDir dir;
    Check()->Start(1);  // created before saving was on: does not save until its configuration
    ASSERT_EQ(Check()->OpenSavePath(dir.path()), 0);
    const time_t from = time(nullptr);
    Check()->Start(3);
    Bytes key = GoodKeyFrame();
    Bytes slice = Frame(300, {{0, kSlice264}});
    Bytes audio(64, 0x21);
    Check()->CheckVideo(3, 0, key.data(), static_cast<unsigned>(key.size()), true, 0);
    Check()->CheckAudio(3, audio.data(), static_cast<unsigned>(audio.size()), 0);
    Check()->CheckVideo(3, 0, slice.data(), static_cast<unsigned>(slice.size()), false, 40);
    Check()->CheckVideo(1, 0, slice.data(), static_cast<unsigned>(slice.size()), false, 0);
    Check()->CloseSavePath();  // units that save keep saving
    EXPECT_TRUE(logs_.Has("Stream auto save is close", LEVEL_INFO));
    Check()->CheckAudio(3, slice.data(), static_cast<unsigned>(slice.size()), 40);
    Check()->Start(4);
    Check()->CheckVideo(4, 0, slice.data(), static_cast<unsigned>(slice.size()), false, 0);
    Check()->Stop(3);
    Check()->Stop(4);
    const time_t to = time(nullptr);

    const std::vector<std::string> files = dir.Files();
    ASSERT_EQ(files.size(), 2u) << logs_.Dump();
    for (const std::string& file : files) {
        const bool video = IsSavedName(file, 3, "video", from, to);
        EXPECT_TRUE(video || IsSavedName(file, 3, "audio", from, to)) << file;
        const std::string expected = video ? std::string(key.begin(), key.end()) + std::string(slice.begin(), slice.end())
                                           : std::string(audio.begin(), audio.end()) +
                                                 std::string(slice.begin(), slice.end());
        EXPECT_EQ(dir.Read(file), expected) << file;
        EXPECT_TRUE(logs_.Has("[Service 3] Stream auto save create file " + dir.path() + file, LEVEL_INFO));
    }
}

// Through the public interface: a configuration names the directory, the stream's configuration creates
// the unit, and every frame lands in the files whatever becomes of it afterwards.
TEST_F(StreamCheckTest, PublicInterfaceFeedsTheCheckAndDestroyEndsIt) {
    SaveDir dir;
    ov_config_s config = testconfig::ValidConfig();
    config.stream_auto_check = 1;
    config.stream_auto_save = 1;
    // ASSERT_LT keeps room for the terminating NUL that strcpy writes.
    ASSERT_LT(dir.path().size(), sizeof(config.stream_auto_save_path));
    strcpy(config.stream_auto_save_path, dir.path().c_str());
    ASSERT_EQ(ov_init(&config), 0) << logs_.Dump();
    EXPECT_TRUE(logs_.Has("Stream check is open", LEVEL_INFO));
    EXPECT_TRUE(logs_.Has("Stream auto save is open", LEVEL_INFO));

    const time_t from = time(nullptr);
    const ov_video_param_s video{OV_VIDEO_FORMAT_H264, 25, 2000};
    const ov_audio_param_s audio{OV_AUDIO_FORMAT_AAC, OV_AUDIO_SAMPLE_RATE_16000, OV_AUDIO_SAMPLE_BITS_16BIT,
                                 OV_AUDIO_CHANNEL_MONO};
    // Id 5 gets its unit here. The video param's 25 fps sets the 80 ms gap, so the frame at 81
    // after 0 is logged as an error.
    ov_stream_send_config(5, 512, 0, &video, &audio);
    Bytes key = GoodKeyFrame();
    Bytes sound(32, 0x11);
    ov_stream_send_video(5, OV_VIDEO_FORMAT_H264, key.data(), static_cast<uint32_t>(key.size()), 1, 0);
    ov_stream_send_audio(5, OV_AUDIO_FORMAT_AAC, sound.data(), static_cast<uint32_t>(sound.size()), 0);
    Bytes late(200, 0x41);
    ov_stream_send_video(5, OV_VIDEO_FORMAT_H264, late.data(), static_cast<uint32_t>(late.size()), 0, 81);
    EXPECT_TRUE(logs_.Has("[Service 5] Video timestamp error, current = 81, last = 0", LEVEL_ERROR));
    EXPECT_EQ(Check()->UnitCount(), 1u);
    // ov_destroy ends unit 5, which logs its total and leaves the saved files complete, including
    // the late frame sent after the error.
    ov_destroy();
    const time_t to = time(nullptr);

    EXPECT_EQ(Check()->UnitCount(), 0u);
    EXPECT_TRUE(logs_.HasSubstring("[Service 5] Total bitrate = "));
    const std::vector<std::string> files = dir.Files();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        if (IsSavedName(file, 5, "video", from, to)) {
            EXPECT_EQ(dir.Read(file), std::string(key.begin(), key.end()) + std::string(late.begin(), late.end()));
        } else {
            EXPECT_TRUE(IsSavedName(file, 5, "audio", from, to)) << file;
            EXPECT_EQ(dir.Read(file), std::string(sound.begin(), sound.end()));
        }
    }
}

}  // namespace
