// The life of one RTMP session (a relay push or an intercom) as a single state, changed only by events
// through NextSessionState.
#pragma once

#include <atomic>
#include <cstdint>

enum SessionState : int32_t {
    SESSION_STATE_IDLE = 0,        // not started, or stopped
    SESSION_STATE_CONNECTING = 1,  // workers handed out; the send worker connects
    SESSION_STATE_CONNECTED = 2,   // the connection is up and configured
    SESSION_STATE_ENDED = 3,       // ended by itself before a connection was up
    SESSION_STATE_BROKEN = 4,      // ended by itself with the connection made, which stays to be closed
    SESSION_STATE_STOPPING = 5,    // the owner stops it: the workers leave
};

enum SessionEvent : int32_t {
    SESSION_EVENT_START = 0,
    SESSION_EVENT_CONNECTED = 1,
    SESSION_EVENT_FAILED = 2,
    SESSION_EVENT_STOP = 3,
    SESSION_EVENT_STOPPED = 4,
};

// An event that does not apply leaves the state as it is: a connection made after a stop began, a failure
// reported while stopping.
constexpr SessionState NextSessionState(SessionState state, SessionEvent event) {
    switch (event) {
        case SESSION_EVENT_START:
            return state == SESSION_STATE_IDLE ? SESSION_STATE_CONNECTING : state;
        case SESSION_EVENT_CONNECTED:
            return state == SESSION_STATE_CONNECTING ? SESSION_STATE_CONNECTED : state;
        case SESSION_EVENT_FAILED:
            if (state == SESSION_STATE_IDLE || state == SESSION_STATE_CONNECTING) return SESSION_STATE_ENDED;
            return state == SESSION_STATE_CONNECTED ? SESSION_STATE_BROKEN : state;
        case SESSION_EVENT_STOP:
            return state == SESSION_STATE_IDLE ? state : SESSION_STATE_STOPPING;
        case SESSION_EVENT_STOPPED:
            return SESSION_STATE_IDLE;
    }
    return state;
}

// The workers keep going (the "running" of the logs).
constexpr bool SessionRunning(SessionState state) {
    return state == SESSION_STATE_CONNECTING || state == SESSION_STATE_CONNECTED;
}

// The connection was made and nobody has closed it yet.
constexpr bool SessionLinkOpen(SessionState state) {
    return state == SESSION_STATE_CONNECTED || state == SESSION_STATE_BROKEN;
}

// The state shared by a session's workers and its owner.
class SessionStateCell {
public:
    SessionState Get() const { return state_.load(); }
    bool Running() const { return SessionRunning(Get()); }
    bool Connected() const { return Get() == SESSION_STATE_CONNECTED; }
    // Applies the event atomically; returns the state it replaced.
    SessionState Apply(SessionEvent event) {
        SessionState current = state_.load();
        while (!state_.compare_exchange_weak(current, NextSessionState(current, event))) {
        }
        return current;
    }

private:
    std::atomic<SessionState> state_{SESSION_STATE_IDLE};
};
