// A device program's live camera: on the SDK's start of a live stream it sends the configuration, then an
// H.264 and AAC clip in a loop at real time from its own thread, until the SDK stops the stream or the device
// program shuts down. On a key-frame request it announces the configuration again, as some devices do before
// the key frame, unless told not to; the clip has a key frame every second. It also tells which live streams it was asked for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media_pusher.h"
#include "orvia_ipc.h"

namespace p2ptest {

class LiveCamera {
public:
    explicit LiveCamera(const facadetest::PushMedia& clip) : clip_(clip) {}
    ~LiveCamera();
    // Installs the camera's stream callbacks into config; one camera at a time.
    void Install(ov_config_s* config);

    // Whether a key-frame request makes the camera announce its configuration again (it does by default).
    void set_announce_on_key_frame(bool announce) { announce_on_key_frame_ = announce; }
    // The service ids of the live streams started so far, in order.
    std::vector<int> Started() const;
    // The id now streaming; 0 when none.
    int Streaming() const;
    int key_frame_requests() const { return key_frame_requests_; }
    // The device program's own end of the stream, after it has ended the SDK.
    void Stop();

private:
    static LiveCamera* current_;
    static int OnStart(int service_id, ov_stream_type_e type, const ov_stream_param_s* param);
    static int OnStop(int service_id);
    static int OnCommand(int service_id, ov_on_push_streaming_cmd_type_e cmd, const ov_on_push_streaming_cmd_param_s*);

    void start(int service_id);
    void feed(int service_id);

    const facadetest::PushMedia& clip_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool announce_ = false;
    int streaming_ = 0;
    std::vector<int> started_;
    std::atomic<int> key_frame_requests_{0};
    std::atomic<bool> announce_on_key_frame_{true};
    std::thread feeder_;
};

}  // namespace p2ptest
