// The viewer's side of an intercom session: the RTMP client's audio callbacks store the viewer's audio in
// a ring buffer on the read worker, and the asynchronous read worker hands it to the device program.
// The format of that audio is passed on at once, on the read worker.
#pragma once

#include <cstdint>
#include <functional>

#include "common/ring_buffer.h"
#include "common/wake_signal.h"
#include "orvia_ipc.h"
#include "rtmp/rtmp_sdk/rtmp_client.h"

class VoiceAudioInbox {
public:
    using DataHandler = std::function<void(const unsigned char* data, unsigned len)>;
    using FormatHandler = std::function<void(const ov_audio_param_s& param)>;

    static constexpr unsigned int kRingBytes = 16384;
    // One line per this many frames delivered.
    static constexpr unsigned int kLogEvery = 101;

    VoiceAudioInbox();
    VoiceAudioInbox(const VoiceAudioInbox&) = delete;
    VoiceAudioInbox& operator=(const VoiceAudioInbox&) = delete;

    // Before the workers start; the handlers run on the workers' threads. A missing data handler drops
    // the viewer's audio.
    void Prepare(int service_id, FormatHandler on_format, DataHandler on_data);

    // For IOT_RTMP_ReadData, with this object as its parameter.
    static const zenq_rtmp_read_handler& ReadHandler();

    // Hands the oldest stored frame to the data handler; false when there was none.
    bool DeliverOne();
    // The asynchronous read worker: sleeps until a frame is stored or Wake is called.
    void WaitForAudio();
    void Wake() { arrived_.Notify(); }
    void Clear() { ring_.CleanAllFrameData(); }

private:
    static int OnAudio(const void* data, int len, uint32_t timestamp, void* arg);
    static int OnAudioHeader(zenq_rtmp_audio_format_e format, zenq_rtmp_audio_extern_rate_e rate,
                             zenq_rtmp_audio_bit_e bit, int channels, void* arg);

    FrameRingBuffer ring_;
    WakeSignal arrived_;
    int service_id_ = -1;
    FormatHandler on_format_;
    DataHandler on_data_;
    uint32_t delivered_ = 0;  // asynchronous read worker only
};
