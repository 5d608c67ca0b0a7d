// Firmware downloads over HTTPS from nginx and from the scripted TLS peer, with the progress reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud_log_capture.h"
#include "infra/utils/sdk_mem.h"
#include "peers.h"
#include "services/ota/ota_service.h"
#include "tessera_hal.h"
#include "tls_scripted_peer.h"

using testsupport::CloudLogCapture;
using testsupport::HttpsNginx;
using testsupport::TempDir;
using testsupport::TlsScriptedPeer;
using tessera::OtaService;

namespace {

// One record for each call the service makes to the publish callback.
struct Published {
    std::string topic;
    std::string payload;
    int qos;
};

// Builds the same bytes on every run from a fixed seed, so a test can compare the stored file with
// the image. Each byte is the top 8 bits of the 32-bit state, and unsigned overflow wraps. Some
// bytes are zero, so the image has to be handled as a sized std::string and never as a C string.
std::string Image(size_t size) {
    std::string image(size, '\0');
    uint32_t x = 12345;
    for (char& c : image) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);  // NUL bytes included
    }
    return image;
}

// The version is always app-2.0.0, and the size is sent as a quoted string.
std::string Announcement(const std::string& url, const std::string& md5, size_t size) {
    return "{\"code\":\"1000\",\"message\":\"success\",\"data\":{\"version\":\"app-2.0.0\",\"url\":\"" + url +
           "\",\"md5\":\"" + md5 + "\",\"size\":\"" + std::to_string(size) + "\"},\"id\":7}";
}

// Skips the 8 characters of "step":" and reads up to the next quote, so the payload
// {"id":0,"params":{"step":"100","desc":""}} gives "100".
std::string Step(const Published& p) {
    size_t start = p.payload.find("\"step\":\"") + 8;
    return p.payload.substr(start, p.payload.find('"', start) - start);
}

// nginx is started once for the whole suite. Each test gets a new temporary directory, firmware
// path, record of publishes and OtaService for device cam01 of product a1B2.
class OtaServiceTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        https_ = new HttpsNginx();
        ASSERT_TRUE(https_->Start());
    }
    static void TearDownTestSuite() {
        delete https_;
    }
    void SetUp() override {
        // Trusting the test CA lets the TLS handshake accept both nginx and the scripted peer,
        // since both use certificates from the same set.
        ASSERT_EQ(IOT_SetCACert(https_->certs.Pem("ca.crt").c_str()), 0);
        ASSERT_EQ(HAL_Firmware_SetPath(image_path_.c_str()), 0);
    }
    void TearDown() override {
        IOT_SetCACert(nullptr);
        // Checks that no memory tagged httpc is still in use, so a download that fails partway
        // must release everything it allocated.
        EXPECT_EQ(tessera::SdkMemInUse("httpc"), 0u);
    }

    std::string Serve(const std::string& name, const std::string& image) {
        // The file goes under nginx's fw directory and is then fetched through nginx's HTTPS port.
        EXPECT_TRUE(testsupport::WriteFile(https_->nginx.WwwPath("fw/" + name), image));
        return testsupport::HttpsUrl(https_->nginx.https_port(), "/fw/" + name);
    }
    static std::string Md5(const std::string& path) {
        // Keeps the first 32 characters of the command's output, which are the hex digest before
        // the file name; Sha256 keeps 64 in the same way.
        return testsupport::CaptureCommand("md5sum '" + path + "'").substr(0, 32);
    }
    static std::string Sha256(const std::string& path) {
        return testsupport::CaptureCommand("sha256sum '" + path + "'").substr(0, 64);
    }
    int Announce(const std::string& payload) { return ota_.OnMessage(payload.data(), payload.size()); }
    // The buffer is only scratch space for Download, and its length sets the largest piece read at
    // a time.
    int Download(uint32_t length = 1024) {
        std::vector<char> buffer(length);
        return ota_.Download(buffer.data(), length);
    }
    std::vector<std::string> Steps() const {
        std::vector<std::string> steps;
        for (const Published& p : published_) steps.push_back(Step(p));
        return steps;
    }

    static HttpsNginx* https_;
    TempDir work_;
    // Initialised after work_ because members are built in declaration order.
    std::string image_path_ = work_.File("vantroota.bin");
    std::vector<Published> published_;
    std::function<void()> on_publish_;
    // Declared last, so published_ and on_publish_ already exist by the time the callback can run.
    // The callback records each publish, then runs the optional hook, then returns 0 as success.
    OtaService ota_{tessera::DeviceTopics("a1B2", "cam01"),
                    [this](const std::string& topic, const std::string& payload, int qos) {
                        published_.push_back({topic, payload, qos});
                        if (on_publish_) on_publish_();
                        return 0;
                    }};
};

HttpsNginx* OtaServiceTest::https_ = nullptr;

TEST_F(OtaServiceTest, TopicsAreBuiltFromKindAndIdentity) {
    EXPECT_EQ(ota_.UpgradeTopic(), "/ota/device/upgrade/a1B2/cam01");
    EXPECT_EQ(ota_.RequestTopic(), "/ota/device/request/a1B2/cam01");
}

TEST_F(OtaServiceTest, SeveralMegabytesAreFetchedCheckedAndStored) {
    // 5242880 + 333 bytes is 5120 full 1024-byte reads plus one of 333, so the last read is a
    // partial one.
    std::string image = Image(5 * 1024 * 1024 + 333);
    // The URL names nginx's port; the download's default of 443 must not be used.
    std::string url = Serve("big.bin", image);
    std::string md5 = Md5(https_->nginx.WwwPath("fw/big.bin"));
    ASSERT_EQ(Announce(Announcement(url, md5, image.size())), 0);
    ASSERT_EQ(Download(), 0);
    EXPECT_TRUE(testsupport::ReadFile(image_path_) == image);
    EXPECT_EQ(ota_.state(), OtaService::State::kFetched);
    EXPECT_EQ(ota_.fetched(), image.size());
    EXPECT_EQ(ota_.FetchedSha256(), Sha256(image_path_));

    // At least the step 0 report and the step 100 report must have been published.
    ASSERT_GE(published_.size(), 2u);
    EXPECT_EQ(published_.front().payload, "{\"id\":0,\"params\":{\"step\":\"0\",\"desc\":\"Enter in downloading state\"}}");
    EXPECT_EQ(published_.back().payload, "{\"id\":0,\"params\":{\"step\":\"100\",\"desc\":\"\"}}");
    // Starting at -1 lets the first step, 0, pass the non-decreasing check.
    int previous = -1;
    for (const Published& p : published_) {
        EXPECT_EQ(p.topic, "/ota/device/progress/a1B2/cam01");
        EXPECT_EQ(p.qos, 0);
        int step = std::stoi(Step(p));
        EXPECT_GE(step, previous);
        previous = step;
    }
    std::string access = testsupport::ReadFile(https_->nginx.dir() + "/access.log");
    // nginx writes one access-log line for each request, so a single line shows the whole image
    // came from one request.
    EXPECT_EQ(std::count(access.begin(), access.end(), '\n'), 1) << "one connection, one request";
}

TEST_F(OtaServiceTest, OnePieceDownloadReportsZeroThenHundred) {
    // 1000 bytes fit inside one 1024-byte read, so no step between 0 and 100 is reported.
    std::string image = Image(1000);
    std::string url = Serve("small.bin", image);
    ASSERT_EQ(Announce(Announcement(url, Md5(https_->nginx.WwwPath("fw/small.bin")), 1000)), 0);
    ASSERT_EQ(Download(1024), 0);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"0", "100"}));
}

TEST_F(OtaServiceTest, WrongDigestReportsCheckFailedAndKeepsTheFile) {
    CloudLogCapture capture;
    std::string image = Image(4000);
    std::string url = Serve("wrong.bin", image);
    // One digest has the right length but is wrong, and the other is short. Clearing the records
    // on each pass makes Steps describe only that pass. The log must show the announced digest
    // after origin=.
    for (const std::string& md5 : {std::string(32, '0'), std::string("abc")}) {
        published_.clear();
        ASSERT_EQ(Announce(Announcement(url, md5, image.size())), 0);
        EXPECT_EQ(Download(), -1);
        EXPECT_EQ(Steps().back(), "-3");
        EXPECT_TRUE(testsupport::ReadFile(image_path_) == image);
        EXPECT_TRUE(capture.HasSubstring("origin=" + md5 + ", now="));
    }
}

TEST_F(OtaServiceTest, MissingImageFailsTheFetch) {
    CloudLogCapture capture;
    std::string url = testsupport::HttpsUrl(https_->nginx.https_port(), "/fw/absent.bin");
    ASSERT_EQ(Announce(Announcement(url, std::string(32, '0'), 100)), 0);
    EXPECT_EQ(Download(), -1);
    // Only -2 is reported, with no step 0 before it.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"-2"}));
    EXPECT_TRUE(capture.Has("Fetch firmware failed"));
}

// Describes one scripted HTTPS server: name labels the trace, response is the raw HTTP reply, and
// after tells the peer to close the connection or stall once the reply is sent.
struct BrokenServer {
    const char* name;
    std::string response;
    const char* after;
};

// A server that ends the body early, one whose whole body is shorter than announced, and one that stops
// sending half-way and keeps the connection open (this one costs the client's full patience, about a
// minute, before it gives up).
TEST_F(OtaServiceTest, BrokenServersFailTheDownload) {
    std::string image = Image(6000);
    const BrokenServer cases[] = {
        {"closes early", "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n" + image.substr(0, 2500), "close"},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 2500\r\n\r\n" + image.substr(0, 2500), "stall"},
        {"stops half-way", "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n" + image.substr(0, 3000), "stall"},
    };
    for (const BrokenServer& c : cases) {
        SCOPED_TRACE(c.name);
        published_.clear();
        // Each case gets its own peer, built from the suite's certificates so that the CA set in
        // SetUp verifies it.
        TlsScriptedPeer peer(https_->certs);
        ASSERT_TRUE(peer.StartResponding(c.response, c.after));
        std::string url = testsupport::HttpsUrl(peer.port(), "/fw/x.bin");
        // The zero digest never matters here, because every case is expected to end with -2 and
        // never with the digest failure -3.
        ASSERT_EQ(Announce(Announcement(url, std::string(32, '0'), image.size())), 0);
        EXPECT_EQ(Download(), -1);
        std::vector<std::string> steps = Steps();
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), "0");
        EXPECT_EQ(steps.back(), "-2");
        // A failed download puts the service back in kInitialised, ready for the next case's
        // announcement.
        EXPECT_EQ(ota_.state(), OtaService::State::kInitialised);
    }
}

TEST_F(OtaServiceTest, UnwritableImageFileReportsWriteFailed) {
    // The directories in this path do not exist, so opening the image file fails, and the test
    // expects -4 as the only step.
    ASSERT_EQ(HAL_Firmware_SetPath(work_.File("no/such/dir/fw.bin").c_str()), 0);
    std::string url = Serve("w.bin", Image(10));
    ASSERT_EQ(Announce(Announcement(url, std::string(32, '0'), 10)), 0);
    EXPECT_EQ(Download(), -1);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"-4"}));
}

TEST_F(OtaServiceTest, DownloadNeedsAnAnnouncementAndABuffer) {
    // A null buffer or a zero length gives -2. A valid buffer with no announcement gives -1, and
    // neither case publishes anything.
    EXPECT_EQ(ota_.Download(nullptr, 1024), -2);
    char buffer[4];
    EXPECT_EQ(ota_.Download(buffer, 0), -2);
    EXPECT_EQ(Download(), -1);
    EXPECT_TRUE(published_.empty());
}

TEST_F(OtaServiceTest, AnnouncementDuringADownloadIsRefused) {
    CloudLogCapture capture;
    std::string url = Serve("busy.bin", Image(3000));
    std::string payload = Announcement(url, Md5(https_->nginx.WwwPath("fw/busy.bin")), 3000);
    ASSERT_EQ(Announce(payload), 0);
    int during = 0;
    // The hook runs inside the download's first progress publish. The first Announce sets during
    // to a non-zero result, which stops it from being called again on later publishes.
    on_publish_ = [&] {
        if (during == 0) during = Announce(Announcement(url, std::string(32, '1'), 5));
    };
    EXPECT_EQ(Download(), 0);  // the refused announcement did not disturb it
    EXPECT_EQ(during, -1);
    EXPECT_TRUE(capture.Has("In downloading state"));
}

TEST_F(OtaServiceTest, UserIsToldOncePerAnnouncement) {
    std::string event;
    EXPECT_FALSE(ota_.TakeUserNotification(&event));
    std::string url = testsupport::HttpsUrl(https_->nginx.https_port(), "/fw/absent.bin");
    ASSERT_EQ(Announce(Announcement(url, std::string(32, '0'), 100)), 0);
    ASSERT_TRUE(ota_.TakeUserNotification(&event));
    EXPECT_EQ(event, "{\"version\":\"app-2.0.0\"}");
    // A second take of the same announcement gives nothing.
    EXPECT_FALSE(ota_.TakeUserNotification(&event));
    EXPECT_EQ(Download(), -1);
    // A failed attempt is not retried on its own; a new announcement is passed on again.
    EXPECT_FALSE(ota_.TakeUserNotification(&event));
    ASSERT_EQ(Announce(Announcement(url, std::string(32, '0'), 100)), 0);
    EXPECT_TRUE(ota_.TakeUserNotification(&event));
}

TEST_F(OtaServiceTest, VersionIsEscapedInTheUserEvent) {
    // The version is v"1, written with an escaped quote. This payload also has no code field and
    // gives size as a number, and the announcement is still accepted.
    std::string payload =
        "{\"message\":\"success\",\"data\":{\"version\":\"v\\\"1\",\"url\":\"https://h/x\",\"md5\":\"a\",\"size\":1}}";
    ASSERT_EQ(Announce(payload), 0);
    std::string event;
    ASSERT_TRUE(ota_.TakeUserNotification(&event));
    EXPECT_EQ(event, "{\"version\":\"v\\\"1\"}");
}

}  // namespace
