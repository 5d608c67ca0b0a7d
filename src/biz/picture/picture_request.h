// The cloud's "TriggerPicCapture" request: where to upload which picture.
#pragma once

#include <string>

struct PictureRequest {
    // true: a kept alarm picture, named by the URL's "id" parameter; false: a picture the device is to take,
    // named by the cloud message id.
    bool alarm = false;
    std::string id;
    std::string url;  // the whole upload URL
};

// Reads the request payload {"UploadUrl":"..."}: an upload URL whose query carries a non-empty "eventType"
// asks for an alarm picture. A URL with a blank or a control character is refused. 0, or -1 after "Parse value failed: %s", "No upload url" or "Parse url failed".
int ParsePictureRequest(const std::string& value, const std::string& message_id, PictureRequest* request);
