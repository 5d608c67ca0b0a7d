// Which cloud services belong to the camera SDK: the demo hands those to ov_tessera_adapter.
#pragma once

namespace tessera_client {

// True when service_id (service_id_len characters, not NUL-terminated) begins with the name of one of the
// camera SDK's services ("StartVodByTime" begins with "StartVod").
bool IsCameraService(const char* service_id, int service_id_len);

// True when service_id is a non-empty beginning of "PTZActionControl".
bool IsPanTiltService(const char* service_id, int service_id_len);

}  // namespace tessera_client
