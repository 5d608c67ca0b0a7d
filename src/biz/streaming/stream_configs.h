// The last stream configuration the device program gave for each running service id, so that a viewer who
// joins a stream already being pushed gets it without the device announcing it again. Any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "orvia_ipc.h"

struct StreamConfig {
    unsigned int bitrate_kbps = 0;
    ov_video_param_s video{};
    ov_audio_param_s audio{};
};

class StreamConfigs {
public:
    // Whether an id still runs; ids that do not are forgotten, so the table holds only running ones.
    using Running = std::function<bool(int service_id)>;
    explicit StreamConfigs(Running running) : running_(std::move(running)) {}

    void Put(int service_id, const StreamConfig& config);
    std::optional<StreamConfig> Find(int service_id) const;

private:
    const Running running_;
    mutable std::mutex mutex_;
    std::map<int, StreamConfig> configs_;
};
