/*
 * Parses a track's channel number from its id, and keeps a stream's tracks unique by id.
 */
#include "pc/media_stream.h"

#include <cctype>

namespace webrtc {

int VideoTrack::channel() const {
    static const std::string kPrefix = "video_label";
    // Rejects a missing prefix, an id that is only the prefix, and more than 9 digits, which keeps
    // the value below the int limit. "video_label12" gives 12, while "video_label" and
    // "video_labelx" give -1.
    if (id_.compare(0, kPrefix.size(), kPrefix) != 0 || id_.size() == kPrefix.size() || id_.size() > kPrefix.size() + 9) {
        return -1;
    }
    int channel = 0;
    for (size_t i = kPrefix.size(); i < id_.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(id_[i]))) return -1;
        channel = channel * 10 + (id_[i] - '0');
    }
    return channel;
}

// A null track or a track whose id is already present is refused and leaves the list unchanged.
bool MediaStream::AddTrack(std::shared_ptr<VideoTrack> track) {
    if (!track) return false;
    for (const auto& existing : tracks_) {
        if (existing->id() == track->id()) return false;
    }
    tracks_.push_back(std::move(track));
    return true;
}

}  // namespace webrtc
