// What a device reports right after connecting: its module and partner ids and its firmware version.
#pragma once

#include "services/topics/device_topics.h"

namespace tessera::thing {

// Publishes the reports with QoS 1, each with the next message id; a failed one is logged and does not
// stop the others.
void PublishConnectReports(const DeviceTopics& topics);

}  // namespace tessera::thing
