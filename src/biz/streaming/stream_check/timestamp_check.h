// Whether the frames' timestamps run as a stream's should: forwards, without gaps, audio beside video,
// and, after a seek, onto a key frame near the seek position. Limits grow with the playback speed.
#pragma once

class TimeStampCheck {
public:
    explicit TimeStampCheck(int service_id) : service_id_(service_id) {}
    virtual ~TimeStampCheck() = default;

    // The largest normal gap between video frames becomes twice the frame duration; 0 keeps it.
    void SetFps(unsigned int fps);
    // Only intervals above the default are taken.
    void SetKeyFrameInterval(unsigned int key_interval_ms);
    // Video waits for a key frame near timestamp_ms; audio is not checked meanwhile.
    void SetSeekTimestamp(unsigned int timestamp_ms);
    // A speed of 1 to 16, truncated, replaces the current one and starts the history afresh; others are
    // ignored.
    void SetSpeed(double speed);

    void CheckVideo(bool key_frame, unsigned int timestamp_ms);
    void CheckAudio(unsigned int timestamp_ms);

    static const unsigned int kTimestampIntervalDefault = 200;
    static const unsigned int kTimestampVideoAudioDeltaMax = 500;
    static const unsigned int kTimestampKeyIntervalDefault = 2000;
    static const unsigned int kSeekCountMax = 10;
    static const unsigned int kSpeedMax = 16;

private:
    // While a seek is pending: whether this frame ends the wait.
    void CheckVideoSeek(bool key_frame, unsigned int timestamp_ms);
    void Reset();

    bool video_timestamp_set_ = false;
    bool audio_timestamp_set_ = false;
    bool video_seek_set_ = false;
    bool audio_seek_set_ = false;
    int service_id_;
    unsigned int video_timestamp_interval_ = kTimestampIntervalDefault;
    unsigned int video_timestamp_last_ = 0;
    unsigned int audio_timestamp_last_ = 0;
    unsigned int video_timestamp_seek_ = 0;
    unsigned int video_timestamp_key_interval_ = kTimestampKeyIntervalDefault;
    unsigned int video_seek_count_ = 0;
    unsigned int speed_ = 1;
};
