// The picture services of the SDK: alarm pictures announced to the cloud and kept until it asks for them,
// and pictures the cloud asks the device to take; both uploaded on the network task queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "biz/picture/alarm_event_service.h"
#include "biz/picture/trigger_picture_service.h"
#include "common/singleton.h"

class PictureSession : public Singleton<PictureSession> {
public:
    PictureSession(const PictureSession&) = delete;
    PictureSession& operator=(const PictureSession&) = delete;

    // DestroyInstance frees every kept picture; uploads still queued are dropped.
    // When the SDK stops, before the services that uploads report through go: uploads still queued are
    // dropped and none reports any more. Nothing when there is no instance.
    static void StopUploads();

    // Registers the cloud's "TriggerPicCapture" with the message service. 0, or -1.
    int Init();
    // A picture from the device program. Type 0 answers the cloud's request event_id; any other type is an
    // alarm, whose id must be empty. 0, or -1 after the reason was logged.
    int AddPicture(const char* image, uint32_t image_size, int event_type, const std::string& event_id);

    // The message service's handler of "TriggerPicCapture"; arg is the session.
    static int triggerPicCaptureHandler(const std::string& key, const std::string& value, const std::string& id,
                                        void* arg);

private:
    friend class Singleton<PictureSession>;
    friend struct SingletonTraits<PictureSession>;
    PictureSession();
    ~PictureSession();

    int HandleRequest(const std::string& value, const std::string& message_id);

    std::shared_ptr<UploadGate> gate_;
    std::unique_ptr<TriggerPictureService> trigger_picture_;
    std::unique_ptr<AlarmEventService> alarm_event_;
};
