// The C boundary: checks, translates and forwards to the unit; nothing thrown crosses it.
#include "peer_connection_sdk.h"

#include <cstring>
#include <exception>

#include "base/log.h"
#include "ip_text.h"
#include "manage.h"

using peerconn::CManage;
using peerconn::webrtcDevUnit;

namespace {

// Runs body and returns its value; any exception is logged under the function's name and becomes
// -1, so the C caller gets a failure code and nothing unwinds through extern "C".
template <typename Body>
int Guarded(const char* name, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        RTC_LOG(LS_ERROR) << name << " failed: " << e.what();
    } catch (...) {
        RTC_LOG(LS_ERROR) << name << " failed";
    }
    return -1;
}

// The record as sent, with every text field terminated within its array.
PeerConnConfig Terminated(const PeerConnConfig& config) {
    PeerConnConfig copy = config;
    // Each text array gets its last byte forced to NUL, so a caller who filled a whole array still
    // yields a bounded string; the numeric fields are copied unchanged.
    copy.stun_server[sizeof(copy.stun_server) - 1] = '\0';
    copy.stun_key[sizeof(copy.stun_key) - 1] = '\0';
    copy.signal_server[sizeof(copy.signal_server) - 1] = '\0';
    copy.session[sizeof(copy.session) - 1] = '\0';
    return copy;
}

}  // namespace

extern "C" {

int Kor_peerConn_init(char* uuid, _peerConn_callback* cb, int /*maxBitRate*/, int totalChannel, int max_count) {
    return Guarded("Kor_peerConn_init", [&] {
        if (cb == nullptr) return -1;
        // The sink is set before the existing-unit check, so a second init replaces the log sink
        // even though it returns -1.
        webrtc::SetLogSink(cb->OnLogMessage);
        RTC_LOG(LS_INFO) << "before Kor_peerConn_init, , version:1.0.2, uuid: " << (uuid != nullptr ? uuid : "");
        // Create copies the callback table, so cb need not outlive this call.
        if (!CManage::Create(*cb, totalChannel, max_count)) {
            RTC_LOG(LS_ERROR) << "Kor_peerConn_init: already initialised";
            return -1;
        }
        RTC_LOG(LS_INFO) << "after Kor_peerConn_init";
        return 0;
    });
}

int Kor_peerConn_setConfig(int connId, _PeerConnConfig* config) {
    return Guarded("Kor_peerConn_setConfig", [&] {
        if (config == nullptr) return -1;
        RTC_LOG(LS_INFO) << "Kor_peerConn_setConfig";
        peerconn::InterMess command(peerconn::comm_stun_info, connId, config->dev_id);
        command.config = Terminated(*config);
        // The command is queued for the unit thread and the result of With is ignored, so the call
        // reports 0 even when no unit exists.
        CManage::With([&](webrtcDevUnit& unit) { unit.Push(std::move(command)); return 0; }, 0);
        RTC_LOG(LS_INFO) << "after Kor_peerConn_setConfig";
        return 0;
    });
}

int Kor_peerConn_handleSignalMsg(int dev_id, char* msg) {
    return Guarded("Kor_peerConn_handleSignalMsg", [&] {
        if (msg == nullptr) return -1;
        peerconn::InterMess command(peerconn::comm_signalMsg, 0, dev_id);
        command.strMsg = msg;
        // Both branches of With give 0 here, so only a null msg or a thrown exception yields -1.
        return CManage::With([&](webrtcDevUnit& unit) { unit.Push(std::move(command)); return 0; }, 0);
    });
}

int Kor_peerConn_sendData(int connId, char* data, int len) {
    return Guarded("Kor_peerConn_sendData", [&] {
        if (data == nullptr) return -1;
        // Returns len even when there is no unit or SendData fails; only a null data gives -1.
        // data is passed on as NUL-terminated text, so len does not bound it.
        CManage::With([&](webrtcDevUnit& unit) { return unit.SendData(connId, data) ? 0 : -1; }, -1);
        return len;
    });
}

int Kor_peerConn_sendFrame(int connId, int channel, PeerConnEncodedFrame* frame) {
    return Guarded("Kor_peerConn_sendFrame", [&] {
        if (frame == nullptr) return -1;
        CManage::With([&](webrtcDevUnit& unit) { return unit.SendFrame(connId, channel, frame); }, -1);
        // The byte count comes from the frame whether SendFrame sent it or dropped it.
        return frame->headLen + frame->dataLen;
    });
}

int Kor_peerConn_getPeerIp(int connId, char* ip) {
    return Guarded("Kor_peerConn_getPeerIp", [&] {
        // connId values of 0 or below are refused before the unit is consulted.
        if (connId <= 0 || ip == nullptr) return -1;
        return CManage::With([&](webrtcDevUnit& unit) { return unit.GetPeerIp(connId, ip) ? 0 : -1; }, -1);
    });
}

int Kor_peerConn_setStorePacketsStatus(int connId, int channel, bool enable, int capacity) {
    return Guarded("Kor_peerConn_setStorePacketsStatus", [&] {
        if (connId <= 0) return -1;
        RTC_LOG(LS_INFO) << "SetStorePacketsStatus, connId=" << connId << ",channel=" << channel
                         << ", enble=" << enable << ", capacity=" << capacity;
        CManage::With([&](webrtcDevUnit& unit) { return unit.SetStorePacketsStatus(connId, channel, enable, capacity) ? 0 : -1; }, -1);
        return 0;
    });
}

int Kor_peerConn_getConnectType(int connId) {
    return Guarded("Kor_peerConn_getConnectType", [&] {
        char type[33] = {0};
        // No unit, or a failing GetICEType, returns -1 before the type is mapped or logged.
        if (CManage::With([&](webrtcDevUnit& unit) { return unit.GetICEType(connId, type) ? 0 : -1; }, -1) < 0) {
            return -1;
        }
        RTC_LOG(LS_INFO) << "ice type = " << type;
        int kind = peerconn::ConnectTypeOf(type);
        static const char* const kLines[] = {"getConnectType host or local or prflx", "getConnectType srflx or stun",
                                             "getConnectType relay"};
        // kLines covers kinds 0 to 2; kind 3 (ipv6) is returned without a line, and ConnectTypeOf
        // returns only 0 to 3.
        if (kind < 3) RTC_LOG(LS_INFO) << kLines[kind];
        return kind;
    });
}

int Kor_peerConn_close(int connId, int dev_id) {
    return Guarded("Kor_peerConn_close", [&] {
        // A connId of 0 or below is treated as nothing to close and returns 0.
        if (connId <= 0) return 0;
        RTC_LOG(LS_INFO) << "ClosePeer, conn id=" << connId << ", dev_id: " << dev_id;
        peerconn::InterMess command(peerconn::comm_closePeer, connId, dev_id);
        return CManage::With([&](webrtcDevUnit& unit) { unit.Push(std::move(command)); return 0; }, 0);
    });
}

int Kor_peerConn_exit(void) {
    return Guarded("Kor_peerConn_exit", [&] {
        // The unit thread cannot wait for itself to leave.
        if (CManage::With([](webrtcDevUnit& unit) { return unit.OnUnitThread() ? -1 : 0; }, 0) < 0) {
            RTC_LOG(LS_ERROR) << "Kor_peerConn_exit called on the unit thread";
            return -1;
        }
        // Uninstance swaps the unit out under the lock and destroys it outside, so this blocks
        // until the unit thread has left.
        CManage::Uninstance();
        return 0;
    });
}

int Kor_peerConn_setLogLevel(RTC_LOG_LEVEL level) {
    // Unguarded and unchecked: the level's number goes straight to the stack as the minimum
    // severity, which works because the enum uses the stack's numbering.
    webrtc::SetMinLogSeverity(static_cast<int>(level));
    return 0;
}

}  // extern "C"
