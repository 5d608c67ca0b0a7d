// The demo program against a real mosquitto over TLS that knows only its computed credentials, driven by
// the Python test cloud (tests/peers/test_cloud.py) through a scenario of steps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo_harness.h"
#include "peers.h"

namespace demotest {

std::string RegexEscape(const std::string& text);
// text as a JSON string literal (quotes and backslashes escaped).
std::string JsonString(const std::string& text);

// An expect step that finds, among the device's messages on suffix, the one whose payload matches.
std::string Search(const std::string& suffix, const std::string& pattern, int timeout_s = 30);
// A property report of the thing model whose params are exactly params (JSON text).
std::string PropertyPost(const std::string& params);
// An RRPC reply whose data is exactly data (JSON text).
std::string RrpcReply(const std::string& rrpc_id, const std::string& data);

// What the device says once connected: the camera SDK's version and capabilities, then every property.
std::vector<std::string> ConnectionReports();
// Only the first of them: the device is connected and subscribed.
std::string Connected();

class DemoCloud : public ::testing::Test {
protected:
    DemoCloud();
    void SetUp() override;

    // Starts a test cloud on the scenario and waits until it listens; a test may run one after another.
    void StartCloud(const std::vector<std::string>& steps);
    // Starts the demo with these further arguments and waits until its camera and camera SDK are up.
    void StartDemo(const std::vector<std::string>& extra = {});
    // Waits for the latest scenario's end and checks that every step passed.
    void ExpectScenarioPassed();
    // The latest test cloud's output.
    std::string CloudLog() const;

    DemoMediaDir media_;
    tessera::testing::BrokerFixture fixture_;
    testsupport::TempDir dir_;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> clouds_;
    DemoProgram demo_;
};

}  // namespace demotest
