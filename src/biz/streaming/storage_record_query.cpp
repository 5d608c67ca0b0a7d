/*
 * Answers the cloud's three storage-record questions. The list questions are parsed into a
 * ListQuestion and the month question into a month string. Each is forwarded to the device
 * dispatcher with a completion function, and each completion turns the device's raw records into a
 * cJSON reply. That reply is sent as an RRPC under the service name and the message id passed back
 * by the device. The file list keeps every record with a base64 name; the timeline groups records
 * by type and merges nearby files into spans; the month reply is a 31-character flag string.
 */
#include "biz/streaming/storage_record_query.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_json.h"
#include "biz/user_interface/message_service.h"
#include "utils/logger.h"
#include "utils/ov_base64.h"
#include "utils/raw_enum.h"

namespace storage_record_query {
namespace {

// These names are both the registered service names and the RRPC reply names. onQueryRecordList
// tells the two list questions apart by comparing key with kTimeList.
const char kRecordList[] = "QueryRecordList";
const char kTimeList[] = "QueryRecordTimeList";
const char kMonthRecord[] = "QueryMonthRecord";
// The month answer always carries this many flags, whatever the month's real length.
const int kMonthDays = 31;
// Files at most this many seconds apart belong to one span of the timeline.
const int64_t kMergeGapSeconds = 2;
// The timeline lists the types in this order.
const ov_storage_record_type_e kTimelineTypes[] = {OV_STORAGE_RECORD_INITIATIVE, OV_STORAGE_RECORD_ALARM,
                                                   OV_STORAGE_RECORD_PLAN};

// All four fields must be present in the request for the question to parse.
struct ListQuestion {
    uint32_t begin_time = 0;
    uint32_t end_time = 0;
    int query_size = 0;
    int type = 0;
};

// A number of the request that fits T exactly once truncated; anything else is a malformed request.
template <typename T>
bool ReadNumber(const cJSON* value, const char* key, T* out) {
    // Example: QuerySize 20.9 truncates to 20 and is accepted; -1 for a uint32_t field fails the
    // range check; a string value or a missing key fails cJSON_IsNumber.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(value, key);
    if (!cJSON_IsNumber(item)) return false;
    const double number = std::trunc(item->valuedouble);
    // The negated form also rejects NaN, because every comparison with NaN is false.
    if (!(number >= static_cast<double>(std::numeric_limits<T>::min()) &&
          number <= static_cast<double>(std::numeric_limits<T>::max()))) {
        return false;
    }
    *out = static_cast<T>(number);
    return true;
}

bool ParseListQuestion(const std::string& value, ListQuestion* question) {
    CJsonPtr json(cJSON_Parse(value.c_str()));
    // Keys are read in order and parsing stops at the first bad one, so question may be partly
    // filled when false is returned.
    return json != nullptr && ReadNumber(json.get(), "BeginTime", &question->begin_time) &&
           ReadNumber(json.get(), "EndTime", &question->end_time) &&
           ReadNumber(json.get(), "QuerySize", &question->query_size) &&
           ReadNumber(json.get(), "Type", &question->type);
}

bool ParseMonth(const std::string& value, std::string* month) {
    CJsonPtr json(cJSON_Parse(value.c_str()));
    // When parsing failed, json is null and the lookup yields null, which then fails the string
    // check.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json.get(), "Month");
    if (!cJSON_IsString(item)) return false;
    *month = item->valuestring;
    return true;
}

// The name up to its terminator, or all of the field when the device left none.
std::string Base64FileName(const char (&file_name)[sizeof(ov_query_storage_record_response_s::file_name)]) {
    // strnlen bounds the scan to the field's size, so a name with no terminator is encoded whole.
    const uint32_t length = static_cast<uint32_t>(strnlen(file_name, sizeof(file_name)));
    // Base64 needs 4 output bytes per started group of 3 input bytes; for example, a 10-byte name
    // gives (10 + 2) / 3 * 4 = 16.
    std::vector<uint8_t> encoded((length + 2) / 3 * 4);
    uint32_t encoded_length = 0;
    ov_base64encode(reinterpret_cast<const uint8_t*>(file_name), length, static_cast<uint32_t>(encoded.size()),
                    encoded.data(), &encoded_length);
    return std::string(encoded.begin(), encoded.end());
}

void AddInt(cJSON* object, const char* key, int64_t number) {
    cJSON_AddItemToObject(object, key, cJSON_CreateNumber(static_cast<double>(number)));
}

void AddSpan(cJSON* list, int type, int64_t begin, int64_t end) {
    cJSON* span = cJSON_CreateObject();
    // Keys go in the order Type, EndTime, BeginTime, the same order the file-list items use.
    AddInt(span, "Type", type);
    AddInt(span, "EndTime", end);
    AddInt(span, "BeginTime", begin);
    cJSON_AddItemToArray(list, span);
}

// {"<list_key>":[...]} with the items add_items appends.
template <typename AddItems>
std::string ListReply(const char* list_key, AddItems&& add_items) {
    CJsonPtr reply(cJSON_CreateObject());
    cJSON* list = cJSON_CreateArray();
    // After cJSON_AddItemToObject the array belongs to reply, and add_items fills it in place.
    cJSON_AddItemToObject(reply.get(), list_key, list);
    add_items(list);
    return PrintJson(reply.get());
}

// A null id becomes the empty string in the reply.
const char* IdText(const char* id) { return id != nullptr ? id : ""; }

int SendReply(const char* service, const std::string& reply, const char* id) {
    // The reply is queued as an RRPC named after the question's service, with the first argument
    // passed as 0.
    return MessageService::GetInstance()->AddRrpc(0, service, reply, id);
}

int IllegalInput() {
    LOGE("illegal input");
    return -1;
}

}  // namespace

int RegisterHandlers(MessageService* service) {
    // The && chain stops at the first refused registration, so the later names are not tried.
    const bool registered = service->RegisterServiceHandler(kRecordList, onQueryRecordList, nullptr) == 0 &&
                            service->RegisterServiceHandler(kTimeList, onQueryRecordList, nullptr) == 0 &&
                            service->RegisterServiceHandler(kMonthRecord, onQueryRecordListByMonth, nullptr) == 0;
    return registered ? 0 : -1;
}

int onQueryRecordList(const std::string& key, const std::string& value, const std::string& id, void*) {
    LOGD("key:%s value:%s id:%s", key.c_str(), value.c_str(), id.c_str());
    ListQuestion question;
    if (!ParseListQuestion(value, &question)) {
        LOGE("parse value error:%s", value.c_str());
        return -1;
    }
    // The timeline wants every file in the range, whatever the cloud's page size.
    if (key == kTimeList) {
        // Each key gets its own completion, so the device's answer is replied under the matching
        // service name.
        return DeviceDispatch::GetInstance()->QueryStorageRecord(question.begin_time, question.end_time, 0,
                                                                 question.type, id, queryStorageRecordByTimeResponse);
    }
    return DeviceDispatch::GetInstance()->QueryStorageRecord(question.begin_time, question.end_time,
                                                             question.query_size, question.type, id,
                                                             queryStorageRecordResponse);
}

int onQueryRecordListByMonth(const std::string& key, const std::string& value, const std::string& id, void*) {
    LOGD("key:%s value:%s id:%s", key.c_str(), value.c_str(), id.c_str());
    std::string month;
    if (!ParseMonth(value, &month)) {
        LOGE("parse value error:%s", value.c_str());
        return -1;
    }
    return DeviceDispatch::GetInstance()->QueryStorageRecordByMonth(month.c_str(), id.c_str(),
                                                                    queryStorageRecordByMonthResponse);
}

int queryStorageRecordResponse(int num, const char* id, const ov_query_storage_record_response_s* response) {
    // num of 0 or below with a null response is allowed and yields an empty list.
    if (num > 0 && response == nullptr) return IllegalInput();
    const std::string reply = RecordListReply(num, response);
    LOGD("response:%s", reply.c_str());
    return SendReply(kRecordList, reply, IdText(id));
}

int queryStorageRecordByTimeResponse(int num, const char* id, const ov_query_storage_record_response_s* response) {
    if (num >= 1 && response == nullptr) return IllegalInput();
    LOGD("Start  process storage record response, num = %d", num);
    const std::string reply = TimeListReply(num, response);
    LOGD("response:%s", reply.c_str());
    return SendReply(kTimeList, reply, IdText(id));
}

int queryStorageRecordByMonthResponse(const char* id, const int* response) {
    // Unlike the two list completions, a null id is rejected here rather than replaced by the
    // empty id.
    if (id == nullptr || response == nullptr) return IllegalInput();
    const std::string reply = MonthReply(response);
    LOGD("queryStorageRecordByMonthResponse:%s", reply.c_str());
    return SendReply(kMonthRecord, reply, id);
}

std::string RecordListReply(int num, const ov_query_storage_record_response_s* response) {
    return ListReply("RecordList", [&](cJSON* list) {
        // For num <= 0 the loop does not run and the list stays empty.
        for (int i = 0; i < num; ++i) {
            const ov_query_storage_record_response_s& record = response[i];
            cJSON* item = cJSON_CreateObject();
            cJSON_AddItemToObject(item, "FileName", cJSON_CreateString(Base64FileName(record.file_name).c_str()));
            AddInt(item, "Size", record.file_size);
            AddInt(item, "Type", RawEnum(record.record_type));
            AddInt(item, "EndTime", record.stop_time);
            AddInt(item, "BeginTime", record.start_time);
            cJSON_AddItemToArray(list, item);
        }
    });
}

std::string TimeListReply(int num, const ov_query_storage_record_response_s* response) {
    // One map per type, start time to stop time; a later record with the same start replaces the earlier.
    std::map<int, std::map<uint32_t, uint32_t>> files_by_type;
    for (int i = 0; i < num; ++i) {
        // RawEnum gives the type's integer, which keys the outer map.
        files_by_type[RawEnum(response[i].record_type)][response[i].start_time] = response[i].stop_time;
    }
    return ListReply("TimeList", [&](cJSON* list) {
        // Types outside kTimelineTypes are collected above but never looked up, so they never
        // reach the reply.
        for (ov_storage_record_type_e type : kTimelineTypes) {
            const auto files = files_by_type.find(type);
            if (files != files_by_type.end()) mergeFile(files->second, type, list);
        }
    });
}

std::string MonthReply(const int* flags) {
    // days[0] stands for day 1 of the month.
    std::string days(kMonthDays, '0');
    for (int day = 0; day < kMonthDays; ++day) {
        // flags must hold at least kMonthDays ints, and any non-zero value counts as a day with
        // recordings.
        if (flags[day] != 0) days[day] = '1';
    }
    CJsonPtr reply(cJSON_CreateObject());
    cJSON_AddItemToObject(reply.get(), "RecordFlags", cJSON_CreateString(days.c_str()));
    return PrintJson(reply.get());
}

// Example: files {100→160, 161→220, 300→360} give the span 100–220, since 161 − 2 = 159 is not
// past 160. They then give 300–360, since 298 is past 220.
void mergeFile(const std::map<uint32_t, uint32_t>& files, int type, cJSON* list) {
    if (files.empty()) return;
    // int64_t keeps file->first - kMergeGapSeconds from wrapping around for start times below 2.
    int64_t begin = files.begin()->first;
    int64_t end = files.begin()->second;
    for (auto file = std::next(files.begin()); file != files.end(); ++file) {
        if (static_cast<int64_t>(file->first) - kMergeGapSeconds > end) {
            AddSpan(list, type, begin, end);
            begin = file->first;
            end = file->second;
        } else if (file->second > end) {
            // A file inside the span (an overlapping schedule) must not cut the span short.
            end = file->second;
        }
    }
    // The last open span is never closed inside the loop, so it is added here; a single file
    // yields one span equal to itself.
    AddSpan(list, type, begin, end);
}

}  // namespace storage_record_query
