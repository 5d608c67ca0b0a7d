/*
 * A client for a line-per-object JSON channel to a scripted peer over loopback TCP. The
 * constructor connects once, and on failure fd_ stays at -1, which Send and Read then treat as
 * failure. Read gathers received bytes in buffer_ until a newline arrives, returns that line
 * parsed, and keeps the rest for the next call. WaitEvent calls Read repeatedly and drops objects
 * until one carries the wanted "event". The free helpers read string fields out of received
 * objects and build the ICE parameters object.
 */
#include "peer_control.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace webrtc {

// The connect is blocking. If it fails, the socket is closed and fd_ is reset so connected()
// reports false.
PeerControl::PeerControl(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

PeerControl::~PeerControl() {
    if (fd_ >= 0) close(fd_);
}

// The object is printed unformatted so it stays on one line, and the newline ends it for the
// reader. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and a partial send counts as
// failure.
bool PeerControl::Send(const cJSON* object) {
    char* text = cJSON_PrintUnformatted(object);
    std::string line = std::string(text) + "\n";
    cJSON_free(text);
    return fd_ >= 0 && send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

// The deadline is fixed once, so every poll shares one budget. Null comes back on time-out, on a
// closed or failing socket, or for a line that is not valid JSON. For example, with buffer_
// holding {"a":1}\n{"b", the call returns {"a":1} and leaves {"b" waiting for more bytes.
Json PeerControl::Read(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (buffer_.find('\n') == std::string::npos) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || left <= 0 || poll(&p, 1, left) <= 0) return Json(nullptr, cJSON_Delete);
        char chunk[4096];
        ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) return Json(nullptr, cJSON_Delete);
        buffer_.append(chunk, static_cast<size_t>(n));
    }
    size_t end = buffer_.find('\n');
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    return Json(cJSON_Parse(line.c_str()), cJSON_Delete);
}

// Each Read gets only the time left. Any null from Read, including one for an unparsable line,
// ends the wait early, and skipped objects are freed as they go out of scope.
Json PeerControl::WaitEvent(const std::string& event, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        Json object = Read(left);
        if (!object) break;
        if (JsonString(object.get(), "event") == event) return object;
    }
    return Json(nullptr, cJSON_Delete);
}

// A missing field and a non-string field both give an empty string, the same result as an empty
// value.
std::string JsonString(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : std::string();
}

// Non-string entries are skipped, and a missing field gives an empty vector.
std::vector<std::string> JsonStrings(const cJSON* object, const char* name) {
    std::vector<std::string> out;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(object, name)) {
        if (cJSON_IsString(item)) out.push_back(item->valuestring);
    }
    return out;
}

Json IceParameters(const std::string& ufrag, const std::string& pwd, const std::vector<std::string>& candidates) {
    Json object(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(object.get(), "ufrag", ufrag.c_str());
    cJSON_AddStringToObject(object.get(), "pwd", pwd.c_str());
    cJSON* list = cJSON_AddArrayToObject(object.get(), "candidates");
    for (const std::string& c : candidates) cJSON_AddItemToArray(list, cJSON_CreateString(c.c_str()));
    return object;
}

}  // namespace webrtc
