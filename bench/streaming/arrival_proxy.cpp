/*
 * Relays loopback TCP connections to a target port and timestamps every complete frame marker seen
 * in the client-to-server bytes. RunArrivalProxy installs the SIGTERM handler, opens the listener
 * and runs Serve, which polls the listener and both sockets of every Link. Ready sockets go
 * through Forward, which passes client bytes to FindMarkers before writing them on. FindMarkers
 * uses the Link's carry so markers split across reads are still found. Once g_stop ends the loop,
 * the arrivals are written one per line, a format that ReadArrivals parses back.
 */
#include "arrival_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

namespace livebench {
namespace {

// Set only by OnTerm; Serve checks it once per round, so it stops at most about 100 ms after the
// signal.
volatile sig_atomic_t g_stop = 0;

void OnTerm(int) { g_stop = 1; }

// One proxied connection: the client's side, the server's side, and the client's last bytes, since a
// marker may be split between two reads.
struct Link {
    // Order of acceptance from 0, reported as Arrival::connection.
    int index;
    int client;
    int server;
    // At most kMarkerBytes - 1 trailing client bytes from the previous read.
    std::string carry;
};

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int Listen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        // Zero or an error ends the write; with SIGPIPE ignored, a closed peer shows up here as an
        // error rather than ending the process.
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Lowercase only, matching the %08x that WriteMarker writes.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void FindMarkers(Link* link, const char* data, size_t len, int64_t ns, std::vector<Arrival>* arrivals) {
    std::string text = link->carry;
    text.append(data, len);
    // The stream character sits at at + 3 and the digits at at + 4 to at + 11; an "OVB" too near
    // the end to hold a whole marker stops the loop and is left for the carry.
    for (size_t at = text.find("OVB"); at != std::string::npos && at + kMarkerBytes <= text.size();
         at = text.find("OVB", at + 1)) {
        const std::string digits = text.substr(at + 4, 8);
        bool hex = true;
        for (char c : digits) hex = hex && IsHex(c);
        if (hex) {
            arrivals->push_back(
                {link->index, text[at + 3], static_cast<uint32_t>(std::stoul(digits, nullptr, 16)), ns});
        }
    }
    // Keeping one byte less than a marker means a marker already reported can never lie wholly in
    // the carry, so none is counted twice. For example, a read ending in "OVBv0000" keeps those
    // bytes, and the next read's "0001" completes the marker.
    link->carry = text.size() > kMarkerBytes - 1 ? text.substr(text.size() - (kMarkerBytes - 1)) : text;
}

// Moves what one side has to the other. False when the connection is over.
bool Forward(Link* link, bool from_client, std::vector<Arrival>* arrivals) {
    char buffer[65536];
    const ssize_t n = read(from_client ? link->client : link->server, buffer, sizeof buffer);
    if (n <= 0) return false;
    // The time is taken after the read returns, for the read that completed the marker.
    if (from_client) FindMarkers(link, buffer, static_cast<size_t>(n), MonotonicNs(), arrivals);
    return WriteAll(from_client ? link->server : link->client, buffer, static_cast<size_t>(n));
}

void Accept(int listener, int target_port, int index, std::vector<Link>* links) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) return;
    const int server = Connect(target_port);
    // The index taken by accepted++ in Serve is used up even when no link results.
    if (server < 0) {
        close(client);
        return;
    }
    links->push_back({index, client, server, std::string()});
}

void Serve(int listener, int target_port, std::vector<Arrival>* arrivals) {
    std::vector<Link> links;
    int accepted = 0;
    while (!g_stop) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const Link& link : links) {
            fds.push_back({link.client, POLLIN, 0});
            fds.push_back({link.server, POLLIN, 0});
        }
        // A bounded wait: SIGTERM may come just before poll.
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        // Only the links polled above: a link accepted below waits for the next round.
        for (size_t i = (fds.size() - 1) / 2; i-- > 0;) {
            const bool client_ready = fds[1 + 2 * i].revents != 0;
            const bool server_ready = fds[2 + 2 * i].revents != 0;
            if ((client_ready && !Forward(&links[i], true, arrivals)) ||
                (server_ready && !Forward(&links[i], false, arrivals))) {
                close(links[i].client);
                close(links[i].server);
                links.erase(links.begin() + static_cast<long>(i));
            }
        }
        if (fds[0].revents & POLLIN) Accept(listener, target_port, accepted++, &links);
    }
}

}  // namespace

void WriteMarker(uint8_t* at, char stream, uint32_t seq) {
    char text[kMarkerBytes + 1];
    // The extra byte holds snprintf's terminator; only the 12 marker characters are copied.
    snprintf(text, sizeof text, "OVB%c%08x", stream, seq);
    memcpy(at, text, kMarkerBytes);
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int RunArrivalProxy(int listen_port, int target_port, const std::string& out_path) {
    struct sigaction action{};
    action.sa_handler = OnTerm;  // no SA_RESTART: poll returns at once
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int listener = Listen(listen_port);
    if (listener < 0) return 1;
    std::vector<Arrival> arrivals;
    arrivals.reserve(1 << 16);
    Serve(listener, target_port, &arrivals);
    // Arrivals are written only after Serve returns; if the file cannot be opened, they are lost
    // and 1 is returned.
    FILE* out = fopen(out_path.c_str(), "w");
    if (out == nullptr) return 1;
    for (const Arrival& a : arrivals) {
        fprintf(out, "%d %c %u %lld\n", a.connection, a.stream, a.seq, static_cast<long long>(a.ns));
    }
    fclose(out);
    return 0;
}

std::vector<Arrival> ReadArrivals(const std::string& path) {
    std::vector<Arrival> arrivals;
    std::ifstream in(path);
    Arrival a{};
    long long ns;
    // Stops at the first line that does not parse; ns is read as long long to match the %lld used
    // when writing.
    while (in >> a.connection >> a.stream >> a.seq >> ns) {
        a.ns = ns;
        arrivals.push_back(a);
    }
    return arrivals;
}

}  // namespace livebench
