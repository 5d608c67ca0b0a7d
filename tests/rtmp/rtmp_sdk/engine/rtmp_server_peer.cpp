/*
 * Runs the scripted Python RTMP server as a child process and reads back what it recorded. Start
 * picks a free loopback port and writes the scenario to steps.json in the peer's temporary
 * directory. It then launches the script with the record and scenario paths and polls record.txt
 * until a "listening" line appears; every other call assumes Start came first. The record file is
 * the only channel back: WaitForEnd polls it for an "end" line, and Messages turns each line
 * starting with "msg " into a PeerMessage, which Commands filters by command name.
 */
#include "rtmp_server_peer.h"

#include <unistd.h>

#include <sstream>

#include "peers.h"

namespace testsupport {
namespace {

constexpr int kPollMs = 20;
constexpr int kStartAttempts = 500;   // 10 s
constexpr int kEndAttempts = 3000;    // 60 s: an upper bound, not a timing requirement

// "key=value" words of one record line; the last field (body) runs to the end of the line.
std::string Field(const std::string& line, const std::string& key) {
    const std::string marker = " " + key + "=";
    const size_t at = line.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    const size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

PeerMessage ParseMessage(const std::string& line) {
    PeerMessage m;
    // std::stoi and std::stoul throw on an empty string, so a msg line that lacks a numeric field
    // fails the test with an exception.
    m.type = std::stoi(Field(line, "type"));
    m.csid = std::stoi(Field(line, "csid"));
    m.stream = std::stoi(Field(line, "stream"));
    m.ts = static_cast<uint32_t>(std::stoul(Field(line, "ts")));
    m.fmts = Field(line, "fmts");
    m.len = std::stoi(Field(line, "len"));
    m.name = Field(line, "name");
    m.args = Field(line, "args");
    m.body_hex = Field(line, "body");
    return m;
}

}  // namespace

RtmpServerPeer::RtmpServerPeer(std::string steps_json, std::string s2_mode)
    : steps_json_(std::move(steps_json)), s2_mode_(std::move(s2_mode)) {}

RtmpServerPeer::RtmpServerPeer(std::string steps_json, std::string script, std::vector<std::string> extra_args)
    : steps_json_(std::move(steps_json)), s2_mode_("echo"), script_(std::move(script)),
      extra_args_(std::move(extra_args)) {}

bool RtmpServerPeer::Start() {
    port_ = FreeLoopbackPort();
    WriteFile(dir_.File("steps.json"), steps_json_);
    std::vector<std::string> argv = {"/usr/bin/python3", SourcePath(script_), "--port", std::to_string(port_),
                                     "--record", dir_.File("record.txt"), "--scenario", dir_.File("steps.json"),
                                     "--s2", s2_mode_};
    argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
    // The script's own output goes to peer.log. If the script exits before writing "listening",
    // Start returns false early instead of waiting the full 10 s.
    if (!process_.Start(argv, dir_.File("peer.log"))) return false;
    return WaitForRecordLine("listening", kStartAttempts);
}

bool RtmpServerPeer::WaitForEnd() {
    if (WaitForRecordLine("end", kEndAttempts)) return true;
    // Without an "end" line within 60 s, the peer still counts as finished if the script has
    // already exited.
    return !process_.Running();
}

bool RtmpServerPeer::WaitForRecordLine(const std::string& line, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        // Rereads the whole record on each attempt and compares full lines. The running check
        // comes after the scan, so a line written just before the script exits is still found.
        std::istringstream record(Record());
        for (std::string l; std::getline(record, l);) {
            if (l == line) return true;
        }
        if (!process_.Running()) return false;
        usleep(kPollMs * 1000);
    }
    return false;
}

std::string RtmpServerPeer::Url(const std::string& path) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<PeerMessage> RtmpServerPeer::Messages() const {
    std::vector<PeerMessage> messages;
    std::istringstream record(Record());
    for (std::string line; std::getline(record, line);) {
        if (line.rfind("msg ", 0) == 0) messages.push_back(ParseMessage(line));
    }
    return messages;
}

std::vector<PeerMessage> RtmpServerPeer::Commands(const std::string& name) const {
    std::vector<PeerMessage> found;
    for (const PeerMessage& m : Messages()) {
        if (m.name == name) found.push_back(m);
    }
    return found;
}

}  // namespace testsupport
