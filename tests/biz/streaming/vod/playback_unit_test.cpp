// The playback unit against a scripted device: which file the device is told to play, from where and on
// what base, as the relay server seeks and the device reports the ends of files; and the device's answers,
// sane or not, early, late or after the unit is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "biz/streaming/vod/playback_unit.h"
#include "log_capture.h"
#include "utils/logger.h"

namespace {

using Calls = std::vector<std::string>;
using Record = ov_query_storage_record_response_s;

// Recordings and expected query times are written as seconds from this range begin.
constexpr uint32_t kBegin = 1700000000;  // the range begin; recordings are given relative to it
// 2039-09-17: past what a signed 32-bit time_t or a 32-bit long holds.
constexpr uint32_t kBeginPast2038 = 2200000000u;

// Zeroes the record so unset fields are zero, places start and stop at base plus the given
// seconds, and truncates an over-long name while keeping it terminated.
Record Rec(const char* name, uint32_t start, uint32_t stop, uint32_t base = kBegin) {
    Record record;
    std::memset(&record, 0, sizeof record);
    record.start_time = base + start;
    record.stop_time = base + stop;
    std::snprintf(record.file_name, sizeof record.file_name, "%s", name);
    record.record_type = OV_STORAGE_RECORD_PLAN;
    return record;
}

// Writes down what the unit asks of the device; answers a query at once when given records to answer with.
class ScriptedDevice : public PlaybackDevice {
public:
    // Logs the range relative to base and keeps the id for tests that answer later through
    // PlaybackUnit::OnQueryRecord; with answer_at_once the answer arrives inside this call, that
    // is, inside CreateFileIndex.
    int QueryRecords(uint32_t begin, uint32_t end, const std::string& id,
                     ov_query_storage_record_response_cb on_complete) override {
        add("query " + std::to_string(begin - base) + " " + std::to_string(end - base) + " id " + id);
        last_id = id;
        // A refusal returns -1 and never answers.
        if (refuse) return -1;
        if (answer_at_once) on_complete(static_cast<int>(records.size()), id.c_str(), records.data());
        return 0;
    }
    void PlayFile(int service_id, const ov_stream_param_s& param) override {
        add("play " + std::to_string(service_id) + " " + param.file_name + " offset " +
            std::to_string(param.timestamp_offset) + " base " + std::to_string(param.timestamp_base));
    }
    void SeekInFile(int service_id, double offset_ms) override {
        // The offset is cut to whole milliseconds for the log.
        add("seek " + std::to_string(service_id) + " " + std::to_string(static_cast<long long>(offset_ms)));
    }
    void StopFile(int service_id) override { add("stop " + std::to_string(service_id)); }

    // Returns the calls made since the last Take and empties the list, so each step is compared
    // only with its own calls; the mutex covers calls made from any thread.
    Calls Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        Calls taken;
        taken.swap(calls_);
        return taken;
    }

    std::vector<Record> records;
    uint32_t base = kBegin;  // what the query's times are written relative to
    bool answer_at_once = true;
    bool refuse = false;
    std::string last_id;

private:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::mutex mutex_;
    Calls calls_;
};

// One step of a playback: a seek (seconds from the range begin) or the end of a named file.
struct Step {
    // seconds is read only by a seek and file only by a close; result is the expected return, and
    // calls holds the device calls the step must cause, in order.
    enum Kind { kSeek, kClose } kind;
    double seconds;
    const char* file;
    int result;
    Calls calls;
};

Step Seek(double seconds, int result, Calls calls) { return {Step::kSeek, seconds, "", result, std::move(calls)}; }
Step Close(const char* file, int result, Calls calls) { return {Step::kClose, 0, file, result, std::move(calls)}; }

struct Scenario {
    const char* what;
    std::vector<Record> records;
    std::vector<Step> steps;
};

class PlaybackUnitTest : public testing::Test {
protected:
    // Each unit covers kBegin to end, 1200 s by default. Its index creation must succeed, which
    // with answer_at_once already includes the device's answer.
    std::unique_ptr<PlaybackUnit> Open(int service_id, uint32_t end = kBegin + 1200) {
        auto unit = std::make_unique<PlaybackUnit>(service_id, device_);
        EXPECT_EQ(unit->CreateFileIndex(kBegin, end, Vod_TYPE_TIME), 0);
        return unit;
    }
    // Steps run in order; after each one, its return and the device calls it caused are checked,
    // with the log dumped on a mismatch.
    void Play(PlaybackUnit& unit, const std::vector<Step>& steps, const char* what) {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            const int result = step.kind == Step::kSeek ? unit.SeekFile(step.seconds) : unit.CloseFile(step.file);
            EXPECT_EQ(result, step.result) << what << ", step " << i;
            EXPECT_EQ(device_.Take(), step.calls) << what << ", step " << i << "\n" << logs_.Dump();
        }
    }

    testsupport::LogCapture logs_;
    ScriptedDevice device_;
};

TEST_F(PlaybackUnitTest, SeeksAndFileEndsWalkTheRecordings) {
    const Record a = Rec("A", 0, 600), b = Rec("B", 600, 1200);
    // With A at 0..600 and B at 600..1200, a seek to 720 s leaves A, so B plays from 720 - 600 =
    // 120 s on base 600. A seek to 780 stays in B and becomes a seek to (780 - 600) * 1000 =
    // 180000 ms. 1300 s is past the range, so the seek returns 1 with a stop.
    const Scenario scenarios[] = {
        {"seeks within and across files", {a, b},
         {Seek(300, 0, {"play 7 A offset 300 base 0"}),
          Seek(720, 0, {"stop 7", "play 7 B offset 120 base 600"}),
          Seek(780, 0, {"seek 7 180000"}),
          Seek(1300, 1, {"stop 7"}),
          Seek(60, 0, {"play 7 A offset 60 base 0"})}},
        {"file ends chain the files", {a, b},
         {Seek(0, 0, {"play 7 A offset 0 base 0"}),
          Close("A", 0, {"play 7 B offset 0 base 600"}),
          Close("B", 1, {})}},
        {"a gap is skipped", {Rec("A", 0, 600), Rec("C", 900, 1200)},
         {Seek(100, 0, {"play 7 A offset 100 base 0"}),
          Close("A", 0, {"play 7 C offset 0 base 900"}),
          Seek(700, 0, {"seek 7 0"}),  // inside the gap: the beginning of the next file
          Seek(50, 0, {"stop 7", "play 7 A offset 50 base 0"})}},
        {"an overlapping next file starts where the ended one stopped", {Rec("A", 0, 600), Rec("B", 500, 1100)},
         {Seek(0, 0, {"play 7 A offset 0 base 0"}),
          Close("A", 0, {"play 7 B offset 100 base 500"}),
          Close("B", 1, {})}},
        {"recordings given out of order are walked by start time", {b, a},
         {Seek(10, 0, {"play 7 A offset 10 base 0"}),
          Close("A", 0, {"play 7 B offset 0 base 600"})}},
        {"a seek into the gap from the earlier file switches to the later one", {Rec("A", 0, 600), Rec("C", 900, 1200)},
         {Seek(100, 0, {"play 7 A offset 100 base 0"}),
          Seek(700, 0, {"stop 7", "play 7 C offset 0 base 900"})}},
        {"the end of a file left by a seek changes nothing", {a, b},
         {Seek(100, 0, {"play 7 A offset 100 base 0"}),
          Seek(700, 0, {"stop 7", "play 7 B offset 100 base 600"}),
          Close("A", 0, {}),
          Close("B", 1, {}),
          Close("B", 0, {})}},
        {"a relay position that is no number starts at the range begin", {a, b},
         {Seek(-5, 0, {"play 7 A offset 0 base 0"}),
          Seek(std::nan(""), 0, {"seek 7 0"}),
          Seek(1e300, 1, {"stop 7"})}},
    };
    // Each scenario gets a fresh unit on service 7 over the same range, so each starts with a
    // query whose id is the begin and end joined by an underscore.
    for (const Scenario& scenario : scenarios) {
        device_.records = scenario.records;
        std::unique_ptr<PlaybackUnit> unit = Open(7);
        EXPECT_EQ(device_.Take(), Calls{"query 0 1200 id 1700000000_1700001200"});
        Play(*unit, scenario.steps, scenario.what);
    }
}

// Begin values above what a signed 32-bit value holds must give the same relative calls and be
// logged in full.
TEST_F(PlaybackUnitTest, ARangePast2038IsWalkedLikeAnyOther) {
    device_.base = kBeginPast2038;
    device_.records = {Rec("A", 0, 600, kBeginPast2038), Rec("B", 600, 1200, kBeginPast2038)};
    PlaybackUnit unit(7, device_);
    ASSERT_EQ(unit.CreateFileIndex(kBeginPast2038, kBeginPast2038 + 1200, Vod_TYPE_TIME), 0);
    EXPECT_EQ(device_.Take(), Calls{"query 0 1200 id 2200000000_2200001200"});
    Play(unit,
         {Seek(300, 0, {"play 7 A offset 300 base 0"}),
          Seek(720, 0, {"stop 7", "play 7 B offset 120 base 600"}),
          Close("B", 1, {})},
         "past 2038");
    EXPECT_TRUE(logs_.Has("CreateFileIndex serverid=[7] begin=[2200000000] end=[2200001200]")) << logs_.Dump();
    EXPECT_TRUE(logs_.Has("record firsttime = [2200000000] endtime =[2200000600] filename =[A]")) << logs_.Dump();
}

TEST_F(PlaybackUnitTest, TheLogTellsTheWalk) {
    device_.records = {Rec("A", 0, 600), Rec("B", 600, 1200)};
    std::unique_ptr<PlaybackUnit> unit = Open(7);
    // SetPos and GetPos round-trip 300, and GetDuration is end minus begin, 1200.
    unit->SetPos(300);
    EXPECT_EQ(unit->GetPos(), 300);
    EXPECT_EQ(unit->GetDuration(), 1200u);
    EXPECT_EQ(unit->SeekFile(unit->GetPos()), 0);
    EXPECT_EQ(unit->SeekFile(720), 0);
    EXPECT_EQ(unit->SeekFile(780), 0);
    // B is the last file, so its end returns 1 and logs that no file follows 1700001200.
    EXPECT_EQ(unit->CloseFile("B"), 1);
    for (const char* line : {
             "CreateFileIndex serverid=[7] begin=[1700000000] end=[1700001200]",
             "QueryRecordInfo id = [1700000000_1700001200] ",
             "OnQueryRecord  id = [1700000000_1700001200] num = [2] ",
             "SeekFile status = [2] index begin = [1700000000] offset = [300.000000] ",
             "record firsttime = [1700000000] endtime =[1700000600] filename =[A]",
             "Open file index =[1700000300] offset =[300] base =[0] file name=[A]",
             "seek file 300.000000",
             "close old file 7",
             "Open new file  offset =[120] base =[600] file name=[B]",
             "SeekFile File_Status_Opened seek index =[1700000780]  file begin =[1700000600] offset =180000",
             "CloseFile  =[B] ",
             "not find next file index =[1700001200] ",
         }) {
        EXPECT_TRUE(logs_.Has(line)) << line << "\n" << logs_.Dump();
    }
}

TEST_F(PlaybackUnitTest, ASeekBeforeTheAnswerStopsTheDeviceAndTheAnswerStillCounts) {
    device_.answer_at_once = false;
    std::unique_ptr<PlaybackUnit> unit = Open(3);
    device_.Take();
    // With no answer yet the unit has no file list: the seek returns 1, stops the device and logs
    // a warning.
    EXPECT_EQ(unit->SeekFile(30), 1);
    EXPECT_EQ(device_.Take(), Calls{"stop 3"});
    EXPECT_TRUE(logs_.Has("FILE list not find  index = [1700000030] severid = [3]", LEVEL_WARN)) << logs_.Dump();
    const Record a = Rec("A", 0, 600);
    // The late answer is matched by the id the query carried and still fills the list, so the next
    // seek plays A from 30 s.
    EXPECT_EQ(PlaybackUnit::OnQueryRecord(1, device_.last_id.c_str(), &a), 0);
    EXPECT_EQ(unit->SeekFile(30), 0);
    EXPECT_EQ(device_.Take(), Calls{"play 3 A offset 30 base 0"});
}

TEST_F(PlaybackUnitTest, UnusableAnswersAreLoggedAndLeaveNothingToPlay) {
    // memset overwrites the whole name field, leaving no terminator; the expected play call shows
    // the unit reads exactly the field's 64 characters.
    Record unterminated = Rec("", 0, 600);
    std::memset(unterminated.file_name, 'x', sizeof unterminated.file_name);
    const Record backwards = Rec("Back", 600, 500);
    const Record empty = Rec("Empty", 700, 700);
    const Record nameless = Rec("", 800, 900);
    const struct {
        const char* what;
        int num;
        std::vector<Record> records;
        std::string log;
        Calls seek_300;
    } cases[] = {
        {"zero records", 0, {}, "QueryRecord failed id =[1700000000_1700001200] ", {"stop 1"}},
        {"negative count", -4, {Rec("A", 0, 600)}, "QueryRecord failed id =[1700000000_1700001200] ", {"stop 1"}},
        {"count without records", 3, {}, "QueryRecord failed id =[1700000000_1700001200] ", {"stop 1"}},
        {"stop before start", 1, {backwards}, "Record dropped, start time = 1700000600, stop time = 1700000500, "
                                              "file name = [Back]", {"stop 1"}},
        {"stop at start", 1, {empty}, "Record dropped, start time = 1700000700, stop time = 1700000700, "
                                      "file name = [Empty]", {"stop 1"}},
        {"no name", 1, {nameless}, "Record dropped, start time = 1700000800, stop time = 1700000900, "
                                   "file name = []", {"stop 1"}},
        {"a name that fills its field", 1, {unterminated}, "OnQueryRecord  id = [1700000000_1700001200] num = [1] ",
         {"play 1 " + std::string(64, 'x') + " offset 300 base 0"}},
    };
    // Answers are delivered by hand so each case can pass its own count and pointer, including a
    // negative count or a count with a null pointer.
    device_.answer_at_once = false;
    for (const auto& c : cases) {
        logs_.Clear();
        std::unique_ptr<PlaybackUnit> unit = Open(1);
        // Drops the query call so only the seek's calls are compared.
        device_.Take();
        EXPECT_EQ(PlaybackUnit::OnQueryRecord(c.num, device_.last_id.c_str(),
                                              c.records.empty() ? nullptr : c.records.data()), 0);
        EXPECT_TRUE(logs_.Has(c.log)) << c.what << "\n" << logs_.Dump();
        // Only the cases left with nothing to play expect a bare stop, and those are exactly the
        // ones whose seek must return 1.
        EXPECT_EQ(unit->SeekFile(300), c.seek_300 == Calls{"stop 1"} ? 1 : 0) << c.what;
        EXPECT_EQ(device_.Take(), c.seek_300) << c.what;
    }
}

TEST_F(PlaybackUnitTest, TwoPlaybacksOfARangeShareOneQuestion) {
    device_.answer_at_once = false;
    std::unique_ptr<PlaybackUnit> first = Open(1);
    std::unique_ptr<PlaybackUnit> second = Open(2);  // asks nothing: the first one's answer serves both
    // Only one query reached the device for both units.
    EXPECT_EQ(device_.Take(), Calls{"query 0 1200 id 1700000000_1700001200"});
    first.reset();  // the question stays open for the second
    const Record a = Rec("A", 0, 600);
    // The answer fills the list of the second unit even though the unit that asked is gone.
    PlaybackUnit::OnQueryRecord(1, "1700000000_1700001200", &a);
    EXPECT_EQ(second->SeekFile(5), 0);
    EXPECT_EQ(device_.Take(), Calls{"play 2 A offset 5 base 0"});
    // A third one, after the answer, copies it.
    std::unique_ptr<PlaybackUnit> third = Open(3);
    // Take shows only the play, so creating the third unit asked the device nothing.
    EXPECT_EQ(third->SeekFile(6), 0);
    EXPECT_EQ(device_.Take(), Calls{"play 3 A offset 6 base 0"});
    // Leaving does not take the range from the others: a repeated answer still reaches the third.
    second.reset();
    const Record b = Rec("B", 600, 1200);
    // The third unit takes this answer, which lists only B: a seek to 700 s stops A and plays B
    // from 700 - 600 = 100 s.
    PlaybackUnit::OnQueryRecord(1, "1700000000_1700001200", &b);
    EXPECT_EQ(third->SeekFile(700), 0);
    EXPECT_EQ(device_.Take(), (Calls{"stop 3", "play 3 B offset 100 base 600"}));
}

TEST_F(PlaybackUnitTest, AnAnswerAfterTheUnitIsGoneIsIgnored) {
    device_.answer_at_once = false;
    Open(1).reset();
    const Record a = Rec("A", 0, 600);
    // Neither the answer for a range with no unit nor one with a null id fails, and the first is
    // still logged.
    EXPECT_EQ(PlaybackUnit::OnQueryRecord(1, "1700000000_1700001200", &a), 0);
    EXPECT_EQ(PlaybackUnit::OnQueryRecord(1, nullptr, &a), 0);
    EXPECT_TRUE(logs_.Has("OnQueryRecord  id = [1700000000_1700001200] num = [1] "));
    // A new unit of the range asks again instead of finding the old answer.
    std::unique_ptr<PlaybackUnit> unit = Open(2);
    // The first query is the old unit's and was never taken; the second shows the new unit asked
    // afresh.
    EXPECT_EQ(device_.Take(),
              (Calls{"query 0 1200 id 1700000000_1700001200", "query 0 1200 id 1700000000_1700001200"}));
}

TEST_F(PlaybackUnitTest, AQuestionThatCannotBePutFailsTheRange) {
    device_.refuse = true;
    PlaybackUnit unit(1, device_);
    // A query the device refuses makes index creation return -1 and log an error.
    EXPECT_EQ(unit.CreateFileIndex(kBegin, kBegin + 60, Vod_TYPE_TIME), -1);
    EXPECT_TRUE(logs_.Has("QueryRecordInfo failed -1 ", LEVEL_ERROR)) << logs_.Dump();
}

// Answers arrive on another thread while units of the same range come and go.
TEST_F(PlaybackUnitTest, AnswersRacingDestructionAreSafe) {
    // Units are created and destroyed 300 times while another thread answers the range without
    // pause. Returns go unchecked because an answer may land before or after each seek; the test
    // only requires that the run reaches its end.
    device_.answer_at_once = false;
    std::atomic<bool> done{false};
    const std::vector<Record> records = {Rec("A", 0, 600), Rec("B", 600, 1200)};
    std::thread answerer([&] {
        while (!done) PlaybackUnit::OnQueryRecord(2, "1700000000_1700001200", records.data());
    });
    for (int i = 0; i < 300; ++i) {
        std::unique_ptr<PlaybackUnit> unit = Open(i + 1);
        unit->SeekFile(700);
        unit->CloseFile("B");
    }
    // The answerer is stopped and joined before records, which it reads, goes out of scope.
    done = true;
    answerer.join();
}

}  // namespace
