// A copy of a session's raw video and audio on disk, one file per kind, named after the service id and
// the local time the kind's first frame arrived.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class StreamSave {
public:
    explicit StreamSave(int service_id) : service_id_(service_id) {}
    virtual ~StreamSave() = default;
    StreamSave(const StreamSave&) = delete;
    StreamSave& operator=(const StreamSave&) = delete;

    // The directory of files not created yet; it ends with "/".
    void SetPath(const std::string& path) { path_ = path; }
    // Writes the frame as it is; the kind's first frame creates its file (once: a failure is not retried).
    void CheckVideo(const unsigned char* buffer, unsigned int buffer_len);
    void CheckAudio(const unsigned char* buffer, unsigned int buffer_len);

private:
    struct FileCloser {
        void operator()(FILE* file) const { fclose(file); }
    };
    using File = std::unique_ptr<FILE, FileCloser>;

    void Write(const char* kind, bool* created, File* file, const unsigned char* buffer, unsigned int buffer_len);
    File Create(const char* kind) const;

    int service_id_;
    bool video_fp_create_ = false;
    File video_fp_;
    bool audio_fp_create_ = false;
    File audio_fp_;
    std::string path_;
};
