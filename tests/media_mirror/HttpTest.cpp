// The request parser, the response builder, the socket helpers and the server's start and
// stop rules, without a peer but for one loopback client of a server whose service fails.
#include "ConnServer.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "NetUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

TEST(HttpRequest, Table) {
    struct Case {
        std::string text;
        bool complete;
        const char* error;
        size_t consumed; // npos: all of it; not checked after an error
        const char* method;
    };
    constexpr size_t all = std::string::npos;
    const std::string tail = "GET /next HTTP/1.1\r\n\r\n";
    // A head of exactly the bound, line breaks counted, and one byte over it.
    auto headOf = [](size_t size) {
        const std::string start = "GET / HTTP/1.1\r\nX: ", end = "\r\n\r\n";
        return start + std::string(size - start.size() - end.size(), 'v') + end;
    };
    const Case cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", true, "HPE_OK", all, "OPTIONS"},
        {"GET_PARAMETER rtsp://h/1 RTSP/1.0\r\nContent-Length: 8\r\n\r\nvolume\r\n", true, "HPE_OK", all,
         "GET_PARAMETER"},
        {"\r\nPOST /fp-setup HTTP/1.1\nContent-Length: 2\n\nab", true, "HPE_OK", all, "POST"},
        // Feeding stops at the end of the request: the next one stays with the caller.
        {"FLUSH / RTSP/1.0\r\n\r\n" + tail, true, "HPE_OK", 20, "FLUSH"},
        {"SETUP / RTSP/1.0\r\nCSeq: 2\r\n", false, "HPE_OK", all, ""},
        {"BREW /pot HTCPCP/1.0\r\n\r\n", false, "HPE_INVALID_METHOD", all, ""},
        {"get / HTTP/1.1\r\n\r\n", false, "HPE_INVALID_METHOD", all, ""},
        {"GET  HTTP/1.1\r\n\r\n", false, "HPE_INVALID_URL", all, ""},
        {"GET / SIP/2.0\r\n\r\n", false, "HPE_INVALID_VERSION", all, ""},
        {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", false, "HPE_INVALID_HEADER_TOKEN", all, ""},
        {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", false, "HPE_INVALID_HEADER_TOKEN", all, ""},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, "HPE_INVALID_CONTENT_LENGTH", all, ""},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", false, "HPE_INVALID_CONTENT_LENGTH", all,
         ""},
        {"POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", false, "HPE_BODY_OVERFLOW", all, ""},
        {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'v') + "\r\n\r\n", false, "HPE_HEADER_OVERFLOW", all,
         ""},
        {std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21), false, "HPE_INVALID_URL", all, ""},
        {headOf(HttpRequest::kMaxHeaderBytes), true, "HPE_OK", all, "GET"},
        {headOf(HttpRequest::kMaxHeaderBytes + 1), false, "HPE_HEADER_OVERFLOW", all, ""},
        {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), false, "HPE_INVALID_HEADER_TOKEN", all, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        // Whole, and one byte at a time: the same outcome.
        for (bool bytewise : {false, true}) {
            auto r = HttpRequestCreate();
            size_t used = 0;
            if (bytewise) {
                for (size_t i = 0; i < c.text.size(); ++i)
                    used += HttpRequestFeed(r.get(), c.text.data() + i, 1);
            } else {
                used = HttpRequestFeed(r.get(), c.text.data(), c.text.size());
            }
            EXPECT_EQ(HttpRequestIsComplete(r.get()), c.complete);
            EXPECT_STREQ(HttpRequestErrorName(r.get()), c.error);
            // After an error the rest is dropped by the caller: how much was consumed is moot.
            if (!r->HasError()) {
                EXPECT_EQ(used, c.consumed == all ? c.text.size() : c.consumed);
            }
            if (c.complete) {
                EXPECT_STREQ(HttpRequestMethod(r.get()), c.method);
            }
        }
    }
}

TEST(HttpRequest, HeadersAndBody) {
    auto r = HttpRequestCreate();
    const std::string text =
        "POST /pair-verify HTTP/1.1\r\nX-Apple-HKP: 3\r\ncontent-type: application/octet-stream"
        "\r\nX-Apple-HKP: 4\r\nContent-Length: 4\r\n\r\n" +
        std::string("\x01\x00$\xff", 4);
    ASSERT_EQ(HttpRequestFeed(r.get(), text.data(), text.size()), text.size());
    ASSERT_TRUE(HttpRequestIsComplete(r.get()));
    EXPECT_STREQ(HttpRequestUrl(r.get()), "/pair-verify");
    EXPECT_STREQ(HttpRequestHeader(r.get(), "X-Apple-HKP"), "3");
    EXPECT_EQ(HttpRequestHeader(r.get(), "Content-Type"), nullptr);
    EXPECT_STREQ(HttpRequestHeaderNoCase(r.get(), "Content-Type"), "application/octet-stream");
    EXPECT_EQ(r->Headers().size(), 4u);
    int length = 0;
    const char* body = HttpRequestBody(r.get(), &length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::string(body, 4), std::string("\x01\x00$\xff", 4));
    auto empty = HttpRequestCreate();
    EXPECT_EQ(HttpRequestBody(empty.get(), &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(HttpResponse, Building) {
    auto r = HttpResponseCreate("RTSP/1.0", 200, "OK");
    HttpResponseAddHeader(r.get(), "CSeq", "7");
    HttpResponseFinish(r.get(), "abc", 3);
    int length = 0;
    EXPECT_EQ(std::string(HttpResponseData(r.get(), &length)),
              "RTSP/1.0 200 OK\r\nCSeq: 7\r\nContent-Length: 3\r\n\r\nabc");
    auto empty = HttpResponseCreate("HTTP/1.1", 101, "Switching Protocols");
    HttpResponseFinish(empty.get(), nullptr, 0);
    const char* data = HttpResponseData(empty.get(), &length);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "HTTP/1.1 101 Switching Protocols\r\n\r\n");
    EXPECT_FALSE(HttpResponseWantsDisconnect(empty.get()));
    HttpResponseSetDisconnect(empty.get(), 1);
    EXPECT_TRUE(HttpResponseWantsDisconnect(empty.get()));
}

TEST(NetUtil, AddressesAndSockets) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:192.0.2.1", &v6.sin6_addr), 1);
    int length = 0;
    const uint8_t* bytes = NetAddressBytes(reinterpret_cast<sockaddr*>(&v6), &length);
    ASSERT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(bytes, "\xc0\x00\x02\x01", 4), 0);
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr), 1);
    NetAddressBytes(reinterpret_cast<sockaddr*>(&v6), &length);
    EXPECT_EQ(length, 16);
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_EQ(NetAddressBytes(&other, &length), nullptr);
    EXPECT_EQ(length, 0);

    sockaddr_storage out{};
    EXPECT_EQ(NetParseAddress(AF_INET, "10.1.2.3", &out, sizeof out), static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(reinterpret_cast<sockaddr_in*>(&out)->sin_addr.s_addr, htonl(0x0A010203));
    EXPECT_EQ(NetParseAddress(AF_INET6, "::1", &out, sizeof out), static_cast<int>(sizeof(sockaddr_in6)));
    EXPECT_EQ(NetParseAddress(AF_INET, "not.an.address", &out, sizeof out), -1);
    EXPECT_EQ(NetParseAddress(AF_INET, "10.1.2.3", &out, 4), -1);
    EXPECT_EQ(NetParseAddress(AF_UNIX, "10.1.2.3", &out, sizeof out), -1);

    for (int udp : {0, 1}) {
        uint16_t port = 0;
        const int fd = NetOpenSocket(&port, 0, udp);
        ASSERT_GE(fd, 0);
        EXPECT_NE(port, 0);
        // The port is taken: a second UDP socket cannot bind it (TCP ones may, before listen).
        uint16_t same = port;
        const int second = NetOpenSocket(&same, 0, udp);
        if (udp) {
            EXPECT_EQ(second, -1);
        }
        if (second >= 0) ::close(second);
        ::close(fd);
    }
}

TEST(ConnServer, StartAndStopRules) {
    ConnServerCallbacks callbacks;
    auto server = std::make_unique<ConnServer>(nullptr, callbacks, 10, ConnMode::Text);
    server->Stop(); // never started: returns at once
    EXPECT_FALSE(server->IsRunning());
    uint16_t port = 0;
    ASSERT_EQ(server->Start(&port), ServerStart::Started);
    EXPECT_NE(port, 0);
    EXPECT_TRUE(server->IsRunning());
    uint16_t again = 0;
    EXPECT_EQ(server->Start(&again), ServerStart::AlreadyRunning);
    // A second server on the same port cannot listen there.
    auto rival = std::make_unique<ConnServer>(nullptr, callbacks, 10, ConnMode::Text);
    uint16_t taken = port;
    const ServerStart rivalStart = rival->Start(&taken);
    EXPECT_TRUE(rivalStart == ServerStart::NoListener || rivalStart == ServerStart::ListenFailed);
    server->Stop();
    EXPECT_FALSE(server->IsRunning());
    // Started again after a stop, on the same port.
    EXPECT_EQ(server->Start(&port), ServerStart::Started);
    server->DropAll();
    server.reset(); // the destructor stops it
}

TEST(ConnServer, AServiceThatThrowsEndsTheServerWithItsSocketsClosed) {
    // The server's thread ends; its client is not left waiting on a socket nobody serves, and
    // a later sender is refused at once instead of waiting in the backlog.
    struct TThrowing : ConnRecord {
        TThrowing() : ConnRecord(ConnKind::Raop) {}
        void Serve(HttpRequest&, std::unique_ptr<HttpResponse>&) override {
            throw std::runtime_error("served badly");
        }
    };
    ConnServerCallbacks callbacks;
    callbacks.onConnOpen = [](std::span<const uint8_t>,
                              std::span<const uint8_t>) -> std::unique_ptr<ConnRecord> {
        return std::make_unique<TThrowing>();
    };
    ConnServer server(nullptr, callbacks, 10, ConnMode::Text);
    uint16_t port = 0;
    ASSERT_EQ(server.Start(&port), ServerStart::Started);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    const auto connect = [&to] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval wait{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return fd;
        ::close(fd);
        return -1;
    };
    const int client = connect();
    ASSERT_GE(client, 0);
    const std::string request = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char byte;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
    ::close(client);
    // The listener closes just after the connection: a connect may still get into its backlog
    // until then; once it has closed none does.
    int later = connect();
    for (int attempt = 0; attempt < 3000 && later >= 0; ++attempt) {
        ::close(later);
        ::usleep(10000);
        later = connect();
    }
    EXPECT_LT(later, 0);
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
}
