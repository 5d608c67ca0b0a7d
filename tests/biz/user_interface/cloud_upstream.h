// What the tests of messages to the cloud run on: the network task queue, the device dispatch with the test
// configuration (the topics are made of its identity) and the message service handing what it sends to a
// recording publisher.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "common/timer_service.h"
#include "recording_publisher.h"
#include "test_config.h"

namespace messagingtest {

// Call through ASSERT_NO_FATAL_FAILURE.
inline void StartUpstream(const std::shared_ptr<RecordingPublisher>& publisher) {
    ASSERT_EQ(TimerService::GetNetworkInstance()->Start(), 0);
    const ov_config_s config = testconfig::ValidConfig();
    ASSERT_EQ(DeviceDispatch::GetInstance()->Init(&config), 0);
    MessageService::GetInstance()->SetPublisher(publisher);
}

// In ov_destroy's order: what is still queued then is discarded, never sent through a deleted service.
inline void StopUpstream() {
    MessageService::DestroyInstance();
    TimerService::DestroyNetworkInstance();
    DeviceDispatch::DestroyInstance();
}

}  // namespace messagingtest
