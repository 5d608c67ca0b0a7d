/*
 * Time playback over recording files, with one unit per service. CreateFileIndex registers the
 * unit under a "begin_end" key in a static index shared by all units. Only the first unit of a
 * range asks the device. OnQueryRecord then fills every unit still listed under that key and moves
 * it from Unopened to Opening. SeekFile and CloseFile decide a Step under the static mutex and
 * issue the device calls after releasing it. The destructor takes the unit out of the index so
 * late answers skip it.
 */
#include "biz/streaming/vod/playback_unit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utils/logger.h"
#include "utils/saturate.h"

// One lock for all units, because a device answer writes into every unit of its range.
std::mutex PlaybackUnit::mutex_;
std::map<std::string, std::vector<PlaybackUnit*>> PlaybackUnit::index_maps_;

PlaybackUnit::PlaybackUnit(int service_id, PlaybackDevice& device) : service_id_(service_id), device_(device) {}

PlaybackUnit::~PlaybackUnit() {
    // An answer still on its way finds the range without this unit and leaves it alone.
    std::lock_guard<std::mutex> lock(mutex_);
    // A unit that never queried keeps the key "vod" and is normally not listed.
    auto found = index_maps_.find(file_index_);
    if (found == index_maps_.end()) return;
    std::vector<PlaybackUnit*>& units = found->second;
    units.erase(std::remove(units.begin(), units.end(), this), units.end());
    // The emptied key is dropped. A late answer for it is then ignored, and the next unit of that
    // range asks the device again.
    if (units.empty()) index_maps_.erase(found);
}

int PlaybackUnit::CreateFileIndex(uint32_t begintime, uint32_t endtime, EnumVodType type) {
    LOGI("CreateFileIndex serverid=[%d] begin=[%u] end=[%u]", service_id_, begintime, endtime);
    vod_info_.begin_time = begintime;
    vod_info_.end_time = endtime;
    vod_info_.vod_type = type;
    // Non-time types skip the query and go straight to Opening with an empty list. A later seek
    // then finds no record, closes and stops the device.
    if (type != Vod_TYPE_TIME) {
        std::lock_guard<std::mutex> lock(mutex_);
        file_status_ = File_Status_Opening;
        return 0;
    }
    const int result = QueryRecordInfo(begintime, endtime);
    if (result != 0) {
        LOGE("QueryRecordInfo failed %d ", result);
        return -1;
    }
    return 0;
}

void PlaybackUnit::SetPos(int pos) { seek_pos_ = pos; }

int PlaybackUnit::GetPos() const { return seek_pos_; }

unsigned PlaybackUnit::GetDuration() const {
    return static_cast<unsigned>(vod_info_.end_time) - static_cast<unsigned>(vod_info_.begin_time);
}

// A second unit of a range shares the first one's question: it copies an answer already in, or is filled
// by the same answer when it comes.
int PlaybackUnit::QueryRecordInfo(uint32_t begin, uint32_t end) {
    // For example, begin 100 and end 200 give the key "100_200".
    file_index_ = std::to_string(begin) + "_" + std::to_string(end);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<PlaybackUnit*>& units = index_maps_[file_index_];
        units.push_back(this);
        if (units.size() > 1) {
            const PlaybackUnit* first = units.front();
            // The first unit has its answer already, so it is copied. Otherwise this unit stays
            // Unopened and is filled by the same OnQueryRecord call, because it is now listed
            // under the key. Either way the device is asked only once.
            if (first->file_status_ != File_Status_Unopened) {
                record_maps_ = first->record_maps_;
                file_status_ = File_Status_Opening;
            }
            return 0;
        }
    }
    // Unlocked: the device may answer inside the call.
    LOGI("QueryRecordInfo id = [%s] ", file_index_.c_str());
    return device_.QueryRecords(begin, end, file_index_, OnQueryRecord);
}

int PlaybackUnit::OnQueryRecord(int num, const char* id, const ov_query_storage_record_response_s* response) {
    // A null id becomes the empty key.
    const char* key = id == nullptr ? "" : id;
    std::lock_guard<std::mutex> lock(mutex_);
    LOGI("OnQueryRecord  id = [%s] num = [%d] ", key, num);
    auto found = index_maps_.find(key);
    if (found == index_maps_.end()) return 0;  // every unit of that range is gone
    // The list is cleaned once and merged into each unit. A record with the same start time
    // overwrites the old one, and others are kept.
    const Records records = SaneRecords(num, key, response);
    for (PlaybackUnit* unit : found->second) {
        for (const auto& entry : records) unit->record_maps_[entry.first] = entry.second;
        // Only waiting units are promoted; a unit already playing keeps its status.
        if (unit->file_status_ == File_Status_Unopened) unit->file_status_ = File_Status_Opening;
    }
    return 0;
}

// The device's list in start-time order, without records no walk could use.
PlaybackUnit::Records PlaybackUnit::SaneRecords(int num, const char* id, const Record* response) {
    Records records;
    // A failed or empty answer still promotes the waiting units, with no records. Their first seek
    // then stops the device and returns 1.
    if (num <= 0 || response == nullptr) {
        LOGW("QueryRecord failed id =[%s] ", id);
        return records;
    }
    for (int i = 0; i < num; ++i) {
        Record record = response[i];
        // Terminated in the copy, so the later strcmp and logs stay inside the array.
        record.file_name[sizeof record.file_name - 1] = '\0';
        // Records with no length or no name are dropped.
        if (record.stop_time <= record.start_time || record.file_name[0] == '\0') {
            LOGW("Record dropped, start time = %u, stop time = %u, file name = [%s]", record.start_time,
                 record.stop_time, record.file_name);
            continue;
        }
        // Keyed by start time, so a later record with the same start replaces the earlier one.
        records[record.start_time] = record;
    }
    return records;
}

int PlaybackUnit::SeekFile(double timestamp) {
    // A relay server's position: negative or not a number means the range begin.
    const int64_t target = vod_info_.begin_time + SaturateToUint32(timestamp);
    Step step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        LOGI("SeekFile status = [%d] index begin = [%lld] offset = [%lf] ", file_status_,
             static_cast<long long>(vod_info_.begin_time), timestamp);
        step = seekStep(target, timestamp);
        if (step.kind == Step::kNone) {
            LOGI("not find next file index =[%lld] status = [%d] ", static_cast<long long>(target), file_status_);
            // If no step was possible, the unit closes and the device is told to stop, which makes
            // the result 1.
            file_status_ = File_Status_Closed;
            step.kind = Step::kStop;
        }
    }
    // Device calls run after the static lock is released.
    carryOut(step);
    return step.kind == Step::kStop ? 1 : 0;
}

PlaybackUnit::Step PlaybackUnit::seekStep(int64_t target, double timestamp) {
    Step step;
    // Statuses 3 to 6 and 8 fall to default, give no step, and so stop the device.
    switch (file_status_) {
        case File_Status_Unopened:
            LOGW("FILE list not find  index = [%lld] severid = [%d]", static_cast<long long>(target), service_id_);
            return step;
        case File_Status_Opening:
        case File_Status_Closed: {
            // Opens the first record that ends after the target. A record starting later plays
            // from its own beginning, which skips the gap.
            const Record* record = firstEndingAfter(target, LEVEL_DEBUG);
            if (record == nullptr) return step;
            step.kind = Step::kOpen;
            step.param = open(*record, target);
            LOGI("Open file index =[%lld] offset =[%d] base =[%d] file name=[%s]", static_cast<long long>(target),
                 step.param.timestamp_offset, step.param.timestamp_base, step.param.file_name);
            LOGI("seek file %lf", timestamp);
            return step;
        }
        case File_Status_Opened:
            return seekInOpened(target);
        default:
            return step;
    }
}

PlaybackUnit::Step PlaybackUnit::seekInOpened(int64_t target) {
    Step step;
    const Record* record = firstEndingAfter(target, LEVEL_VERBOSE);
    if (record == nullptr) return step;
    // Another file holds the target, so the open file is stopped and the new one played.
    if (std::strcmp(record->file_name, vod_info_.file_name) != 0) {
        LOGI("close old file %d", service_id_);
        step.kind = Step::kSwitch;
        step.param = open(*record, target);
        LOGI("Open new file  offset =[%d] base =[%d] file name=[%s]", step.param.timestamp_offset,
             step.param.timestamp_base, step.param.file_name);
        return step;
    }
    // Within the open file, the offset is in milliseconds from its start: start 1000 and target
    // 1030 give 30000. A target that falls before the record's start is clamped to 0.
    int64_t offset = (target - record->start_time) * 1000;
    if (offset < 0) {
        LOGW("Record time is not correct, start time = %u, stop time = %u, search time = %lld", record->start_time,
             record->stop_time, static_cast<long long>(target));
        offset = 0;
    }
    LOGI("SeekFile File_Status_Opened seek index =[%lld]  file begin =[%u] offset =%lld",
         static_cast<long long>(target), record->start_time, static_cast<long long>(offset));
    step.kind = Step::kSeek;
    step.offset_ms = static_cast<double>(offset);
    return step;
}

int PlaybackUnit::CloseFile(const char* filename) {
    const char* name = filename == nullptr ? "" : filename;
    Step step;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        LOGI("CloseFile  =[%s] ", name);
        // The end of a file the unit already left (a seek switched files meanwhile) must not move the playback.
        if (file_status_ != File_Status_Opened || std::strcmp(name, vod_info_.file_name) != 0) {
            LOGW("CloseFile ignored, [%s] is not the open file", name);
            return 0;
        }
        file_status_ = File_Status_Closed;
        // If several records share the name, the one with the latest start counts.
        const Record* ended = lastNamed(name);
        if (ended == nullptr || ended->stop_time == 0) {
            LOGE("not find file  =[%s] ", name);
            return 1;
        }
        // The next file is the first record ending after this one's stop. For example, after 1000
        // to 1060, a record from 1060 to 1120 opens at offset 0.
        const Record* next = firstEndingAfter(ended->stop_time, LEVEL_VERBOSE);
        if (next == nullptr) {
            LOGI("not find next file index =[%u] ", ended->stop_time);
            return 1;
        }
        step.kind = Step::kOpen;
        step.param = open(*next, ended->stop_time);
        LOGI("find next file index =[%u] offset =[%d] base =[%d]", ended->stop_time, step.param.timestamp_offset,
             step.param.timestamp_base);
    }
    carryOut(step);
    return 0;
}

// record_maps_ iterates in start-time order. level only sets how each scanned record is logged.
const PlaybackUnit::Record* PlaybackUnit::firstEndingAfter(int64_t target, int level) const {
    for (const auto& entry : record_maps_) {
        const Record& record = entry.second;
        OV_LOG(level, "record firsttime = [%u] endtime =[%u] filename =[%s]", record.start_time, record.stop_time,
               record.file_name);
        if (record.stop_time > target) return &record;
    }
    return nullptr;
}

// Scans the whole list, so the last match in start-time order wins.
const PlaybackUnit::Record* PlaybackUnit::lastNamed(const char* name) const {
    const Record* found = nullptr;
    for (const auto& entry : record_maps_) {
        if (std::strcmp(entry.second.file_name, name) == 0) found = &entry.second;
    }
    return found;
}

// Makes record the open file, playing from target (or from its beginning when it starts later).
ov_stream_param_s PlaybackUnit::open(const Record& record, int64_t target) {
    ov_stream_param_s param;
    std::memset(&param, 0, sizeof param);
    std::snprintf(vod_info_.file_name, sizeof vod_info_.file_name, "%s", record.file_name);
    std::snprintf(param.file_name, sizeof param.file_name, "%s", record.file_name);
    // For the record 1000 to 1060, target 1030 gives offset 30, and target 990 gives 0.
    param.timestamp_offset = record.start_time < target ? static_cast<int>(target - record.start_time) : 0;
    // The base is the file's start relative to the range: begin 900 and start 1000 give 100.
    timestamp_offset_ = static_cast<int>(record.start_time - vod_info_.begin_time);
    param.timestamp_base = timestamp_offset_;
    // Called with the lock held, so the status change and the file name are set together.
    file_status_ = File_Status_Opened;
    return param;
}

void PlaybackUnit::carryOut(const Step& step) {
    switch (step.kind) {
        case Step::kSwitch:
            // A switch stops the old file before the new one plays.
            device_.StopFile(service_id_);
            device_.PlayFile(service_id_, step.param);
            break;
        case Step::kOpen:
            device_.PlayFile(service_id_, step.param);
            break;
        case Step::kSeek:
            device_.SeekInFile(service_id_, step.offset_ms);
            break;
        case Step::kStop:
            device_.StopFile(service_id_);
            break;
        case Step::kNone:
            break;
    }
}
