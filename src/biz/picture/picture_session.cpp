/*
 * Builds the two picture services on a shared upload gate and routes work to them. Device pictures
 * go by event type to the trigger or alarm service. The cloud's "TriggerPicCapture" requests go by
 * the URL's event type to the same two services. Every upload either service queues is stamped
 * with the session's gate, so closing the gate stops all of them.
 */
#include "biz/picture/picture_session.h"

#include "biz/picture/picture_request.h"
#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "orvia_ipc.h"
#include "utils/logger.h"

namespace {


constexpr int kMasterDevice = 0;
constexpr const char kServiceName[] = "TriggerPicCapture";

}  // namespace

PictureSession::PictureSession() : gate_(std::make_shared<UploadGate>()) {
    std::shared_ptr<UploadGate> gate = gate_;
    // Each queued upload holds its own reference to the gate, so the gate outlives the session for
    // uploads still in the queue.
    PictureUploader upload = [gate](std::unique_ptr<PictureUploadData> data) {
        data->gate = gate;
        return PictureUploadBase::AsyncUpload(std::move(data));
    };
    trigger_picture_.reset(new TriggerPictureService(
        upload, [](const std::string& id) { return DeviceDispatch::GetInstance()->TriggerPicCaptureAsync(id); }));
    alarm_event_.reset(new AlarmEventService(upload, [](const std::string& event, const std::string& params) {
        return MessageService::GetInstance()->AddEvent(kMasterDevice, event, params);
    }));
}

PictureSession::~PictureSession() {
    // Closed before the services go, so uploads still queued find it shut and neither run nor
    // report.
    gate_->Close();
    alarm_event_.reset();
    trigger_picture_.reset();
}

void PictureSession::StopUploads() {
    WithInstance([](PictureSession& session) { session.gate_->Close(); });
}

int PictureSession::Init() {
    return MessageService::GetInstance()->RegisterServiceHandler(kServiceName, triggerPicCaptureHandler, this);
}

int PictureSession::AddPicture(const char* image, uint32_t image_size, int event_type, const std::string& event_id) {
    if (event_type == OV_TRIGGER_PIC) return trigger_picture_->AddData(image, image_size, event_id);
    if (!event_id.empty()) {
        LOGE("Alarm event, id should be empty");
        return -1;
    }
    return alarm_event_->AddData(image, image_size, event_type);
}

int PictureSession::triggerPicCaptureHandler(const std::string& key, const std::string& value, const std::string& id,
                                             void* arg) {
    LOGD("messageServiceTriggerPicCaptureHandler in key:%s value:%s id:%s", key.c_str(), value.c_str(), id.c_str());
    if (arg == nullptr) {
        LOGE("Should not arrive here");
        return -1;
    }
    if (key != kServiceName) {
        LOGE("parse value error:%s", key.c_str());
        return -1;
    }
    // arg is the this pointer that Init registered with the handler.
    return static_cast<PictureSession*>(arg)->HandleRequest(value, id);
}

int PictureSession::HandleRequest(const std::string& value, const std::string& message_id) {
    PictureRequest request;
    if (ParsePictureRequest(value, message_id, &request) != 0) {
        // A payload that cannot be parsed is dropped through the message service with the reason
        // kBadPayload.
        MessageService::GetInstance()->DropService(kServiceName, message_id, DropReason::kBadPayload);
        return -1;
    }
    if (request.alarm) {
        alarm_event_->AddRequest(request.id, request.url);
    } else {
        trigger_picture_->AddRequest(request.id, request.url);
    }
    return 0;
}
