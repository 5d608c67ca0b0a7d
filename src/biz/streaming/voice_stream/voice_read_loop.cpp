// The read workers: the viewer's audio from the connection into the inbox, and from the inbox to the
// device program.
#include <unistd.h>

#include "biz/streaming/voice_stream/voice_session.h"
#include "utils/logger.h"

namespace {

constexpr useconds_t kReadPollUs = 10 * 1000;

}  // namespace

void VoiceSession::readThread() {
    const int service_id = service_id_;
    LOGI("VoiceSession ReadThread start, service id = %d", service_id);
    while (state_.Running()) {
        // A read waits in the socket for the next chunk, so only a read that could not wait is paced:
        // pausing after every chunk would fall behind a viewer sending in small chunks.
        const int result = state_.Connected()
                               ? IOT_RTMP_ReadData(rtmp_client_context_, &VoiceAudioInbox::ReadHandler(), &inbox_)
                               : ZENQ_RTMP_IS_DISCONNECTED;
        if (result == ZENQ_RTMP_IS_DISCONNECTED && state_.Connected()) wake_.Notify();  // the send worker may sleep
        if (result != ZENQ_RTMP_SUCCESS && result != ZENQ_RTMP_READ_MESSAGE_FAILED) usleep(kReadPollUs);
    }
    LOGI("VoiceSession ReadThread quit, service id = %d", service_id);
}

void VoiceSession::asyncReadThread() {
    const int service_id = service_id_;
    LOGI("VoiceSession asyncReadThread start, service id = %d", service_id);
    while (state_.Running()) {
        if (!inbox_.DeliverOne()) inbox_.WaitForAudio();
    }
    LOGI("VoiceSession asyncReadThread quit, service id = %d", service_id);
}
