/*
 * Appends the raw frame bytes of one service id to a video file and an audio file. Each file is
 * opened on its first frame under the save path and named from the service id and the local time.
 */
#include "biz/streaming/stream_check/stream_save.h"

#include <ctime>

#include "utils/logger.h"

void StreamSave::CheckVideo(const unsigned char* buffer, unsigned int buffer_len) {
    Write("video", &video_fp_create_, &video_fp_, buffer, buffer_len);
}

void StreamSave::CheckAudio(const unsigned char* buffer, unsigned int buffer_len) {
    Write("audio", &audio_fp_create_, &audio_fp_, buffer, buffer_len);
}

void StreamSave::Write(const char* kind, bool* created, File* file, const unsigned char* buffer,
                       unsigned int buffer_len) {
    // The created flag is set even when opening fails, so a file is tried only once and later
    // frames of that kind are dropped.
    if (!*created) {
        *created = true;
        *file = Create(kind);
    }
    if (*file != nullptr && buffer_len > 0) fwrite(buffer, 1, buffer_len, file->get());
}

StreamSave::File StreamSave::Create(const char* kind) const {
    const time_t now = time(nullptr);
    struct tm local;
    char stamp[32] = "";
    // If localtime_r fails, the stamp stays empty and the name is still formed without it.
    if (localtime_r(&now, &local) != nullptr) strftime(stamp, sizeof(stamp), "%y-%m-%d-%H-%M-%S", &local);
    const std::string name = path_ + "ov_" + std::to_string(service_id_) + "_" + stamp + "." + kind;
    File file(fopen(name.c_str(), "wb"));
    if (file == nullptr) {
        LOGE("[Service %d] Stream auto save create file %s failed", service_id_, name.c_str());
    } else {
        LOGI("[Service %d] Stream auto save create file %s", service_id_, name.c_str());
    }
    return file;
}
