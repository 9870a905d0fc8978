// The internet calls against a server on 127.0.0.1: bodies in every framing, status codes,
// redirects, refused connections, a close from another thread during a read, the canonical form.
#include "plat/inet.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "plat/textconv.h"
#include "tests/support/loopback_http.h"

namespace {

// The i / 251 term breaks the 256-byte period, so reads put together in the wrong order are
// noticed: byte 4096 is 16, where i * 7 alone would give 0 like byte 0.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// Every test gets its own server and a root handle with a 5 second connect timeout. TearDown
// closes the root and then balances the handle counters, so a request handle that a test forgets
// makes that test fail.
class PlatInet : public testing::Test {
  protected:
    void SetUp() override {
        // Only the loopback server is ever asked; no proxy stands between.
        setenv("no_proxy", "*", 1);
        // Reset before the root is opened, so that the root's own open and close are both counted.
        plat::InetResetCounters();
        root =
            InternetOpenW(u"DVN_5.03_Windows", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        ASSERT_NE(root, nullptr);
        uint32_t ms = 5000;
        ASSERT_TRUE(InternetSetOptionW(root, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms));
    }
    void TearDown() override {
        // The root has to be closed before the counters are read, or it would itself appear as a
        // handle left open.
        EXPECT_TRUE(InternetCloseHandle(root));
        plat::InetCounters c = plat::InetGetCounters();
        EXPECT_EQ(c.opened, c.closed) << "a handle was left open";
        EXPECT_EQ(c.closeRefused, refusedExpected);
    }

    // Reads the whole body in reads of 4096 bytes; false when a read failed.
    static bool ReadAll(HINTERNET h, std::string* body) {
        char buf[4096];
        for (;;) {
            uint32_t n = 0;
            if (!InternetReadFile(h, buf, sizeof buf, &n)) return false;
            if (n == 0) return true;
            body->append(buf, n);
        }
    }
    // Gives a numeric header value, or -1 when the query fails. The wider signed result keeps -1
    // apart from every 32-bit value.
    static int64_t Query(HINTERNET h, uint32_t level) {
        uint32_t value = 0;
        uint32_t size = sizeof value;
        if (!HttpQueryInfoW(h, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return -1;
        return value;
    }

    LoopbackHttp server;
    HINTERNET root = nullptr;
    // Closes that TearDown expects to be refused; a test that closes a dead handle on purpose
    // raises it.
    int64_t refusedExpected = 0;
};

TEST_F(PlatInet, BodiesArriveWholeInEveryFraming) {
    const LoopbackRoute::Framing framings[] = {LoopbackRoute::kLength, LoopbackRoute::kChunked,
                                               LoopbackRoute::kClose};
    // Size 0 checks that an empty body is a normal end and not an error; 100000 bytes need at
    // least 25 reads of 4096.
    for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(100000)}) {
        for (LoopbackRoute::Framing f : framings) {
            std::string path = "/b" + std::to_string(size) + "_" + std::to_string(int(f));
            server.Route(path, LoopbackRoute::Body(200, Pattern(size), f));
            std::u16string url = server.Url(std::u16string(path.begin(), path.end()));
            HINTERNET h = InternetOpenUrlW(root, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
            ASSERT_NE(h, nullptr) << path << " error " << GetLastError();
            EXPECT_EQ(Query(h, HTTP_QUERY_STATUS_CODE), 200) << path;
            // Only the length framing announces a size; for the chunked and close-delimited bodies
            // the query has to fail, which Query turns into -1.
            EXPECT_EQ(Query(h, HTTP_QUERY_CONTENT_LENGTH),
                      f == LoopbackRoute::kLength ? int64_t(size) : -1)
                << path;
            std::string body;
            EXPECT_TRUE(ReadAll(h, &body)) << path;
            EXPECT_EQ(body.size(), size) << path;
            EXPECT_TRUE(body == Pattern(size)) << path;
            EXPECT_TRUE(InternetCloseHandle(h));
        }
    }
    EXPECT_EQ(server.Requests().front().agent, "DVN_5.03_Windows");
}

// An error status does not make the open fail: the handle is valid, and both the status and the
// error page can be read from it.
TEST_F(PlatInet, ErrorStatusesAreReadable) {
    server.Route("/e500", LoopbackRoute::Body(500, "broken"));
    const struct {
        const char16_t* path;
        int64_t status;
        const char* body;
    } cases[] = {{u"/missing", 404, "not here"}, {u"/e500", 500, "broken"}};
    for (const auto& c : cases) {
        HINTERNET h = InternetOpenUrlW(root, server.Url(c.path).c_str(), nullptr, 0, 0, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Query(h, HTTP_QUERY_STATUS_CODE), c.status);
        std::string body;
        EXPECT_TRUE(ReadAll(h, &body));
        EXPECT_EQ(body, c.body);
        char16_t text[8];
        // Sizes are in bytes here, not characters. "404" with its terminator takes four 2-byte
        // characters, so 4 bytes are too few and the call reports 8.
        uint32_t bytes = 4;
        EXPECT_FALSE(HttpQueryInfoW(h, HTTP_QUERY_STATUS_CODE, text, &bytes, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(bytes, 8u);
        // The failed call changed the size, so it is set again, now to the whole 16-byte buffer.
        bytes = sizeof text;
        ASSERT_TRUE(HttpQueryInfoW(h, HTTP_QUERY_STATUS_CODE, text, &bytes, nullptr));
        EXPECT_EQ(std::u16string(text), c.status == 404 ? u"404" : u"500");
        EXPECT_TRUE(InternetCloseHandle(h));
    }
}

// A redirect within http is followed without the caller noticing. One to ftp is refused by its
// scheme, and one that leads back to itself ends with an error instead of going round forever;
// both give no handle.
TEST_F(PlatInet, RedirectsAreFollowedToHttpOnly) {
    server.Route("/target", LoopbackRoute::Body(200, "arrived"));
    server.Route("/hop", LoopbackRoute::Redirect(302, "/target"));
    server.Route("/away", LoopbackRoute::Redirect(301, "ftp://127.0.0.1/x"));
    server.Route("/loop", LoopbackRoute::Redirect(307, "/loop"));
    HINTERNET h = InternetOpenUrlW(root, server.Url(u"/hop").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Query(h, HTTP_QUERY_STATUS_CODE), 200);
    std::string body;
    EXPECT_TRUE(ReadAll(h, &body));
    EXPECT_EQ(body, "arrived");
    EXPECT_TRUE(InternetCloseHandle(h));
    const struct {
        const char16_t* path;
        uint32_t error;
    } refused[] = {{u"/away", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
                   {u"/loop", ERROR_HTTP_REDIRECT_FAILED}};
    for (const auto& c : refused) {
        EXPECT_EQ(InternetOpenUrlW(root, server.Url(c.path).c_str(), nullptr, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(PlatInet, AddressesThatCannotBeOpened) {
    // A port that was just free: nothing listens there.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is 0, so the system picks a free one and getsockname reads back which. The
    // socket never listens, and closing it leaves a port where a connection is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    close(fd);
    std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.dvn";
    const struct {
        std::u16string url;
        uint32_t error;
    } cases[] = {
        {std::u16string(closed.begin(), closed.end()), ERROR_INTERNET_CANNOT_CONNECT},
        {u"ftp://127.0.0.1/a.dvn", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"file:///etc/hostname", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {u"nije adresa", ERROR_INTERNET_INVALID_URL},
        {u"", ERROR_INTERNET_INVALID_URL},
        {u"http://[127.0.0.1/", ERROR_INTERNET_INVALID_URL},
    };
    for (const auto& c : cases) {
        // Clears the previous case's error, so a call that fails without setting one cannot pass
        // on the old value.
        SetLastError(0);
        EXPECT_EQ(InternetOpenUrlW(root, c.url.c_str(), nullptr, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << std::string(c.url.begin(), c.url.end());
    }
    // A null root is refused for its handle, although the address itself is well formed.
    EXPECT_EQ(InternetOpenUrlW(nullptr, u"http://127.0.0.1/", nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The body would take 20 s at 20 ms a byte, and the close comes after 150 ms, when only a few
// bytes have arrived. The reader must therefore end with a failure and an incomplete body.
TEST_F(PlatInet, ACloseFromAnotherThreadEndsAWaitingRead) {
    server.Route("/drip",
                 LoopbackRoute::Body(200, std::string(1000, 'd'), LoopbackRoute::kLength, 20));
    HINTERNET h = InternetOpenUrlW(root, server.Url(u"/drip").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    std::thread closer([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(InternetCloseHandle(h));
    });
    std::string body;
    EXPECT_FALSE(ReadAll(h, &body));
    // The close ends a read that waits (cancelled); one that lands between two reads makes the
    // next read find the handle gone. Which of the two the reader meets is a matter of timing.
    const uint32_t error = GetLastError();
    EXPECT_TRUE(error == ERROR_INTERNET_OPERATION_CANCELLED || error == ERROR_INVALID_HANDLE)
        << error;
    EXPECT_LT(body.size(), 1000u);
    // The first close must be complete before the second one below is tried, or the two could
    // change places.
    closer.join();
    // The handle is gone: a second close is refused and counted.
    EXPECT_FALSE(InternetCloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Tells TearDown that the one refused close was intended.
    refusedExpected = 1;
}

// The test never closes h itself; TearDown's balance of opened and closed handles shows that
// closing the root closed it too.
TEST_F(PlatInet, ClosingTheRootClosesItsRequests) {
    server.Route("/drip",
                 LoopbackRoute::Body(200, std::string(1000, 'd'), LoopbackRoute::kLength, 20));
    // A separate root is used because the fixture's own must stay open until TearDown closes it.
    HINTERNET other = InternetOpenW(u"x", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET h = InternetOpenUrlW(other, server.Url(u"/drip").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    std::thread closer([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(InternetCloseHandle(other));
    });
    std::string body;
    EXPECT_FALSE(ReadAll(h, &body));
    // Cancelled while a read waits, or the handle already gone at the next read (timing).
    const uint32_t error = GetLastError();
    EXPECT_TRUE(error == ERROR_INTERNET_OPERATION_CANCELLED || error == ERROR_INVALID_HANDLE)
        << error;
    EXPECT_LT(body.size(), 1000u);
    closer.join();
    // A closed root starts no new requests either.
    EXPECT_EQ(InternetOpenUrlW(other, server.Url(u"/drip").c_str(), nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Spaces, control characters and the UTF-8 bytes of other letters are escaped, with a surrogate
// pair becoming one four-byte sequence. Percent signs already there stay, even before invalid
// digits as in %zz; the query keeps its angle brackets, and the fragment is dropped.
TEST_F(PlatInet, AddressesTakeTheirCanonicalForm) {
    const struct {
        const char16_t* url;
        const char16_t* canonical;
    } cases[] = {
        {u"http://h/a b.dvn", u"http://h/a%20b.dvn"},
        {u"http://h/\u010Dvor\u0161\u0107e", u"http://h/%C4%8Dvor%C5%A1%C4%87e"},
        {u"http://h/a%41%zz", u"http://h/a%41%zz"},
        {u"http://h/p?q=1&r=<x>#dio", u"http://h/p?q=1&r=<x>"},
        {u"http://h/\t\x7F", u"http://h/%09%7F"},
        {u"http://h/\U0001F600", u"http://h/%F0%9F%98%80"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        char16_t buf[64];
        // The length counts characters: the buffer's capacity on the way in, the text without its
        // terminator on the way out.
        uint32_t length = 64;
        ASSERT_TRUE(InternetCanonicalizeUrlW(c.url, buf, &length, 0x12001000));
        EXPECT_EQ(std::u16string(buf), c.canonical);
        EXPECT_EQ(length, std::u16string(c.canonical).size());
    }
    // Too small: the size needed, terminator included; the retry with it succeeds.
    char16_t small[4];
    uint32_t length = 4;
    EXPECT_FALSE(InternetCanonicalizeUrlW(u"http://h/a b", small, &length, 0x12001000));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 15u);
    std::u16string fits(length, u'?');
    EXPECT_TRUE(InternetCanonicalizeUrlW(u"http://h/a b", fits.data(), &length, 0x12001000));
    EXPECT_EQ(length, 14u);
}

}  // namespace
