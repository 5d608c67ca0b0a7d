// Playback by time of a device that stores its recordings as files: the unit learns the recordings of the
// requested range, opens the one that holds a position, seeks inside it or switches files, and moves on
// to the next recording when the device reports the end of one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "biz/streaming/vod/playback_device.h"
#include "orvia_ipc.h"

enum EnumVodType {
    Vod_TYPE_INVALID = 0,
    Vod_TYPE_FILE = 1,
    Vod_TYPE_TIME = 2,
};

enum EnumFileStatus {
    File_Status_Unopened = 1,  // waiting for the recording list
    File_Status_Opening = 2,   // list known, no file open
    File_Status_Seeking_Pre = 3,
    File_Status_Seeking_Next = 4,
    File_Status_PreFile = 5,
    File_Status_NextFile = 6,
    File_Status_Opened = 7,  // a file is being played
    File_Status_Closing = 8,
    File_Status_Closed = 9,  // the last file ended or nothing was found
};

struct Vod_Info {
    int64_t begin_time = 0;  // UTC seconds of the requested range
    int64_t end_time = 0;
    char file_name[128] = {};  // the file currently open
    EnumVodType vod_type = Vod_TYPE_INVALID;
};

// Called by its owner under one lock, except OnQueryRecord, which may come on any thread.
class PlaybackUnit {
public:
    // device outlives the unit.
    PlaybackUnit(int service_id, PlaybackDevice& device);
    virtual ~PlaybackUnit();
    PlaybackUnit(const PlaybackUnit&) = delete;
    PlaybackUnit& operator=(const PlaybackUnit&) = delete;

    // 0, or -1 when the recording query cannot be put to the device.
    int CreateFileIndex(uint32_t begintime, uint32_t endtime, EnumVodType type);
    void SetPos(int pos);
    int GetPos() const;
    // The range's length in seconds.
    unsigned GetDuration() const;
    // timestamp: seconds from the range begin. 0 when a file was opened or a seek sent, 1 when no recording
    // covers the position (the device was told to stop).
    int SeekFile(double timestamp);
    // 0 when the next file was started (or the close was not about the open file), 1 when no file follows.
    int CloseFile(const char* filename);
    // The completion of the device's recording query; id is the range key. Always 0.
    static int OnQueryRecord(int num, const char* id, const ov_query_storage_record_response_s* response);

private:
    using Record = ov_query_storage_record_response_s;
    using Records = std::map<uint32_t, Record>;  // by start time

    // What a seek or a close decided under mutex_, carried out once it is released.
    struct Step {
        enum Kind { kNone, kOpen, kSwitch, kSeek, kStop } kind = kNone;
        ov_stream_param_s param{};
        double offset_ms = 0;
    };

    int QueryRecordInfo(uint32_t begin, uint32_t end);
    static Records SaneRecords(int num, const char* id, const Record* response);
    Step seekStep(int64_t target, double timestamp);
    Step seekInOpened(int64_t target);
    const Record* firstEndingAfter(int64_t target, int level) const;
    const Record* lastNamed(const char* name) const;
    ov_stream_param_s open(const Record& record, int64_t target);
    void carryOut(const Step& step);

    EnumFileStatus file_status_ = File_Status_Unopened;
    int service_id_;
    int timestamp_offset_ = 0;  // start of the open file minus begin_time, seconds
    std::string file_index_ = "vod";
    Vod_Info vod_info_;
    int seek_pos_ = 0;
    Records record_maps_;
    PlaybackDevice& device_;

    // Guards index_maps_ and every unit's status and recordings, which a device answer fills.
    static std::mutex mutex_;
    // Range key to the live units of that range, the one that asked the device first.
    static std::map<std::string, std::vector<PlaybackUnit*>> index_maps_;
};
