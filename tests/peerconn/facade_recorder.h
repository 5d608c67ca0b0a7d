// Everything the facade reports through its callback table and log sink, recorded for the tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "peer_connection_sdk.h"

namespace peerconn_test {

struct Event {
    std::string kind;  // "connect", "success", "disconnect", "message", "data", "signal"
    int conn = 0;
    int dev = 0;
    int type = 0;      // RTC_MESSAGE_TYPE of a "message"
    std::string session;
    std::string text;
};

class Recorder {
public:
    static Recorder& Get();
    // The table to hand to Kor_peerConn_init.
    static _peerConn_callback* Callbacks();

    void Clear();
    void Add(Event event);
    void AddLog(const std::string& line);
    std::vector<Event> Events(const std::string& kind);
    int Count(const std::string& kind, int conn);
    int LogCount(const std::string& text);
    std::vector<std::string> Logs();
    // Runs on the unit thread inside OnConnect.
    void set_on_connect(std::function<void(int conn, const std::string& session)> hook);

private:
    std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::string> logs_;
    std::function<void(int, const std::string&)> on_connect_;
};

}  // namespace peerconn_test
