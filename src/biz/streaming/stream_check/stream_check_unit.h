// Every check of one service id's frames, and its saved copy.
#pragma once

#include <memory>
#include <string>

#include "biz/streaming/stream_check/audio_check.h"
#include "biz/streaming/stream_check/bitrate_check.h"
#include "biz/streaming/stream_check/stream_save.h"
#include "biz/streaming/stream_check/timestamp_check.h"
#include "biz/streaming/stream_check/video_check.h"

// What the device said about its video when it configured the stream.
struct StreamCheckUnitInfo {
    unsigned int format = 0;
    unsigned int fps = 0;
    unsigned int key_interval = 0;  // ms between key frames
};

// Not locked: the stream check serialises every call.
class StreamCheckUnit {
public:
    explicit StreamCheckUnit(int service_id);
    virtual ~StreamCheckUnit() = default;
    StreamCheckUnit(const StreamCheckUnit&) = delete;
    StreamCheckUnit& operator=(const StreamCheckUnit&) = delete;

    void SetFrameInfo(const StreamCheckUnitInfo& info);
    // From now on the unit saves its frames under path.
    void SetSavePath(const std::string& path);
    void SetSeekTimestamp(unsigned int timestamp_ms);
    void SetPlayParam(int only_key_frame, double speed);

    void CheckVideo(int format, const unsigned char* buffer, unsigned int buffer_len, bool key_frame,
                    unsigned int timestamp_ms);
    void CheckAudio(const unsigned char* buffer, unsigned int buffer_len, unsigned int timestamp_ms);

private:
    bool stream_save_flag_ = false;
    std::unique_ptr<VideoCheck> video_check_;
    std::unique_ptr<AudioCheck> audio_check_;
    std::unique_ptr<TimeStampCheck> timestamp_check_;
    std::unique_ptr<BitrateCheck> bitrate_check_;
    std::unique_ptr<StreamSave> stream_save_;
};
