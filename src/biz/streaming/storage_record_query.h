// The cloud's questions about the recordings on the device's storage: a file list, a timeline of recorded
// spans, and the days of a month with recordings. Each question goes to the device program with a
// completion function; the device's answer becomes an RRPC reply to the cloud's message id.
#pragma once

#include <map>
#include <string>

#include <cjson/cJSON.h>

#include "orvia_ipc.h"

class MessageService;

namespace storage_record_query {

// Registers "QueryRecordList" and "QueryRecordTimeList" (onQueryRecordList) and "QueryMonthRecord"
// (onQueryRecordListByMonth). 0, or -1 when a registration was refused.
int RegisterHandlers(MessageService* service);

// Message service handlers, on the cloud receive thread. 0 once the device was asked; -1 after
// "parse value error:%s" for a value without the keys of the question, or when the device program has no
// query callback.
int onQueryRecordList(const std::string& key, const std::string& value, const std::string& id, void* arg);
int onQueryRecordListByMonth(const std::string& key, const std::string& value, const std::string& id, void* arg);

// Completions the device program calls, once per question and on any thread. Each returns the result of
// queueing the reply, or -1 after "illegal input". A null id is the empty id for the two list answers.
int queryStorageRecordResponse(int num, const char* id, const ov_query_storage_record_response_s* response);
int queryStorageRecordByTimeResponse(int num, const char* id, const ov_query_storage_record_response_s* response);
// response: 31 flags, day 1 first. A null id is illegal.
int queryStorageRecordByMonthResponse(const char* id, const int* response);

// The reply texts. num <= 0 gives an empty list; response must hold num records otherwise.
// {"RecordList":[{"FileName":base64,"Size":n,"Type":n,"EndTime":n,"BeginTime":n},...]}
std::string RecordListReply(int num, const ov_query_storage_record_response_s* response);
// {"TimeList":[{"Type":n,"EndTime":n,"BeginTime":n},...]}: merged spans of initiative, then alarm, then
// plan recordings; other types are left out.
std::string TimeListReply(int num, const ov_query_storage_record_response_s* response);
// {"RecordFlags":"0100..."}: 31 characters, "1" for a non-zero flag.
std::string MonthReply(const int* flags);

// Appends to list the spans of one type's recordings (start time to stop time, ascending): a recording
// that starts more than 2 s after the open span ends opens a new span, any other extends it.
void mergeFile(const std::map<uint32_t, uint32_t>& files, int type, cJSON* list);

}  // namespace storage_record_query
