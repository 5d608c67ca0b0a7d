// Recording queries from arbitrary bytes: a cloud request of any shape is refused or understood without
// harm, and any device answer, names included, gives a reply that is one valid JSON value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "biz/streaming/storage_record_query.h"
#include "biz/user_interface/message_json.h"
#include "utils/logger.h"

namespace {

void Quiet(int, const char*, int, const char*, ...) {}

void CheckJson(const std::string& reply) {
    if (!IsJsonValue(reply)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    logger_set_user_define(Quiet);
    // The device program is not configured here, so an understood request stops at the dispatch.
    const std::string text(reinterpret_cast<const char*>(data), size);
    storage_record_query::onQueryRecordList("QueryRecordList", text, "1", nullptr);
    storage_record_query::onQueryRecordList("QueryRecordTimeList", text, "1", nullptr);
    storage_record_query::onQueryRecordListByMonth("QueryMonthRecord", text, "1", nullptr);

    const size_t count = size / sizeof(ov_query_storage_record_response_s);
    std::vector<ov_query_storage_record_response_s> records(count);
    if (count > 0) memcpy(records.data(), data, count * sizeof(ov_query_storage_record_response_s));
    CheckJson(storage_record_query::RecordListReply(static_cast<int>(count), records.data()));
    CheckJson(storage_record_query::TimeListReply(static_cast<int>(count), records.data()));
    int flags[31] = {};
    memcpy(flags, data, size < sizeof(flags) ? size : sizeof(flags));
    CheckJson(storage_record_query::MonthReply(flags));
    return 0;
}
