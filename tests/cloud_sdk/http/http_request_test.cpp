// The request bytes as the client writes them, through an in-memory transport.
#include <gtest/gtest.h>

#include <string>

#include "cloud_log_capture.h"
#include "infra/utils/sdk_mem.h"
#include "scripted_transport.h"
#include "tessera_httpclient.h"

using testsupport::CloudLogCapture;
using testsupport::ScriptedTransport;

namespace {

class HttpRequestTest : public testing::Test {
protected:
    void SetUp() override { transport_.Attach(&ctx_); }
    void TearDown() override { EXPECT_EQ(tessera::SdkMemInUse("httpc"), 0u); }

    ScriptedTransport transport_;
    http_conn_rec ctx_;
    http_exchange_rec data_{};
};

TEST_F(HttpRequestTest, PutSendsPathWithQueryHostHeadersAndBody) {
    ctx_.extra_headers = "Accept: text/xml,text/javascript,text/html,application/json\r\n";
    data_.post_buf = "JPEGDATA";
    data_.post_len = 8;
    data_.request_content_type = "image/jpeg";
    ASSERT_EQ(httpclient_send_request(&ctx_, "https://upload-host/a/b?x=1#frag", HTTPCLIENT_PUT, &data_), 0);
    EXPECT_EQ(transport_.written,
              "PUT /a/b?x=1 HTTP/1.1\r\n"
              "Host: upload-host\r\n"
              "Accept: text/xml,text/javascript,text/html,application/json\r\n"
              "Content-Length: 8\r\n"
              "Content-Type: image/jpeg\r\n"
              "\r\n"
              "JPEGDATA");
}

TEST_F(HttpRequestTest, GetWithoutBodyHasNoLengthAndPortInUrlGoesToHost) {
    ASSERT_EQ(httpclient_send_request(&ctx_, "https://localhost:8443/fw/x.bin", HTTPCLIENT_GET, &data_), 0);
    EXPECT_EQ(transport_.written, "GET /fw/x.bin HTTP/1.1\r\nHost: localhost:8443\r\n\r\n");
}

TEST_F(HttpRequestTest, BasicAuthorizationIsBase64OfUserColonPassword) {
    ctx_.basic_user = "Aladdin";
    ctx_.basic_password = "open sesame";
    ASSERT_EQ(httpclient_send_request(&ctx_, "https://h/", HTTPCLIENT_DELETE, &data_), 0);
    // RFC 7617 2's example.
    EXPECT_EQ(transport_.written, "DELETE / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
}

TEST_F(HttpRequestTest, PostBodyWithZeroLengthSendsLengthButNoBody) {
    data_.post_buf = "";
    data_.post_len = 0;
    ASSERT_EQ(httpclient_send_request(&ctx_, "https://h/auth/register/device", HTTPCLIENT_POST, &data_), 0);
    EXPECT_EQ(transport_.written, "POST /auth/register/device HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(HttpRequestTest, HeaderBlockLongerThanItsBufferIsSentWhole) {
    std::string extra = "X-Signature: " + std::string(3000, 's') + "\r\n";
    ctx_.extra_headers = extra.c_str();
    ASSERT_EQ(httpclient_send_request(&ctx_, "https://h/p", HTTPCLIENT_GET, &data_), 0);
    EXPECT_EQ(transport_.written, "GET /p HTTP/1.1\r\nHost: h\r\n" + extra + "\r\n");
}

TEST_F(HttpRequestTest, LongSchemeIsRefusedAndNothingIsSent) {
    CloudLogCapture capture;
    EXPECT_EQ(httpclient_send_request(&ctx_, "httpsxyz://h/p", HTTPCLIENT_GET, &data_), -7);
    EXPECT_TRUE(transport_.written.empty());
    EXPECT_TRUE(capture.Has("httpclient_parse_url fail returned -7"));
}

struct WriteFailure {
    int write_result;
    int expected;
    const char* message;
};

TEST_F(HttpRequestTest, WriteFailuresMapToTheirCodes) {
    const WriteFailure cases[] = {
        {0, -3, "ret == 0,Connection was closed by server"},
        {-1, -8, "Connection error (send returned -1)"},
    };
    for (const WriteFailure& c : cases) {
        CloudLogCapture capture;
        transport_.fail_writes = true;
        transport_.write_result = c.write_result;
        EXPECT_EQ(httpclient_send_request(&ctx_, "https://h/p", HTTPCLIENT_GET, &data_), c.expected);
        EXPECT_TRUE(capture.Has(c.message)) << capture.Dump();
        EXPECT_TRUE(capture.Has("httpclient_send_header is error,ret = " + std::to_string(c.expected)));
    }
}

TEST_F(HttpRequestTest, NotConnectedIsRefused) {
    CloudLogCapture capture;
    ctx_.conn.handle = 0;
    EXPECT_EQ(httpclient_send_request(&ctx_, "https://h/p", HTTPCLIENT_GET, &data_), -8);
    EXPECT_TRUE(capture.Has("not connection have been established"));
}

TEST_F(HttpRequestTest, ExhaustedWorkingMemoryGivesMinus1013) {
    tessera::SdkMemSetBudget("httpc", 100);
    EXPECT_EQ(httpclient_send_request(&ctx_, "https://h/p", HTTPCLIENT_GET, &data_), -1013);
    tessera::SdkMemSetBudget("httpc", 0);
    EXPECT_TRUE(transport_.written.empty());
}

}  // namespace
