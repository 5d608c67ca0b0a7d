/*
 * Lays a list of recordings end to end on one time line, in vector order. LocateOnTimeline finds
 * the recording that holds a seek point given in milliseconds. BuildRecordList turns the same list
 * into storage-record entries whose second-based start and stop times follow on from each other.
 */
#include "vod_timeline.h"

#include <cstring>

namespace {

constexpr uint64_t kMillisecondsPerSecond = 1000;
constexpr size_t kRecordNameMaxLen = 63;

}  // namespace

// Each recording's length is added to a running end, and the first recording whose end reaches
// seek_ms wins; its start is that end minus its own length. Example: durations 10 s and 20 s with
// seek 15000 give ends 10000 and then 30000, so the result is {1, 10000}. A seek exactly on a
// boundary, such as 10000, picks the earlier recording, {0, 0}. An empty list or a seek past the
// total gives nullopt.
std::optional<TimelinePosition> LocateOnTimeline(const std::vector<Recording>& recordings, uint64_t seek_ms) {
    uint64_t end_ms = 0;
    for (size_t i = 0; i < recordings.size(); ++i) {
        const uint64_t length_ms = recordings[i].duration_s * kMillisecondsPerSecond;
        end_ms += length_ms;
        if (end_ms >= seek_ms) return TimelinePosition{i, end_ms - length_ms};
    }
    return std::nullopt;
}

std::vector<ov_query_storage_record_response_s> BuildRecordList(const std::vector<Recording>& recordings,
                                                                uint32_t start_time) {
    std::vector<ov_query_storage_record_response_s> records;
    uint32_t begin = start_time;
    for (const auto& recording : recordings) {
        ov_query_storage_record_response_s record{};
        // The record was value-initialised, so names longer than 63 characters are cut and the
        // bytes after the copy stay zero.
        std::strncpy(record.file_name, recording.prefix.c_str(), kRecordNameMaxLen);
        record.file_size = 0;
        record.record_type = OV_STORAGE_RECORD_INITIATIVE;
        record.start_time = begin;
        // Each record starts where the previous one stopped. Example: start_time 100 with
        // durations 10 and 20 gives [100,110] and [110,130].
        begin += recording.duration_s;
        record.stop_time = begin;
        records.push_back(record);
    }
    return records;
}
