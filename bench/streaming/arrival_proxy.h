// A loopback relay in front of the RTMP server that notes when each marked video frame arrives: every
// connection to it is forwarded byte for byte to the server, and the client's bytes are searched for frame
// markers. Runs in its own process, so its work counts for neither pusher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace livebench {

// "OVB", the stream's character, the frame's sequence number as 8 hex digits: no zero byte, so it can
// stand at the end of a slice without forming a start code.
constexpr size_t kMarkerBytes = 12;
void WriteMarker(uint8_t* at, char stream, uint32_t seq);

// Forwards 127.0.0.1:listen_port to 127.0.0.1:target_port until SIGTERM, then writes one line
// "connection stream seq nanoseconds" per marker seen: connections numbered from 0 in the order accepted,
// the time CLOCK_MONOTONIC at the read that completed the marker. 0, or 1 when it could not listen.
int RunArrivalProxy(int listen_port, int target_port, const std::string& out_path);

struct Arrival {
    int connection;
    char stream;
    uint32_t seq;
    int64_t ns;
};
std::vector<Arrival> ReadArrivals(const std::string& path);

int64_t MonotonicNs();

}  // namespace livebench
