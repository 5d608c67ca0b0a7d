// What the demo's SDK client remembers between callbacks. The ids are written on the SDK's user task thread
// and read on the camera's media threads.
#pragma once

#include <atomic>

namespace orvia_client {

extern std::atomic<int> g_live_service_id;            // -1: no live stream is fed
extern std::atomic<int> g_vod_service_id;             // -1: no playback is fed
extern std::atomic<int> g_voice_intercom_service_id;  // -1: no intercom session is open
// The storage-record mode after initialisation: 1 playback by file, 2 by time.
extern std::atomic<int> g_vod_mod;

}  // namespace orvia_client
