/*
 * Checks the streaming session state machine three ways: NextSessionState against a full table of
 * six states by five events, the running and link-open views of each state, and SessionStateCell
 * under a stop that races a connection on two threads. The table and the view list spell out the
 * expected behaviour, so any change to a transition has to show up in a row here as well.
 */
#include "biz/streaming/session_state.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Across the table: STOPPED returns every state to IDLE, STOP sends every state but IDLE to
// STOPPING, FAILED turns a session that never connected into ENDED but a connected one into
// BROKEN, and STOPPING ignores everything except STOPPED.
struct Transition {
    SessionState from;
    SessionEvent event;
    SessionState to;
};

// Every state under every event: what a session's workers and owner may do to it in any order.
constexpr Transition kTransitions[] = {
    {SESSION_STATE_IDLE, SESSION_EVENT_START, SESSION_STATE_CONNECTING},
    {SESSION_STATE_IDLE, SESSION_EVENT_CONNECTED, SESSION_STATE_IDLE},
    {SESSION_STATE_IDLE, SESSION_EVENT_FAILED, SESSION_STATE_ENDED},
    {SESSION_STATE_IDLE, SESSION_EVENT_STOP, SESSION_STATE_IDLE},
    {SESSION_STATE_IDLE, SESSION_EVENT_STOPPED, SESSION_STATE_IDLE},
    {SESSION_STATE_CONNECTING, SESSION_EVENT_START, SESSION_STATE_CONNECTING},
    {SESSION_STATE_CONNECTING, SESSION_EVENT_CONNECTED, SESSION_STATE_CONNECTED},
    {SESSION_STATE_CONNECTING, SESSION_EVENT_FAILED, SESSION_STATE_ENDED},
    {SESSION_STATE_CONNECTING, SESSION_EVENT_STOP, SESSION_STATE_STOPPING},
    {SESSION_STATE_CONNECTING, SESSION_EVENT_STOPPED, SESSION_STATE_IDLE},
    {SESSION_STATE_CONNECTED, SESSION_EVENT_START, SESSION_STATE_CONNECTED},
    {SESSION_STATE_CONNECTED, SESSION_EVENT_CONNECTED, SESSION_STATE_CONNECTED},
    {SESSION_STATE_CONNECTED, SESSION_EVENT_FAILED, SESSION_STATE_BROKEN},
    {SESSION_STATE_CONNECTED, SESSION_EVENT_STOP, SESSION_STATE_STOPPING},
    {SESSION_STATE_CONNECTED, SESSION_EVENT_STOPPED, SESSION_STATE_IDLE},
    {SESSION_STATE_ENDED, SESSION_EVENT_START, SESSION_STATE_ENDED},
    {SESSION_STATE_ENDED, SESSION_EVENT_CONNECTED, SESSION_STATE_ENDED},
    {SESSION_STATE_ENDED, SESSION_EVENT_FAILED, SESSION_STATE_ENDED},
    {SESSION_STATE_ENDED, SESSION_EVENT_STOP, SESSION_STATE_STOPPING},
    {SESSION_STATE_ENDED, SESSION_EVENT_STOPPED, SESSION_STATE_IDLE},
    {SESSION_STATE_BROKEN, SESSION_EVENT_START, SESSION_STATE_BROKEN},
    {SESSION_STATE_BROKEN, SESSION_EVENT_CONNECTED, SESSION_STATE_BROKEN},
    {SESSION_STATE_BROKEN, SESSION_EVENT_FAILED, SESSION_STATE_BROKEN},
    {SESSION_STATE_BROKEN, SESSION_EVENT_STOP, SESSION_STATE_STOPPING},
    {SESSION_STATE_BROKEN, SESSION_EVENT_STOPPED, SESSION_STATE_IDLE},
    {SESSION_STATE_STOPPING, SESSION_EVENT_START, SESSION_STATE_STOPPING},
    {SESSION_STATE_STOPPING, SESSION_EVENT_CONNECTED, SESSION_STATE_STOPPING},
    {SESSION_STATE_STOPPING, SESSION_EVENT_FAILED, SESSION_STATE_STOPPING},
    {SESSION_STATE_STOPPING, SESSION_EVENT_STOP, SESSION_STATE_STOPPING},
    {SESSION_STATE_STOPPING, SESSION_EVENT_STOPPED, SESSION_STATE_IDLE},
};

TEST(SessionStateTest, EveryStateAnswersEveryEvent) {
    for (const Transition& t : kTransitions) {
        // The streamed state and event are printed as their numbers, which identify the failing
        // row.
        EXPECT_EQ(NextSessionState(t.from, t.event), t.to) << "from " << t.from << " on " << t.event;
    }
}

// BROKEN is the only state with its link open while not running, so a stop from BROKEN still has a
// connection to close; CONNECTING runs without a link yet.
TEST(SessionStateTest, OnlyAConnectionMadeAndNotClosedIsOpenAndOnlyALiveSessionRuns) {
    const struct {
        SessionState state;
        bool running;
        bool link_open;
    } kViews[] = {
        {SESSION_STATE_IDLE, false, false},      {SESSION_STATE_CONNECTING, true, false},
        {SESSION_STATE_CONNECTED, true, true},   {SESSION_STATE_ENDED, false, false},
        {SESSION_STATE_BROKEN, false, true},     {SESSION_STATE_STOPPING, false, false},
    };
    for (const auto& v : kViews) {
        EXPECT_EQ(SessionRunning(v.state), v.running) << v.state;
        EXPECT_EQ(SessionLinkOpen(v.state), v.link_open) << v.state;
    }
}

// A stop racing the send worker's connection: whichever comes first, the stop sees either no connection
// (and the late connection changes nothing) or the open one it must close, never both or neither.
TEST(SessionStateTest, AStopRacingAConnectionSeesTheConnectionExactlyWhenItCameFirst) {
    // Each round uses a fresh cell, and 200 rounds give the two threads many chances to meet in
    // both orders.
    for (int round = 0; round < 200; ++round) {
        SessionStateCell cell;
        // START first, so both threads begin from CONNECTING.
        cell.Apply(SESSION_EVENT_START);
        SessionState before_connect = SESSION_STATE_IDLE;
        SessionState before_stop = SESSION_STATE_IDLE;
        // The result of Apply is taken as the state the cell held just before the event.
        std::thread worker([&] { before_connect = cell.Apply(SESSION_EVENT_CONNECTED); });
        std::thread owner([&] { before_stop = cell.Apply(SESSION_EVENT_STOP); });
        worker.join();
        owner.join();
        // Either order ends in STOPPING: connect first goes CONNECTING to CONNECTED, then STOP
        // moves it to STOPPING; stop first goes CONNECTING to STOPPING, and the late CONNECTED
        // leaves STOPPING unchanged.
        EXPECT_EQ(cell.Get(), SESSION_STATE_STOPPING);
        // If the stop came first, the worker saw STOPPING rather than CONNECTING, and the stop saw
        // CONNECTING, whose link is closed; so exactly one order reports an open link.
        const bool connected_first = before_connect == SESSION_STATE_CONNECTING;
        EXPECT_EQ(SessionLinkOpen(before_stop), connected_first);
    }
}

}  // namespace
