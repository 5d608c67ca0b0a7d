// The device callbacks the demo gives the camera SDK: each prints a line and drives the simulated camera.
#pragma once

#include "orvia_ipc.h"

namespace orvia_client {

// Sets the twelve callbacks of config.
void FillCallbacks(ov_config_s* config);

}  // namespace orvia_client
