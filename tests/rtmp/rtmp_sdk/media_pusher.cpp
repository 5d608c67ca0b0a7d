/*
 * Sends test media through the client in timestamp order. PushSchedule merges the video and audio
 * indices into one list of steps. MediaPusher::Send sends one step, from its own copies of the
 * video frames and from the shared audio. PushAll sends the metadata first and then every step,
 * counting the calls that return non-zero. MediaPusher keeps a reference to media, so media must
 * outlive it.
 */
#include "media_pusher.h"

namespace facadetest {

std::vector<PushStep> PushSchedule(const PushMedia& media) {
    std::vector<PushStep> steps;
    size_t v = 0, a = 0;
    while (v < media.video.size() || a < media.audio.size()) {
        // This is a two-way merge, and a tie goes to video. At 25 fps and 44100 Hz: v0 (0 ms), a0
        // (0), a1 (23), v1 (40), a2 (46).
        bool video_next =
            a >= media.audio.size() || (v < media.video.size() && media.VideoTimestamp(v) <= media.AudioTimestamp(a));
        steps.push_back({video_next, video_next ? v++ : a++});
    }
    return steps;
}

MediaPusher::MediaPusher(const PushMedia& media) : media_(media) {
    for (const AccessUnit& unit : media.video) video_.push_back(unit.bytes);
}

int MediaPusher::Send(rtmp_client_s* client, const PushStep& step) {
    if (step.video) {
        // The reference is non-const and points into the copy, so the original media bytes stay
        // untouched.
        std::vector<uint8_t>& frame = video_[step.index];
        bytes_ += frame.size();
        return IOT_RTMP_SendVideo(client, frame.data(), static_cast<uint32_t>(frame.size()),
                                  media_.video[step.index].key_frame ? 1 : 0, media_.VideoTimestamp(step.index));
    }
    const std::vector<uint8_t>& frame = media_.audio[step.index];
    bytes_ += frame.size();
    return IOT_RTMP_SendAudio(client, frame.data(), static_cast<uint32_t>(frame.size()),
                              media_.AudioTimestamp(step.index));
}

PushResult PushAll(rtmp_client_s* client, const PushMedia& media) {
    PushResult result;
    // A metadata failure is counted but does not stop the frames.
    if (IOT_RTMP_SendMetadata(client) != 0) ++result.failures;
    MediaPusher pusher(media);
    for (const PushStep& step : PushSchedule(media)) {
        if (pusher.Send(client, step) != 0) ++result.failures;
    }
    result.bytes = pusher.bytes();
    return result;
}

}  // namespace facadetest
