// The bitrate a stream really has: logged every kBitrateCheckGopNum groups of pictures, and over the whole
// session when the check ends. Times are the frames' timestamps, from the first video frame on.
#pragma once

#include <cstdint>

class BitrateCheck {
public:
    explicit BitrateCheck(int service_id) : service_id_(service_id) {}
    // Logs the session's total.
    virtual ~BitrateCheck();
    BitrateCheck(const BitrateCheck&) = delete;
    BitrateCheck& operator=(const BitrateCheck&) = delete;

    void CheckVideo(unsigned int len, bool key_frame, unsigned int timestamp_ms);
    void CheckAudio(unsigned int len, unsigned int timestamp_ms);

    static const unsigned int kBitrateCheckGopNum = 3;
    static const unsigned int kBitInByte = 8;

private:
    void Add(unsigned int len, unsigned int timestamp_ms);
    // Bytes per millisecond since start_ms, in bits: kbit/s.
    unsigned int Rate(uint64_t size, unsigned int start_ms) const;

    bool timestamp_set_ = false;
    int service_id_;
    unsigned int timestamp_update_ = 0;
    // 64 bits: a long session passes 4 GiB.
    uint64_t total_size_ = 0;
    unsigned int total_timestamp_start_ = 0;
    uint64_t part_size_ = 0;
    unsigned int part_timestamp_start_ = 0;
    unsigned int part_gop_num_ = 0;
};
