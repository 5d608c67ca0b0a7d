// A device program that stores its recordings as files: it answers the recording query with its list,
// plays the file it is told to from the offset it is told to, one frame every frame_ms, and reports the
// end of each file; a pause holds the frames until the playback resumes. Each file is its own encoding, so a received picture's bytes tell its file and time.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_reader.h"
#include "orvia_ipc.h"

namespace sessiontest {

struct CameraFile {
    std::string name;
    int start;  // UTC seconds
    int stop;
    std::vector<facadetest::AccessUnit> clip;  // H.264 at the camera's fps, at least stop - start long
};

// One picture as a relay server received it, recognised by its bytes.
struct ReceivedFrame {
    std::string file;   // "?" for a picture of no file
    int file_ms;        // time within the file
    uint32_t wire_ms;   // the message's time stamp
};

class FileCamera {
public:
    FileCamera(int fps, int frame_ms, std::vector<CameraFile> files);
    ~FileCamera();
    // Installs the camera's callbacks into config; one camera at a time.
    void Install(ov_config_s* config);

    // The slice data of a picture of a file, as it travels in an FLV video tag.
    std::string SliceBytes(const std::string& file, int frame) const;
    // The pictures among FLV video tag bodies (time stamp, body), in order; sequence headers are skipped.
    std::vector<ReceivedFrame> Identify(const std::vector<std::pair<uint32_t, std::string>>& bodies) const;

private:
    static FileCamera* current_;
    static int OnStart(int service_id, ov_stream_type_e type, const ov_stream_param_s* param);
    static int OnStop(int service_id);
    static int OnCommand(int service_id, ov_on_push_streaming_cmd_type_e cmd, const ov_on_push_streaming_cmd_param_s*);
    static void OnQuery(uint32_t start, uint32_t stop, int num, ov_storage_record_type_e type, const char* id,
                        ov_query_storage_record_response_cb done);

    void open(int service_id, const ov_stream_param_s& param);
    void play();
    void pause();
    void stop();
    void feed(int service_id, const CameraFile* file, int first, int base_ms);
    const CameraFile* fileNamed(const std::string& name) const;

    const int fps_;
    const int frame_ms_;
    const std::vector<CameraFile> files_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool paused_ = false;
    int service_id_ = 0;
    std::string file_;
    int offset_s_ = 0;
    int base_s_ = 0;
    std::thread feeder_;
};

}  // namespace sessiontest
