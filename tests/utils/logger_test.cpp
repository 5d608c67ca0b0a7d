/*
 * Tests the SDK logger: the default printer's coloured prefix and timestamp, which stream each
 * level goes to, the level threshold, and that macros skip argument evaluation for dropped
 * records. It also checks that out-of-range levels are rejected and how user sinks are installed
 * and swapped while other threads log. The level is process-wide, so fixture tests reset it to
 * LEVEL_DEBUG before and after each run.
 */
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the default printer with stdout and stderr captured by gtest.
struct PrintedRecord {
    std::string out;
    std::string err;
};

// Both captures start before the single logger_printf call and are read after it. The file and
// line are fixed, so tests can compare the exact prefix text.
PrintedRecord PrintAt(int level, const char* message) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    logger_printf(level, "stream_session.cpp", 141, "%s", message);
    return {testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

class LoggerTest : public testing::Test {
protected:
    void SetUp() override { logger_set_level(LEVEL_DEBUG); }
    void TearDown() override { logger_set_level(LEVEL_DEBUG); }
};

TEST_F(LoggerTest, PrefixIsColouredAndMessageIsPlain) {
    PrintedRecord record = PrintAt(LEVEL_DEBUG, "hello");
    const std::string& line = record.out;
    // rfind(prefix, 0) returns 0 only when the line starts with the prefix.
    ASSERT_EQ(line.rfind("\033[32m[OV-DEBUG  |", 0), 0u) << line;
    // "%y-%m-%d-%H:%M:%S.mmm" is 21 characters.
    size_t time_end = line.find(']');
    ASSERT_NE(time_end, std::string::npos);
    // The timestamp runs from the end of the prefix to the first ']'. The prefix is 5 escape
    // characters plus "[OV-DEBUG  |" (12), so 17 characters, and a 21-character timestamp puts ']'
    // at index 38.
    EXPECT_EQ(time_end - strlen("\033[32m[OV-DEBUG  |"), 21u);
    // The colour is reset just before the message, so only the prefix is coloured.
    EXPECT_NE(line.find("] (stream_session.cpp:141) : \033[0mhello\n"), std::string::npos) << line;
    EXPECT_TRUE(record.err.empty());
}

TEST_F(LoggerTest, ErrorsGoToStandardErrorOthersToStandardOutput) {
    struct Case {
        int level;
        const char* prefix;
        bool on_stderr;
    };
    // WARN shares ERROR's red but goes to stdout, so the stream follows the level, not the colour.
    const Case cases[] = {
        {LEVEL_ERROR, "\033[31m[OV-ERROR  |", true},
        {LEVEL_WARN, "\033[31m[OV-WARN   |", false},
        {LEVEL_INFO, "\033[33m[OV-INFO   |", false},
        {LEVEL_DEBUG, "\033[32m[OV-DEBUG  |", false},
    };
    for (const Case& c : cases) {
        PrintedRecord record = PrintAt(c.level, "x");
        const std::string& written = c.on_stderr ? record.err : record.out;
        const std::string& other = c.on_stderr ? record.out : record.err;
        EXPECT_EQ(written.rfind(c.prefix, 0), 0u) << "level " << c.level;
        EXPECT_TRUE(other.empty()) << "level " << c.level;
    }
}

TEST_F(LoggerTest, ThresholdDropsVerboseUntilRaised) {
    // SetUp leaves the threshold at DEBUG, so VERBOSE is dropped until the level is raised;
    // LEVEL_MAX is not wanted even then.
    EXPECT_TRUE(PrintAt(LEVEL_VERBOSE, "v").out.empty());
    EXPECT_FALSE(logger_wants(LEVEL_VERBOSE));
    EXPECT_TRUE(logger_wants(LEVEL_DEBUG));
    logger_set_level(LEVEL_VERBOSE);
    EXPECT_EQ(PrintAt(LEVEL_VERBOSE, "v").out.rfind("\033[32m[OV-VERBOSE|", 0), 0u);
    EXPECT_TRUE(logger_wants(LEVEL_VERBOSE));
    EXPECT_FALSE(logger_wants(LEVEL_MAX));
}

// Counts calls, so the test can tell whether a logging macro evaluated its arguments.
int g_built_texts = 0;

const char* BuildText() {
    ++g_built_texts;
    return "built";
}

TEST_F(LoggerTest, ArgumentsOfADroppedRecordAreNotEvaluated) {
    testing::internal::CaptureStdout();
    // At threshold DEBUG, LOGV must not call BuildText, while LOGD calls it once. stdout is
    // captured to keep the output out of the test log.
    LOGV("%s", BuildText());
    EXPECT_EQ(g_built_texts, 0);
    LOGD("%s", BuildText());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_built_texts, 1);
}

TEST_F(LoggerTest, OutOfRangeLevelsAreIgnored) {
    // Each bad value follows a fresh set to INFO, so one rejected value cannot hide another's
    // effect.
    for (int bad : {7, -1, static_cast<int>(LEVEL_MAX)}) {
        logger_set_level(LEVEL_INFO);
        logger_set_level(bad);
        EXPECT_EQ(logger_level(), LEVEL_INFO) << bad;
    }
    // Printing at -1 or at 5 writes nothing to stdout.
    EXPECT_TRUE(PrintAt(-1, "x").out.empty());
    EXPECT_TRUE(PrintAt(5, "x").out.empty());
}

TEST_F(LoggerTest, NullUserSinkKeepsTheCurrentOne) {
    logger_cb before = logger_sink();
    logger_set_user_define(nullptr);
    EXPECT_EQ(logger_sink(), before);
}

}  // namespace

namespace {

// Kept global because a sink is a plain function pointer and cannot carry state.
std::vector<int> g_sink_levels;

void RecordingSink(int level, const char*, int, const char*, ...) { g_sink_levels.push_back(level); }

TEST(LoggerSinkTest, UserSinkReceivesEveryLevelWhateverTheThreshold) {
    logger_cb before = logger_sink();
    logger_set_level(LEVEL_ERROR);
    logger_set_user_define(RecordingSink);
    // The threshold is ERROR, yet levels 0 to 4 all reach the installed sink, and logger_wants
    // reports VERBOSE as wanted. The old sink and level are restored before the checks.
    for (int level = LEVEL_ERROR; level <= LEVEL_VERBOSE; ++level) OV_LOG(level, "record %d", level);
    const bool wants_verbose = logger_wants(LEVEL_VERBOSE);
    logger_set_user_define(before);
    logger_set_level(LEVEL_DEBUG);
    EXPECT_EQ(g_sink_levels, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(wants_verbose);  // the user's sink decides for itself
}

}  // namespace

namespace {

// Atomic because the logging threads increment them concurrently.
std::atomic<int> g_first_sink_records{0};
std::atomic<int> g_second_sink_records{0};

void FirstSink(int, const char*, int, const char*, ...) { ++g_first_sink_records; }
void SecondSink(int, const char*, int, const char*, ...) { ++g_second_sink_records; }

// The sink and the level change (as ov_init and ov_control do) while other threads log: every record goes
// whole to one of the sinks, and a sanitizer of threads sees no race.
TEST(LoggerSinkTest, SinkAndLevelChangeWhileOtherThreadsLog) {
    const logger_cb before = logger_sink();
    logger_set_user_define(FirstSink);
    constexpr int kThreads = 3;
    constexpr int kEach = 20000;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) LOGE("record %d", i);
        });
    }
    go = true;
    // LOGE passes both the INFO and VERBOSE thresholds, so each of the 3 × 20000 = 60000 records
    // must reach exactly one sink.
    for (int i = 0; i < 1000; ++i) {
        logger_set_user_define(i % 2 == 0 ? SecondSink : FirstSink);
        logger_set_level(i % 2 == 0 ? LEVEL_VERBOSE : LEVEL_INFO);
    }
    for (std::thread& thread : threads) thread.join();
    logger_set_user_define(before);
    logger_set_level(LEVEL_DEBUG);
    EXPECT_EQ(g_first_sink_records + g_second_sink_records, kThreads * kEach);
}

}  // namespace
