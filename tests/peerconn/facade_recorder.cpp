/*
 * Collects, in one process-wide recorder, every event and log line that the peer-connection facade
 * reports through a static callback table, so tests can query them afterwards. Each free callback
 * turns its arguments into an Event tagged with a kind string and hands it to Recorder::Get().Add,
 * or passes its log text to AddLog. The event list, the log list and the connect hook all share
 * one mutex. Readers get copies or counts rather than references. Clear resets all three between
 * tests.
 */
#include "facade_recorder.h"

#include <algorithm>

namespace peerconn_test {
namespace {

void OnConnect(int conn, int dev, char* uuid) {
    Recorder::Get().Add({"connect", conn, dev, 0, uuid, ""});
}
void OnSuccessConnect(int conn, int dev, char* uuid) { Recorder::Get().Add({"success", conn, dev, 0, uuid, ""}); }
void OnDisconnect(int conn, int dev) { Recorder::Get().Add({"disconnect", conn, dev, 0, "", ""}); }
// The message type is stored as a plain int in Event.type.
void OnMessage(int conn, int dev, RTC_MESSAGE_TYPE type, char* message) {
    Recorder::Get().Add({"message", conn, dev, type, "", message});
}
// Exactly len bytes are copied, so embedded zero bytes are kept and no terminator is needed.
void OnDataRecv(int conn, int dev, char* data, int len) {
    Recorder::Get().Add({"data", conn, dev, 0, "", std::string(data, static_cast<size_t>(len))});
}
void OnSignalData(int dev, char* uuid, char* data, int len) {
    Recorder::Get().Add({"signal", 0, dev, 0, uuid, std::string(data, static_cast<size_t>(len))});
}
// Only the text is kept; the other three arguments are dropped.
void OnLogMessage(int, const char*, int, const char* text) { Recorder::Get().AddLog(text); }

}  // namespace

Recorder& Recorder::Get() {
    static Recorder recorder;
    return recorder;
}

// The table is filled by position, with two slots left as nullptr so the facade gets no handler
// there. It is static, so the returned pointer stays valid for the whole program.
_peerConn_callback* Recorder::Callbacks() {
    static _peerConn_callback table = {OnConnect, OnSuccessConnect, OnDisconnect, OnMessage,   nullptr,
                                       OnDataRecv, OnSignalData,   nullptr,      OnLogMessage};
    return &table;
}

void Recorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    logs_.clear();
    on_connect_ = nullptr;
}

void Recorder::Add(Event event) {
    // The hook is copied under the lock and called only after the lock is released. A hook that
    // calls back into the recorder therefore cannot deadlock on the non-recursive mutex. Only
    // "connect" events run it, with the event's conn and session.
    std::function<void(int, const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        if (event.kind == "connect") hook = on_connect_;
    }
    if (hook) hook(event.conn, event.session);
}

void Recorder::AddLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    logs_.push_back(line);
}

std::vector<Event> Recorder::Events(const std::string& kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    for (const Event& e : events_) {
        if (e.kind == kind) out.push_back(e);
    }
    return out;
}

int Recorder::Count(const std::string& kind, int conn) {
    // Events takes the lock itself, so Count must not hold it. Example: three "data" events on
    // conns 1, 2 and 1 give Count("data", 1) == 2.
    std::vector<Event> events = Events(kind);
    return static_cast<int>(std::count_if(events.begin(), events.end(), [conn](const Event& e) { return e.conn == conn; }));
}

int Recorder::LogCount(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This is a substring match, so an empty text counts every line.
    return static_cast<int>(std::count_if(logs_.begin(), logs_.end(),
                                          [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
}

std::vector<std::string> Recorder::Logs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logs_;
}

void Recorder::set_on_connect(std::function<void(int, const std::string&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    // This replaces any earlier hook; Clear also drops it.
    on_connect_ = std::move(hook);
}

}  // namespace peerconn_test
