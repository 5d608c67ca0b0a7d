#include "biz/picture/picture_request.h"

#include <cjson/cJSON.h>

#include <memory>

#include "common/requestParse.h"
#include "utils/logger.h"

namespace {

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The URL goes into the request line and the Host header as it is: a blank or a control character would
// split or end them.
bool HasOnlyVisibleCharacters(const std::string& url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

int ParsePictureRequest(const std::string& value, const std::string& message_id, PictureRequest* request) {
    JsonPtr root(cJSON_ParseWithLength(value.data(), value.size()), cJSON_Delete);
    if (root == nullptr) {
        LOGE("Parse value failed: %s", value.c_str());
        return -1;
    }
    const cJSON* upload_url = cJSON_GetObjectItemCaseSensitive(root.get(), "UploadUrl");
    if (!cJSON_IsString(upload_url) || upload_url->valuestring == nullptr) {
        LOGE("No upload url");
        return -1;
    }
    UrlParse url;
    if (!HasOnlyVisibleCharacters(upload_url->valuestring) || url.Parse(upload_url->valuestring, "", "", "") != 0) {
        LOGE("Parse url failed");
        return -1;
    }
    request->alarm = !url.GetQuery("eventType").empty();
    request->id = request->alarm ? url.GetQuery("id") : message_id;
    request->url = url.GetUrl();
    return 0;
}
