// The cloud's group-of-pictures requests: for a while, the live stream of a stream index is asked for a
// key frame once per period. Each request runs on a pool worker.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "biz/streaming/stream_command_payload.h"
#include "biz/streaming/stream_manager.h"

class GroupOfPictures {
public:
    // registry must outlive this object.
    explicit GroupOfPictures(StreamManager& registry);
    ~GroupOfPictures();
    GroupOfPictures(const GroupOfPictures&) = delete;
    GroupOfPictures& operator=(const GroupOfPictures&) = delete;

    // Requests are taken from now on.
    void Open();
    // Refuses new requests, wakes the running ones and waits until none is left.
    void Close();
    // On the cloud receive thread: 0 once a worker took the request.
    int Request(const std::string& topic, const std::string& value);

private:
    void run(const GroupOfPictureRequest& request);
    void requestKeyFrames(int action, int stream_type, int duration, double gop);
    // Sleeps up to ms; false when closed meanwhile.
    bool waitWhileOpen(int ms);

    StreamManager& registry_;
    std::mutex gop_mutex_;
    std::condition_variable gop_cond_;
    bool open_ = false;
    int gop_jobs_ = 0;
};
