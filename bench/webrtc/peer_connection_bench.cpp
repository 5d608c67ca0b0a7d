// Offer to "connected" against an independent ICE agent (python3-aioice on 127.0.0.1), and resident
// memory per idle peer connection, each beside the same figure of aioice itself.
#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net.h"
#include "pc_harness.h"
#include "peer_control.h"
#include "peers.h"
#include "process.h"

namespace webrtc {
namespace {

// The number of timed connections, and also of idle connections for the memory figure; it is
// passed to the aioice baseline script too.
constexpr int kRuns = 50;

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

long RssKib() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    // The second field of statm is the resident page count; times 4 gives KiB for 4 KiB pages.
    return resident * 4;
}

RtcConfiguration Loopback() {
    RtcConfiguration config;
    config.allowed_host_addresses = {"127.0.0.1"};
    config.remote_policy = RtcConfiguration::RemotePolicy::kLoopbackOnly;
    return config;
}

// One connection: milliseconds from applying the offer to "connected", or a negative number on failure.
double ConnectOnce(PeerConnectionFactory& factory, int control_port) {
    PeerControl control(control_port);
    // Waits for the viewer's first message, which carries its ufrag, pwd and candidates for the
    // browser-style offer.
    Json offer = control.Read(20000);
    if (!offer) return -1;
    RecordingObserver observer;
    auto pc = factory.CreatePeerConnection(Loopback(), &observer);
    AddVideoStream(factory, *pc);
    std::string sdp = BrowserOffer(JsonString(offer.get(), "ufrag"), JsonString(offer.get(), "pwd"),
                                   JsonStrings(offer.get(), "candidates"));
    // Timing starts once the offer is built, so it covers negotiation, sending back the answer and
    // the ICE checks until the observer sees kConnected.
    auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!Negotiate(factory, *pc, observer, sdp, &error)) return -1;
    // The viewer gets this side's ICE credentials and the candidates the observer gathered during
    // negotiation.
    control.Send(IceParameters(pc->local_ice_ufrag(), pc->local_ice_pwd(), observer.candidates).get());
    if (!Pump(factory, [&] { return observer.Count(IceConnectionState::kConnected) > 0; })) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double IdleKibPerConnection(PeerConnectionFactory& factory) {
    std::vector<std::unique_ptr<RecordingObserver>> observers;
    std::vector<std::shared_ptr<PeerConnection>> pcs;
    // Every connection negotiates the same fixed offer with no candidates. observers and pcs keep
    // each one alive until the function returns, so the resident figure includes them all.
    auto make = [&] {
        observers.push_back(std::make_unique<RecordingObserver>());
        auto pc = factory.CreatePeerConnection(Loopback(), observers.back().get());
        AddVideoStream(factory, *pc);
        std::string error;
        Negotiate(factory, *pc, *observers.back(), BrowserOffer("abcd", "abcdefghijklmnopqrstuvwx", {}), &error);
        pcs.push_back(pc);
    };
    // The first connection falls outside the measurement, so one-off allocations are not charged
    // to each connection.
    make();  // warm-up: first sockets, first buffers
    long before = RssKib();
    for (int i = 0; i < kRuns; ++i) make();
    // Growth is averaged over kRuns connections: 50 connections adding 5000 KiB give 100 KiB each.
    return static_cast<double>(RssKib() - before) / kRuns;
}

int Run() {
    testsupport::TempDir dir;
    testsupport::ChildProcess viewer;
    int port = testsupport::FreeLoopbackPort();
    // The same port is where PeerControl later reaches the viewer; accepting TCP within 15 s shows
    // the script is up.
    viewer.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/ice_viewer_peer.py"), std::to_string(port)},
                 dir.File("viewer.log"));
    if (!testsupport::WaitForTcpPort(port, 15000)) return 1;
    PeerConnectionFactory factory;
    // Its time is discarded, so the factory's first use stays out of the kRuns measured
    // connections.
    ConnectOnce(factory, port);  // warm-up
    std::vector<double> ours;
    for (int i = 0; i < kRuns; ++i) {
        double ms = ConnectOnce(factory, port);
        // Any failed connection ends the whole benchmark with exit status 1.
        if (ms < 0) {
            std::fprintf(stderr, "connection %d failed\n", i);
            return 1;
        }
        ours.push_back(ms);
    }
    double our_kib = IdleKibPerConnection(factory);

    // The baseline script prints one JSON object holding connect_ms, an array of times, and
    // idle_kib; the whole captured output is parsed.
    std::string out = testsupport::CaptureCommand("/usr/bin/python3 '" +
                                                  testsupport::SourcePath("bench/webrtc/aioice_baseline.py") + "' " +
                                                  std::to_string(kRuns));
    Json peer(cJSON_Parse(out.c_str()), cJSON_Delete);
    if (!peer) return 1;
    std::vector<double> theirs;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItem(peer.get(), "connect_ms")) theirs.push_back(item->valuedouble);
    double their_kib = cJSON_GetObjectItem(peer.get(), "idle_kib")->valuedouble;

    std::printf("offer to connected, %d runs on 127.0.0.1 (ms):\n", kRuns);
    std::printf("  device vs aioice viewer   median %7.2f  p99 %7.2f\n", Percentile(ours, 0.5), Percentile(ours, 0.99));
    std::printf("  aioice vs aioice          median %7.2f  p99 %7.2f\n", Percentile(theirs, 0.5), Percentile(theirs, 0.99));
    std::printf("  ratio device/aioice       median %7.2f  p99 %7.2f\n", Percentile(ours, 0.5) / Percentile(theirs, 0.5),
                Percentile(ours, 0.99) / Percentile(theirs, 0.99));
    // An aioice figure of zero prints a ratio of 0 rather than dividing by it.
    std::printf("resident memory per idle connection (KiB): device %.1f  aioice %.1f  ratio %.2f\n", our_kib,
                their_kib, their_kib > 0 ? our_kib / their_kib : 0.0);
    return 0;
}

}  // namespace
}  // namespace webrtc

int main() { return webrtc::Run(); }
