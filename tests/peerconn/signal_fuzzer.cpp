// Downstream signalling payloads through the device unit, driven inline on this thread so that each
// input is handled completely: up to four newline-separated messages, after a STUN configuration for
// session "s" (on loopback, so nothing is gathered or checked elsewhere). A sign-out after each input
// keeps the table from filling up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dev_unit.h"

namespace {

peerconn::webrtcDevUnit& Unit() {
    static PeerConnCallBack callbacks{};
    static peerconn::webrtcDevUnit unit(&callbacks, 1, 4);
    return unit;
}

void Drain(peerconn::webrtcDevUnit& unit) {
    while (unit.RunOnce(0) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    peerconn::webrtcDevUnit& unit = Unit();
    unit.Push(peerconn::InterMess(peerconn::comm_init_peer_factory));
    peerconn::InterMess config(peerconn::comm_stun_info);
    PeerConnConfig stun{};
    std::strcpy(stun.stun_server, "127.0.0.1");
    stun.stun_port = 9;
    std::strcpy(stun.stun_key, "fuzzkey");
    std::strcpy(stun.session, "s");
    config.config = stun;
    unit.Push(config);
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int i = 0; i < 4 && start <= input.size(); ++i) {
        size_t end = input.find('\n', start);
        peerconn::InterMess message(peerconn::comm_signalMsg);
        message.strMsg = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        unit.Push(message);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    Drain(unit);
    unit.Push(peerconn::InterMess(peerconn::comm_signOut_ClosePeers));
    Drain(unit);
    return 0;
}
