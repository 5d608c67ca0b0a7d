// The test's side of a scripted peer's control connection: JSON objects, one per line, over loopback TCP.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

namespace webrtc {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

class PeerControl {
public:
    // Connects to 127.0.0.1:port.
    explicit PeerControl(int port);
    ~PeerControl();
    bool connected() const { return fd_ >= 0; }
    bool Send(const cJSON* object);
    // The next object within timeout_ms, or null.
    Json Read(int timeout_ms);
    // Reads until an object whose "event" is event arrives (others are skipped), or null on time-out.
    Json WaitEvent(const std::string& event, int timeout_ms);

private:
    int fd_ = -1;
    std::string buffer_;
};

std::string JsonString(const cJSON* object, const char* name);
std::vector<std::string> JsonStrings(const cJSON* object, const char* name);
// {"ufrag": ..., "pwd": ..., "candidates": [...]}
Json IceParameters(const std::string& ufrag, const std::string& pwd, const std::vector<std::string>& candidates);

}  // namespace webrtc
