/*
 * Records what the SDK's intercom callbacks receive into one process-wide object guarded by a
 * single mutex, and sets up each test by initialising the SDK with those callbacks and a connected
 * cloud. It also builds the cloud's command payloads and reads the scripted peer's output files.
 * SetUp clears the recording before ov_init, and TearDown releases any held delivery before
 * ov_destroy. Tests poll the recordings through Eventually, since the getters return copies taken
 * under the lock.
 */
#include "voice_intercom_harness.h"

#include <cjson/cJSON.h>
#include <sstream>

#include "biz/user_interface/message_service.h"
#include "test_config.h"

namespace intercomtest {

IntercomDevice& IntercomDevice::Get() {
    // A function-local static gives one recorder for the process, because plain C callbacks carry
    // no pointer back to a test.
    static IntercomDevice device;
    return device;
}

// held_ is left as it is; TearDown's Release is what clears the hold between tests.
void IntercomDevice::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_.clear();
    stopped_.clear();
    formats_.clear();
    received_.clear();
}

// Each getter returns a copy made under the lock, so a test can iterate it while callbacks keep
// appending.
std::vector<int> IntercomDevice::Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

std::vector<int> IntercomDevice::Stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

std::vector<std::string> IntercomDevice::Formats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return formats_;
}

std::vector<Bytes> IntercomDevice::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// held_ is atomic, so this store needs no lock; Release, by contrast, clears it under the mutex
// before notifying, so OnData's predicate check cannot miss the wake-up.
void IntercomDevice::HoldReceiving() { held_ = true; }

void IntercomDevice::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    released_.notify_all();
}

// The static callbacks reach the single recorder through Get() and always return 0.
int IntercomDevice::OnStart(int service_id) {
    std::lock_guard<std::mutex> lock(Get().mutex_);
    Get().started_.push_back(service_id);
    return 0;
}

int IntercomDevice::OnStop(int service_id) {
    std::lock_guard<std::mutex> lock(Get().mutex_);
    Get().stopped_.push_back(service_id);
    return 0;
}

// The text is built before locking and holds the enums as integers, e.g. "service 3 format 1 rate
// 11 bits 1 channel 0"; param is dereferenced unchecked.
int IntercomDevice::OnMetadata(int service_id, const ov_audio_param_s* param) {
    std::ostringstream text;
    text << "service " << service_id << " format " << param->format << " rate " << param->sample_rate << " bits "
         << param->sample_bits << " channel " << param->channel;
    std::lock_guard<std::mutex> lock(Get().mutex_);
    Get().formats_.push_back(text.str());
    return 0;
}

// The frame is stored before the wait, so a test sees it arrive while the calling SDK thread stays
// blocked; wait releases the mutex until held_ is false.
void IntercomDevice::OnData(const char* buffer, uint32_t size) {
    IntercomDevice& device = Get();
    std::unique_lock<std::mutex> lock(device.mutex_);
    device.received_.emplace_back(buffer, buffer + size);
    device.released_.wait(lock, [&] { return !device.held_; });
}

// The callbacks must be in config before ov_init; logs are cleared last, so tests see only what
// follows setup.
void IntercomTest::SetUp() {
    IntercomDevice::Get().Clear();
    ov_config_s config = testconfig::ValidConfig();
    strcpy(config.device_secret, "c2VjcmV0");  // "secret" in base64, so the URLs carry a signature
    config.start_voice_intercom_cb = IntercomDevice::OnStart;
    config.stop_voice_intercom_cb = IntercomDevice::OnStop;
    config.voice_intercom_receive_metadata_cb = IntercomDevice::OnMetadata;
    config.voice_intercom_receive_data_cb = IntercomDevice::OnData;
    ASSERT_EQ(ov_init(&config), 0);
    MessageService::GetInstance()->SetPublisher(publisher_);
    drop_clock_.Install();
    ASSERT_EQ(ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr), 0);
    logs_.Clear();
}

void IntercomTest::TearDown() {
    // Release comes first so that an OnData blocked on a hold returns before ov_destroy.
    IntercomDevice::Get().Release();
    ov_destroy();
}

int IntercomTest::CloudStartsIntercom(const std::string& payload) {
    return testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, "17", "StartVoiceIntercom", payload);
}

namespace {

// Takes ownership of json and deletes it after printing.
std::string JsonText(cJSON* json) {
    char* printed = cJSON_PrintUnformatted(json);
    std::string text = printed;
    cJSON_free(printed);
    cJSON_Delete(json);
    return text;
}

}  // namespace

// An empty key or iv is left out, so Payload(url) carries "{}" as its "Key" text.
std::string IntercomTest::Payload(const std::string& url, const std::string& key, const std::string& iv) {
    cJSON* cipher = cJSON_CreateObject();
    if (!key.empty()) cJSON_AddStringToObject(cipher, "key", key.c_str());
    if (!iv.empty()) cJSON_AddStringToObject(cipher, "iv", iv.c_str());
    return PayloadWithKeyText(url, JsonText(cipher));
}

std::string IntercomTest::PayloadWithKeyText(const std::string& url, const std::string& key_text) {
    cJSON* payload = cJSON_CreateObject();
    cJSON_AddStringToObject(payload, "IntercomUrl", url.c_str());
    cJSON_AddStringToObject(payload, "Key", key_text.c_str());
    return JsonText(payload);
}

// With already = 1 this waits for a second start and returns that session's id; -1 if Eventually
// gives up.
int IntercomTest::WaitForStart(size_t already) {
    if (!Eventually([&] { return IntercomDevice::Get().Started().size() > already; })) return -1;
    return IntercomDevice::Get().Started()[already];
}

bool IntercomTest::WaitForStop(int service_id) {
    return Eventually([&] {
        for (int stopped : IntercomDevice::Get().Stopped()) {
            if (stopped == service_id) return true;
        }
        return false;
    });
}

std::vector<int> IntercomTest::VoiceErrorCodes() const {
    return messagingtest::ErrorReportCodes(*publisher_, "Voice");
}

std::unique_ptr<testsupport::RtmpServerPeer> IntercomPeer(const std::string& steps, bool encrypted) {
    std::vector<std::string> args;
    if (encrypted) args = {"--key", kKey, "--iv", kIv};
    // The script is a JSON array opening with the intercom_ok step, so a non-empty steps must
    // begin with a comma.
    auto peer = std::make_unique<testsupport::RtmpServerPeer>("[{\"intercom_ok\":true}" + steps + "]",
                                                              "tests/peers/rtmp_intercom_peer.py", args);
    return peer;
}

std::string CloudUrl(const testsupport::RtmpServerPeer& peer) { return peer.Url("live?token=t1/talk"); }

std::vector<Bytes> ViewerFrames(const testsupport::RtmpServerPeer& peer) {
    const std::string all = testsupport::ReadFile(peer.File("viewer_frames.bin"));
    std::vector<Bytes> frames;
    size_t pos = 0;
    // Frames are a 4-byte big-endian length then the bytes, e.g. 00 00 00 03 then three bytes
    // gives one 3-byte frame; a truncated last frame is dropped.
    while (pos + 4 <= all.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(all.data() + pos);
        const size_t len = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
        if (pos + 4 + len > all.size()) break;
        frames.emplace_back(p + 4, p + 4 + len);
        pos += 4 + len;
    }
    return frames;
}

int RecordLines(const testsupport::RtmpServerPeer& peer, const std::string& prefix) {
    std::istringstream record(peer.Record());
    int count = 0;
    for (std::string line; std::getline(record, line);) {
        // rfind from position 0 is a starts-with test.
        if (line.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

}  // namespace intercomtest
