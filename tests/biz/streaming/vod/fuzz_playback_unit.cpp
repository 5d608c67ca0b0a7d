// A playback unit fed an arbitrary recording list and an arbitrary walk of seeks and file ends: whatever
// the device answers, every file the unit starts is one of the answer's, from a position inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "biz/streaming/vod/playback_unit.h"
#include "utils/logger.h"

namespace {

constexpr uint32_t kBegin = 1700000000;
constexpr size_t kRecordBytes = 6;  // start offset, length (both 16-bit), name, name length

void Quiet(int, const char*, int, const char*, ...) {}

class CheckingDevice : public PlaybackDevice {
public:
    explicit CheckingDevice(const std::vector<ov_query_storage_record_response_s>& records) : records_(records) {}
    int QueryRecords(uint32_t, uint32_t, const std::string& id, ov_query_storage_record_response_cb on_complete) override {
        on_complete(static_cast<int>(records_.size()), id.c_str(), records_.empty() ? nullptr : records_.data());
        return 0;
    }
    void PlayFile(int, const ov_stream_param_s& param) override {
        if (param.timestamp_offset < 0 || param.file_name[0] == '\0') abort();
        for (const auto& record : records_) {
            if (std::strncmp(record.file_name, param.file_name, sizeof record.file_name - 1) == 0) return;
        }
        abort();  // a file the device never listed
    }
    void SeekInFile(int, double offset_ms) override {
        if (offset_ms < 0) abort();
    }
    void StopFile(int) override {}

private:
    const std::vector<ov_query_storage_record_response_s>& records_;
};

ov_query_storage_record_response_s RecordOf(const uint8_t* bytes) {
    ov_query_storage_record_response_s record;
    std::memset(&record, 0, sizeof record);
    int16_t start = 0, length = 0;
    std::memcpy(&start, bytes, 2);
    std::memcpy(&length, bytes + 2, 2);
    record.start_time = kBegin + start;
    record.stop_time = record.start_time + length;
    // Names of any length, unterminated ones included, from one letter.
    std::memset(record.file_name, 'a' + bytes[4] % 4, bytes[5] % (sizeof record.file_name + 1));
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    logger_set_user_define(Quiet);
    if (size == 0) return 0;
    const size_t count = data[0] % 12;
    size_t at = 1;
    std::vector<ov_query_storage_record_response_s> records;
    for (size_t i = 0; i < count && at + kRecordBytes <= size; ++i, at += kRecordBytes) {
        records.push_back(RecordOf(data + at));
    }
    CheckingDevice device(records);
    PlaybackUnit unit(1, device);
    if (unit.CreateFileIndex(kBegin, kBegin + 4000, Vod_TYPE_TIME) != 0) abort();
    for (; at + 3 <= size; at += 3) {
        int16_t value = 0;
        std::memcpy(&value, data + at + 1, 2);
        if (data[at] % 2 == 0) {
            unit.SeekFile(value);
        } else if (!records.empty()) {
            std::string name(records[static_cast<uint16_t>(value) % records.size()].file_name,
                             sizeof records[0].file_name - 1);
            unit.CloseFile(name.c_str());
        }
    }
    return 0;
}
