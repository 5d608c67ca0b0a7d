// Local media streams and video tracks, named by label only: frames reach a track's send stream already
// encoded, so there is no capture source behind them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace webrtc {

class VideoTrack {
public:
    explicit VideoTrack(std::string id) : id_(std::move(id)) {}
    const std::string& id() const { return id_; }
    // The number that follows "video_label" in the id, or -1.
    int channel() const;

private:
    std::string id_;
};

class MediaStream {
public:
    explicit MediaStream(std::string label) : label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    bool AddTrack(std::shared_ptr<VideoTrack> track);
    const std::vector<std::shared_ptr<VideoTrack>>& video_tracks() const { return tracks_; }

private:
    std::string label_;
    std::vector<std::shared_ptr<VideoTrack>> tracks_;
};

}  // namespace webrtc
