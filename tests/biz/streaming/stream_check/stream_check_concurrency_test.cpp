// Frames of several sessions arrive on their own threads while units come and go and the check is
// switched off and on: no unit is used after it went, and every saved frame is written whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "biz/streaming/stream_check/stream_check.h"
#include "net.h"
#include "utils/logger.h"

namespace {

const int kSessions = 4;
const int kRounds = 400;
const size_t kFrameSize = 1100;

std::atomic<int> g_units_ended{0};

// The checks log a lot here; only the end of a unit is counted.
void CountingSink(int, const char*, int, const char* fmt, ...) {
    if (strstr(fmt, "Total bitrate") != nullptr) ++g_units_ended;
}

// An unknown format: key frames are refused at once instead of dumped.
const int kUnknownFormat = 5;

// Session id's frames until the steering ends: kFrameSize bytes of the id, every tenth a key frame.
void Feed(int id, const std::atomic<bool>* steering) {
    std::vector<unsigned char> frame(kFrameSize, static_cast<unsigned char>(id));
    for (unsigned i = 0; *steering; ++i) {
        StreamCheck* check = StreamCheck::GetInstance();
        check->CheckVideo(id, kUnknownFormat, frame.data(), kFrameSize, i % 10 == 0, i * 40);
        check->CheckAudio(id, frame.data(), kFrameSize, i * 40 + 20);
        // Leaves the lock to the steering thread now and then: the mutex is not fair.
        std::this_thread::yield();
    }
}

TEST(StreamCheckConcurrencyTest, UnitsComeAndGoWhileFramesArrive) {
    logger_set_user_define(CountingSink);
    testsupport::TempDir temp;
    const std::string dir = temp.path() + "/";
    StreamCheck* check = StreamCheck::GetInstance();
    ASSERT_EQ(check->OpenSavePath(dir), 0);

    std::atomic<bool> steering{true};
    std::vector<std::thread> feeders;
    for (int id = 1; id <= kSessions; ++id) feeders.emplace_back(Feed, id, &steering);
    for (int round = 0; round < kRounds; ++round) {
        const int id = round % kSessions + 1;
        check->Start(id);
        check->SetFrameInfo(id, StreamCheckUnitInfo{0, 25, 2000});
        check->SetSeekTimestamp(id, 1000);
        check->SetPlayParam(id, round % 2, 2);
        check->Stop(id);
        check->Start(id);
        if (round % 40 == 0) check->FunctionClose(true);
        if (round % 40 == 1) check->FunctionClose(false);
        std::this_thread::yield();
    }
    steering = false;
    for (auto& feeder : feeders) feeder.join();

    check->FunctionClose(false);
    check->FunctionClose(true);
    EXPECT_EQ(check->UnitCount(), 0u);
    EXPECT_GT(g_units_ended.load(), 0);

    // Every file holds whole frames of its own session only.
    size_t saved = 0;
    for (const std::string& file : testsupport::FileNames(dir)) {
        const std::string data = testsupport::ReadFile(dir + file);
        EXPECT_EQ(data.size() % kFrameSize, 0u) << file;
        saved += data.size();
        int id = 0;
        ASSERT_EQ(sscanf(file.c_str(), "ov_%d_", &id), 1) << file;
        EXPECT_EQ(data.find_first_not_of(static_cast<char>(id)), std::string::npos) << file;
    }
    EXPECT_GT(saved, 0u);
    StreamCheck::DestroyInstance();
}

}  // namespace
