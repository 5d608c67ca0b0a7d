// Picture uploads over TLS: nginx stores what a PUT carries; the scripted peer refuses, stalls and closes
// early. A failed upload queued on the network task queue is reported to the device monitor.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "biz/picture/picture_upload_base.h"
#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "cloud_log_capture.h"
#include "cloud_upstream.h"
#include "infra/utils/sdk_mem.h"
#include "log_capture.h"
#include "peers.h"
#include "picture_test_media.h"
#include "recording_publisher.h"
#include "tessera_hal.h"
#include "tls_scripted_peer.h"
#include "utils/logger.h"

namespace {

using testsupport::HttpsNginx;
using testsupport::TlsScriptedPeer;

// Tests picture uploads over TLS: `UploadPictureObx` sends a PUT either to an nginx that stores
// the body or to a scripted peer that answers, stalls or closes as told. The nginx, its
// certificates and an ffmpeg JPEG are set up once for the whole suite, and the CA is installed so
// both servers' certificates verify. Each test must end with no "httpc" SDK memory in use.
// `PictureUploadTaskTest` sends uploads through `AsyncUpload` on the network task queue, which
// drains to upload. A shared gate decides whether queued uploads run, and a recording publisher
// captures the failure reports sent upstream.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // Since 31 is odd, i*31 alone would repeat every 256 bytes. Adding i/251 shifts the sequence
    // every 251 bytes, so misplaced blocks show up as different bytes.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return bytes;
}

int Upload(const std::string& picture, const std::string& url) {
    return PictureUploadBase::UploadPictureObx(picture.data(), static_cast<int64_t>(picture.size()), url);
}

class PictureUploadPeerTest : public testing::Test {
protected:
    // One server serves every test. The CA certificate from the same set must be installed before
    // any TLS upload can verify the servers.
    static void SetUpTestSuite() {
        https_ = new HttpsNginx();
        ASSERT_TRUE(https_->Start());
        ASSERT_EQ(IOT_SetCACert(https_->certs.Pem("ca.crt").c_str()), 0);
        jpeg_ = picturetest::MakeJpeg(https_->dir.File("test.jpg"));
        ASSERT_GT(jpeg_.size(), 2u);
        // FF D8 is the JPEG start-of-image marker, which confirms ffmpeg wrote a real JPEG.
        ASSERT_EQ(jpeg_.compare(0, 2, "\xFF\xD8"), 0);
    }
    static void TearDownTestSuite() {
        delete https_;
    }
    // Runs after every test, failing ones included, so a leak on any error path is caught.
    void TearDown() override { EXPECT_EQ(tessera::SdkMemInUse("httpc"), 0u); }

    static std::string NginxUrl(const std::string& path) {
        return testsupport::HttpsUrl(https_->nginx.https_port(), path);
    }
    static std::string PeerUrl(const TlsScriptedPeer& peer, const std::string& path) {
        return testsupport::HttpsUrl(peer.port(), path);
    }

    testsupport::LogCapture logs_;
    static HttpsNginx* https_;
    static std::string jpeg_;
};

// Static members are defined here; the suite setup fills them before any test runs.
HttpsNginx* PictureUploadPeerTest::https_ = nullptr;
std::string PictureUploadPeerTest::jpeg_;

TEST_F(PictureUploadPeerTest, NginxStoresThePictureByteForByteOnThePortTheUrlNames) {
    const struct {
        const char* name;
        std::string picture;
    } cases[] = {
        {"ffmpeg.jpg", jpeg_},
        {"largest.jpg", Pattern(kPictureSizeMax)},
        {"one.jpg", "\xFF"},
    };
    // Covers an ffmpeg picture, the largest allowed size and a single byte. The percent-encoded
    // `Signature` must reach nginx unchanged for the path to resolve.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/up/") + c.name;
        ASSERT_EQ(Upload(c.picture, NginxUrl(path + "?eventType=1&id=0125&Signature=a%2Fb")), 0) << logs_.Dump();
        // `WwwPath` takes the path without its leading slash.
        EXPECT_EQ(testsupport::ReadFile(https_->nginx.WwwPath(path.substr(1))), c.picture);
    }
}

TEST_F(PictureUploadPeerTest, RequestCarriesTheHeadersInOrderAndThePicture) {
    TlsScriptedPeer peer(https_->certs);
    ASSERT_TRUE(peer.StartResponding("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"));
    // The `#part` fragment must be dropped from the request line, as the expected request shows.
    ASSERT_EQ(Upload(jpeg_, PeerUrl(peer, "/bucket/a.jpg?eventType=1&id=7#part")), 0);
    const std::string host = "localhost:" + std::to_string(peer.port());
    // The exact request text: method and target, then Host with the port, Accept, Content-Length,
    // Content-Type `image/jpeg` in this order, followed by the raw picture bytes.
    EXPECT_EQ(peer.Requests(), "PUT /bucket/a.jpg?eventType=1&id=7 HTTP/1.1\r\nHost: " + host +
                                   "\r\nAccept: text/xml,text/javascript,text/html,application/json\r\n"
                                   "Content-Length: " + std::to_string(jpeg_.size()) +
                                   "\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg_);
}

TEST_F(PictureUploadPeerTest, UrlWithoutPortGoesTo443) {
    testsupport::CloudLogCapture cloud_logs;
    EXPECT_LT(Upload(jpeg_, "https://localhost/up/a.jpg?x=1"), 0);
    // The upload fails, and the cloud log shows that 443 was used when the URL named no port.
    EXPECT_TRUE(cloud_logs.Has("host: 'localhost', port: 443")) << cloud_logs.Dump();
}

TEST_F(PictureUploadPeerTest, ServersThatDoNotTakeThePictureFail) {
    const std::string long_body(3000, 'x');
    struct Case {
        const char* name;
        std::string mode;
        std::string response;
        std::string after;
        int expected;  // 1: any negative code
    };
    // `after` tells the peer what to do once its response is sent. An expected value of 1 stands
    // for any negative code. HTTP refusals return the negated status even when the body is long
    // and the peer then stalls.
    const Case cases[] = {
        {"refuses", "respond", "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\nForbidden", "close", -403},
        {"moved", "respond", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", "close", -301},
        {"refuses at length", "respond",
         "HTTP/1.1 500 Oops\r\nContent-Length: " + std::to_string(long_body.size()) + "\r\n\r\n" + long_body,
         "stall", -500},
        {"stalls", "silent", "", "", 1},
        {"stalls after the status line", "respond", "HTTP/1.1 201 Created\r\n", "stall", 1},
        {"closes at once", "close", "", "", 1},
        {"closes inside the headers", "respond", "HTTP/1.1 201 Created\r\nContent-Len", "close", 1},
        {"closes inside the body", "respond", "HTTP/1.1 201 Created\r\nContent-Length: 50\r\n\r\nshort", "drop", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsScriptedPeer peer(https_->certs);
        ASSERT_TRUE(c.mode == "respond" ? peer.StartResponding(c.response, c.after) : peer.Start(c.mode));
        const int ret = Upload(jpeg_, PeerUrl(peer, "/up/a.jpg?x=1"));
        if (c.expected == 1) {
            EXPECT_LT(ret, 0);
        } else {
            EXPECT_EQ(ret, c.expected);
            // Negating the expected code gives the status back; for example, -403 checks "status =
            // 403".
            EXPECT_TRUE(logs_.Has("Upload refused, status = " + std::to_string(-c.expected), LEVEL_ERROR));
        }
    }
}

TEST_F(PictureUploadPeerTest, LongAcceptingAnswerIsCutAndTheConnectionClosed) {
    TlsScriptedPeer peer(https_->certs);
    const std::string body(5000, 'k');
    ASSERT_TRUE(peer.StartResponding("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + body, "stall"));
    // A 200 counts as success even though the peer keeps the connection open after the 5000-byte
    // body.
    EXPECT_EQ(Upload(jpeg_, PeerUrl(peer, "/up/a.jpg?x=1")), 0);
}

TEST_F(PictureUploadPeerTest, NoPictureIsIllegalInput) {
    EXPECT_EQ(PictureUploadBase::UploadPictureObx(nullptr, 10, NginxUrl("/up/x.jpg?x=1")), -1);
    EXPECT_EQ(PictureUploadBase::UploadPictureObx("x", 0, NginxUrl("/up/x.jpg?x=1")), -1);
    EXPECT_EQ(PictureUploadBase::UploadPictureObx("x", -5, NginxUrl("/up/x.jpg?x=1")), -1);
    // Each of the three refusals logs "Illegal input" once.
    EXPECT_EQ(logs_.Count("Illegal input"), 3);
}

// Through the network task queue: a failure reaches the device monitor, a closed gate drops the upload.
class PictureUploadTaskTest : public PictureUploadPeerTest {
protected:
    void SetUp() override {
        // Starts the upstream with the recording publisher, so failure reports are captured rather
        // than sent.
        ASSERT_NO_FATAL_FAILURE(messagingtest::StartUpstream(publisher_));
        // Drops the startup lines, so the tests count only their own.
        logs_.Clear();
    }
    void TearDown() override {
        // The queue goes first: an upload still on it reports through the message service.
        TimerService::DestroyNetworkInstance();
        MessageService::DestroyInstance();
        DeviceDispatch::DestroyInstance();
        // The memory check runs last, after the queue and services have released their clients.
        PictureUploadPeerTest::TearDown();
    }
    std::unique_ptr<PictureUploadData> Task(const std::string& url, const std::string& id) {
        std::unique_ptr<PictureUploadData> data(new PictureUploadData());
        // The task owns its own copy of the picture, independent of the static `jpeg_`.
        data->image = CopyPicture(jpeg_.data(), static_cast<uint32_t>(jpeg_.size()));
        data->image_size = static_cast<uint32_t>(jpeg_.size());
        data->url = url;
        data->id = id;
        data->log_info = "Trigger picture";
        // Shared with the fixture, so a test can close the gate while the task is still queued.
        data->gate = gate_;
        return data;
    }

    std::shared_ptr<UploadGate> gate_ = std::make_shared<UploadGate>();
    std::shared_ptr<messagingtest::RecordingPublisher> publisher_ =
        std::make_shared<messagingtest::RecordingPublisher>();
};

TEST_F(PictureUploadTaskTest, FailedUploadIsReportedAndASuccessfulOneIsNot) {
    TlsScriptedPeer peer(https_->certs);
    ASSERT_TRUE(peer.StartResponding("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    const std::string refused_url = PeerUrl(peer, "/up/r.jpg?x=1");
    ASSERT_EQ(PictureUploadBase::AsyncUpload(Task(refused_url, "31")), 0);
    ASSERT_EQ(PictureUploadBase::AsyncUpload(Task(NginxUrl("/up/task.jpg?x=1"), "32")), 0);
    // The first drain runs both uploads. The failed one queues a report, which the second drain
    // sends.
    messagingtest::DrainNetworkQueue();
    messagingtest::DrainNetworkQueue();  // the report the failed upload queued
    EXPECT_TRUE(logs_.Has("Trigger picture, upload failed, id = 31, ret = -403", LEVEL_ERROR)) << logs_.Dump();
    EXPECT_TRUE(logs_.Has("Trigger picture, upload success, id = 32", LEVEL_INFO)) << logs_.Dump();
    EXPECT_EQ(testsupport::ReadFile(https_->nginx.WwwPath("up/task.jpg")), jpeg_);

    const auto sent = publisher_->Sent();
    // Only the refused upload is reported; the successful one sends nothing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].topic, "/sys/a1B2/cam01/vision/biz/dev/monitor/upstream");
    cJSON* report = cJSON_Parse(sent[0].payload.c_str());
    ASSERT_NE(report, nullptr) << sent[0].payload;
    const cJSON* params = cJSON_GetObjectItem(report, "params");
    EXPECT_STREQ(cJSON_GetObjectItem(report, "method")->valuestring, "error");
    EXPECT_STREQ(cJSON_GetObjectItem(params, "module")->valuestring, "Picture");
    EXPECT_EQ(cJSON_GetObjectItem(params, "code")->valueint, 1400);
    EXPECT_STREQ(cJSON_GetObjectItem(params, "data")->valuestring, "Upload to obx failed");
    const std::string message = cJSON_GetObjectItem(params, "message")->valuestring;
    // {url:<url>,monitorbasetime:<local time>,starttime:<ms>,stoptime:<ms>}
    const std::string head = "{url:" + refused_url + ",monitorbasetime:";
    ASSERT_EQ(message.compare(0, head.size(), head), 0) << message;
    const size_t start = message.find(",starttime:");
    const size_t stop = message.find(",stoptime:");
    ASSERT_NE(start, std::string::npos) << message;
    ASSERT_NE(stop, std::string::npos) << message;
    // Checks only that the local time between the prefix and ",starttime:" has the 17-character
    // length of its format.
    EXPECT_EQ(message.substr(head.size(), start - head.size()).size(), strlen("26-12-12-13:05:09")) << message;
    // The offsets 11 and 10 skip ",starttime:" and ",stoptime:". `stoull` stops at the first
    // non-digit, so each call reads just its number, and the start must not come after the stop.
    EXPECT_LE(std::stoull(message.substr(start + 11)), std::stoull(message.substr(stop + 10)));
    EXPECT_EQ(message.back(), '}');
    cJSON_Delete(report);
}

TEST_F(PictureUploadTaskTest, UploadsLeftInTheQueueWhenTheGateClosesAreDropped) {
    TlsScriptedPeer peer(https_->certs);
    ASSERT_TRUE(peer.StartResponding("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"));
    {
        // While held, the queue runs nothing, so the gate closes before the task can start.
        messagingtest::NetworkQueueGate hold;
        ASSERT_EQ(PictureUploadBase::AsyncUpload(Task(PeerUrl(peer, "/up/a.jpg?x=1"), "41")), 0);
        gate_->Close();
    }
    messagingtest::DrainNetworkQueue();
    EXPECT_TRUE(logs_.Has("Trigger picture, upload dropped, id = 41", LEVEL_WARN)) << logs_.Dump();
    // The dropped upload never connected to the peer and sent no failure report.
    EXPECT_EQ(peer.Requests(), "");
    EXPECT_TRUE(publisher_->Sent().empty());
}

}  // namespace
