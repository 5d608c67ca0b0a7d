// Response reading through an in-memory transport: each scripted piece is what one read may return.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cloud_log_capture.h"
#include "infra/utils/sdk_mem.h"
#include "scripted_transport.h"
#include "tessera_httpclient.h"

using testsupport::CloudLogCapture;
using testsupport::ScriptedTransport;

namespace {

// Returns a NUL-free body of `size` letters that cycle with a step of 7, so a lost, repeated or
// reordered byte changes the string being compared; indices 0, 1 and 2 give 'A', 'H' and 'O'.
std::string Pattern(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('A' + (i * 7) % 26);
    return body;
}

// results and pending each get one entry per call, so their length equals the number of
// httpclient_recv_response calls that ReadAll made.
struct Outcome {
    std::vector<int> results;  // of each call, until the body completed or a call failed
    std::vector<bool> pending; // body_pending after each call
    std::string body;          // all pieces joined
    int status = 0;
};

class HttpResponseTest : public testing::Test {
protected:
    // Each test ends by expecting the SDK's memory in use under "httpc" to be zero, so a read path
    // that returns without freeing shows up in whichever test exercises it.
    void TearDown() override { EXPECT_EQ(tessera::SdkMemInUse("httpc"), 0u); }

    // Calls httpclient_recv_response until the body is complete or a call fails.
    Outcome ReadAll(std::deque<std::string> pieces, int capacity, int max_calls = 1000) {
        // Each deque entry is what one read returns, so the way a response is split into pieces
        // decides exactly where reads end.
        ScriptedTransport transport(std::move(pieces));
        http_conn_rec ctx;
        // ctx takes its operations from the transport before the first call, so every read is
        // served from the script.
        transport.Attach(&ctx);
        http_exchange_rec data{};
        // reply is exactly `capacity` bytes, and the check below needs the NUL terminator to fall
        // inside it, so each call can deliver at most capacity - 1 body bytes.
        std::vector<char> reply(static_cast<size_t>(capacity));
        data.reply_buf = reply.data();
        data.reply_capacity = capacity;
        Outcome outcome;
        // max_calls bounds the loop, so a reader that keeps reporting pending fails the
        // comparisons instead of hanging.
        for (int call = 0; call < max_calls; ++call) {
            int ret = httpclient_recv_response(&ctx, 1000, &data);
            outcome.results.push_back(ret);
            outcome.pending.push_back(data.body_pending);
            // A negative result ends the loop before reply is read, so a failed call adds nothing
            // to body, while its code stays as the last entry of results.
            if (ret < 0) break;
            EXPECT_LT(strlen(reply.data()), static_cast<size_t>(capacity));
            // The reply is taken as a C string, which works only because every scripted body is
            // NUL-free text.
            outcome.body += std::string(reply.data(), strlen(reply.data()));
            if (!data.body_pending) break;
        }
        outcome.status = ctx.status_code;
        return outcome;
    }
};

TEST_F(HttpResponseTest, ThreeThousandBytesComeInFourPiecesOf1023) {
    std::string body = Pattern(3000);
    // With capacity 1024 each call returns up to 1023 bytes, so 1023 + 1023 + 954 = 3000 come out
    // in three calls: the first two return 1 with pending set, and the last returns 0 with it
    // cleared.
    Outcome out = ReadAll({"HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body}, 1024);
    EXPECT_EQ(out.results, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(out.pending, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(out.body, body);
    EXPECT_EQ(out.status, 200);
}

TEST_F(HttpResponseTest, BodyBytesReadWithTheHeaderAreNotLostWhenTheBufferIsSmall) {
    std::string body = Pattern(300);
    // Capacity 16 is smaller than the header, so body bytes that arrived in the same read as the
    // header must be kept for later calls; 300 bytes at 15 per call take 20 calls.
    Outcome out = ReadAll({"HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + body}, 16);
    EXPECT_EQ(out.body, body);
    EXPECT_EQ(out.results.back(), 0);
}

TEST_F(HttpResponseTest, ErrorStatusWithEmptyBodyIsReportedNotFailed) {
    CloudLogCapture capture;
    // A single call returns 0: an error status with an empty body completes the exchange and is
    // only logged.
    Outcome out = ReadAll({"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}, 1024);
    EXPECT_EQ(out.results, (std::vector<int>{0}));
    EXPECT_EQ(out.status, 403);
    EXPECT_TRUE(capture.Has("Response code 403"));
}

TEST_F(HttpResponseTest, ChunkedBodyNamedOnTheThirdHeaderLine) {
    CloudLogCapture capture;
    std::string response =
        "HTTP/1.1 200 OK\r\nServer: t\r\nDate: now\r\nTransfer-Encoding: chunked\r\n\r\n"
        "5\r\nhello\r\n1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n";
    // Split everywhere, also inside the size lines and the CRLFs after the data.
    std::deque<std::string> pieces;
    // Three-byte pieces cut the header lines, the size lines such as "1a;name=value" (hex 1a = 26,
    // the alphabet's length, followed by an extension that must be skipped) and the CRLFs after
    // each chunk's data.
    for (size_t i = 0; i < response.size(); i += 3) pieces.push_back(response.substr(i, 3));
    // At capacity 2 each call yields one byte, so the 31 body bytes take at least 31 calls, well
    // below max_calls.
    for (int capacity : {1024, 8, 2}) {
        SCOPED_TRACE(capacity);
        Outcome out = ReadAll(pieces, capacity);
        EXPECT_EQ(out.body, "helloabcdefghijklmnopqrstuvwxyz");
        EXPECT_EQ(out.results.back(), 0);
        EXPECT_FALSE(out.pending.back());
    }
    EXPECT_TRUE(capture.Has("no more (last chunk)"));
}

TEST_F(HttpResponseTest, UnknownLengthRunsUntilTheServerCloses) {
    // With neither Content-Length nor chunked encoding, the body runs until the script is
    // exhausted, so one call returning 0 collects both pieces.
    Outcome out = ReadAll({"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nfirst", "second"}, 1024);
    EXPECT_EQ(out.results, (std::vector<int>{0}));
    EXPECT_EQ(out.body, "firstsecond");
}

TEST_F(HttpResponseTest, StatusLineWithoutHeaderFieldsStillNeedsALength) {
    CloudLogCapture capture;
    // A status line followed directly by the blank line carries no Content-Length and fails with
    // -4, the same code as the case with header fields but no length.
    Outcome out = ReadAll({"HTTP/1.1 200 OK\r\n\r\nbody"}, 1024);
    EXPECT_EQ(out.results, (std::vector<int>{-4}));
    EXPECT_TRUE(capture.Has("Could not parse header"));
}

struct FailureCase {
    const char* name;
    std::deque<std::string> pieces;
    int expected;
    const char* message;
};

TEST_F(HttpResponseTest, Failures) {
    // One header field of more than 1100 bytes makes the header block too long for the reader,
    // which gives -7.
    const std::string long_field = "X-Long: " + std::string(1100, 'x') + "\r\n";
    const FailureCase cases[] = {
        {"no length header", {"HTTP/1.1 200 OK\r\nServer: t\r\n\r\nbody"}, -4, "Could not parse header"},
        {"bad length", {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"}, -4, "Could not parse header"},
        {"no status line end", {std::string(320, 'H')}, -6, "\\r\\n not found"},
        {"not a status line", {"SSH-2.0-OpenSSH\r\n\r\n"}, -6, "malformed status line"},
        {"header block too long", {"HTTP/1.1 200 OK\r\n" + long_field + "\r\n"}, -7, "buffer exceeded max\n"},
        {"chunk data without CRLF",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n"},
         -6,
         "Format error, XY"},
        {"chunk size not hex",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
         -6,
         "Format error, zz"},
        {"chunk size line too long",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(1100, '1')},
         -4,
         "chunk size line too long"},
        {"chunk size overflow",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\n"},
         -6,
         "Format error, fffffffff"},
        {"chunk size of 4 GiB, which a 32-bit long would wrap to the last chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n"},
         -6,
         "Format error, 100000000"},
        {"short body then close", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}, -8, "Connection closed."},
        {"nothing at all", {}, -8, "Connection closed."},
    };
    // Each case gets its own capture, so a message is matched only against that case's run; Dump
    // shows what was logged when it is missing.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloudLogCapture capture;
        Outcome out = ReadAll(c.pieces, 1024);
        // ReadAll stops at the first negative result, so back() is the failing call's code.
        EXPECT_EQ(out.results.back(), c.expected);
        EXPECT_TRUE(capture.Has(c.message)) << capture.Dump();
    }
}

TEST_F(HttpResponseTest, NotConnectedIsRefused) {
    CloudLogCapture capture;
    // ctx is value-initialized and nothing is attached, so the call must refuse with -8 before any
    // read.
    http_conn_rec ctx{};
    char reply[16];
    http_exchange_rec data{};
    data.reply_buf = reply;
    data.reply_capacity = sizeof(reply);
    EXPECT_EQ(httpclient_recv_response(&ctx, 100, &data), -8);
    EXPECT_TRUE(capture.Has("not connection have been established"));
}

TEST_F(HttpResponseTest, CommonReusesTheConnectionUntilTheBodyIsDone) {
    std::string body = Pattern(3000);
    ScriptedTransport transport({"HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body});
    http_conn_rec ctx;
    transport.Attach(&ctx);
    // handle 0 makes httpclient_common connect on its first call; the later calls reuse that
    // connection while body_pending is set.
    ctx.conn.handle = 0;  // not yet connected: the first call connects through the attached operations
    char reply[1024];
    http_exchange_rec data{};
    data.reply_buf = reply;
    data.reply_capacity = sizeof(reply);
    std::string got;
    std::vector<bool> pending;
    for (int call = 0; call < 4; ++call) {
        // Every call returns 0, even while body remains; only data.body_pending tells the caller
        // to call again.
        ASSERT_EQ(httpclient_common(&ctx, "https://h/fw/x", 443, nullptr, HTTPCLIENT_GET, 1000, &data), 0);
        got += reply;
        pending.push_back(data.body_pending);
        if (!data.body_pending) break;
    }
    EXPECT_EQ(got, body);
    EXPECT_EQ(pending, (std::vector<bool>{true, true, false}));
    // A single connect and a single disconnect show that the connection is kept between calls and
    // closed once the body is complete.
    EXPECT_EQ(transport.connects, 1);
    EXPECT_EQ(transport.disconnects, 1);
    // Only one request is written for all the calls; the URL's host becomes the Host header and
    // its path the request target, with the port 443 appearing in neither.
    EXPECT_EQ(transport.written, "GET /fw/x HTTP/1.1\r\nHost: h\r\n\r\n");
}

}  // namespace
