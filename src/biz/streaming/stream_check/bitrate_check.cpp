/*
 * Adds up the byte counts of a stream's frames against their timestamps. It logs a partial rate
 * each time kBitrateCheckGopNum key frames pass, and the whole-session rate on destruction. Audio
 * counts only once a video frame has started the clock.
 */
#include "biz/streaming/stream_check/bitrate_check.h"

#include "utils/logger.h"

BitrateCheck::~BitrateCheck() {
    LOGI("[Service %d] Total bitrate = %u kBps", service_id_, Rate(total_size_, total_timestamp_start_));
}

void BitrateCheck::CheckVideo(unsigned int len, bool key_frame, unsigned int timestamp_ms) {
    if (!timestamp_set_) {
        // The first frame only starts the clock.
        timestamp_set_ = true;
        total_timestamp_start_ = timestamp_ms;
        part_timestamp_start_ = timestamp_ms;
        timestamp_update_ = timestamp_ms;
        return;
    }
    // The window closes on its third key frame, and that frame's own bytes go into the new window
    // because Add follows the reset.
    if (key_frame && ++part_gop_num_ >= kBitrateCheckGopNum) {
        LOGI("[Service %d] The bitrate of last %u gop = %u kBps", service_id_, kBitrateCheckGopNum,
             Rate(part_size_, part_timestamp_start_));
        part_timestamp_start_ = timestamp_ms;
        part_gop_num_ = 0;
        part_size_ = 0;
    }
    Add(len, timestamp_ms);
}

void BitrateCheck::CheckAudio(unsigned int len, unsigned int timestamp_ms) {
    if (timestamp_set_) Add(len, timestamp_ms);
}

void BitrateCheck::Add(unsigned int len, unsigned int timestamp_ms) {
    total_size_ += len;
    part_size_ += len;
    timestamp_update_ = timestamp_ms;
}

unsigned int BitrateCheck::Rate(uint64_t size, unsigned int start_ms) const {
    // Unsigned subtraction; zero elapsed time is raised to 1 ms to avoid dividing by zero.
    // Example: 50,000 bytes over 400 ms gives 50000 / 400 = 125, times 8 is 1000.
    unsigned int elapsed_ms = timestamp_update_ - start_ms;
    if (elapsed_ms == 0) elapsed_ms = 1;
    return static_cast<unsigned int>(size / elapsed_ms * kBitInByte);
}
