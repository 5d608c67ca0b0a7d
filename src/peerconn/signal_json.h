// The signalling texts the device sends to a viewer, members in the order the viewer expects.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>

namespace peerconn {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

inline Json ParseJson(const std::string& text) { return Json(cJSON_Parse(text.c_str()), cJSON_Delete); }

// The string member name of object, or null when absent or not a string.
const char* StringMember(const cJSON* object, const char* name);

std::string AnswerMessage(const std::string& session, const std::string& sdp);
std::string CandidateMessage(const std::string& session, const std::string& mid, int mline_index,
                             const std::string& line);

}  // namespace peerconn
