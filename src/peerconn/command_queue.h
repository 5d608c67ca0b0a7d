// Commands into the unit thread. Any thread may push; only the unit thread takes. A push wakes the
// unit thread at once: through the waker once the stack's signalling queue is what the thread sleeps
// on, through the queue's own condition before that.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "peer_connection_sdk.h"

namespace peerconn {

enum CommType {
    comm_closePeer = 0,
    comm_signalMsg = 1,
    comm_signOut_ClosePeers = 2,
    comm_stun_info = 3,
    comm_init_peer_factory = 4,
};

struct InterMess {
    explicit InterMess(CommType command, int param = 0, int device = 0) : type(command), param1(param), dev_id(device) {}
    CommType type;
    int param1;  // connection id of a close
    std::optional<PeerConnConfig> config;  // comm_stun_info
    std::string strMsg;  // comm_signalMsg: the raw text
    int dev_id;
};

class CommandQueue {
public:
    void Push(InterMess command);
    // The oldest command, unless one is being processed (the gate is closed) or there is none.
    // Taking closes the gate; Done opens it again.
    std::optional<InterMess> Take();
    void Done();
    bool Empty() const;
    // Sleeps up to wait_ms unless a command is pending or Wake was called.
    void WaitForCommand(int wait_ms);
    // Ends the unit thread's current wait without a command.
    void Wake();
    // Called after every push; empty to stop.
    void SetWaker(std::function<void()> waker);

private:
    mutable std::mutex mutex_;
    std::condition_variable pushed_;
    std::deque<InterMess> commands_;
    bool gate_open_ = true;
    bool woken_ = false;
    std::function<void()> waker_;
};

}  // namespace peerconn
