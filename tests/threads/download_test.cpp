// URL downloads end to end against a server on 127.0.0.1: bodies as memory streams, server
// answers as result codes, the size cap, cancelling during and after a download, and failures
// at the start.
#include "docfile/download.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/shellsvc.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/loopback_http.h"
#include "tests/support/thread_fake.h"

namespace {

// The i / 509 term keeps the pattern from repeating every 256 bytes, so a block that is lost,
// doubled or out of order shows up. Byte 4096 is 8, while i * 13 alone would give 0, the same as
// byte 0.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 13 + i / 509) & 0xFF);
    return s;
}

// BusyStep's script: keep going until a call number, optionally after a pause.
std::atomic<int> stepsToGo{-1};  // -1: never cancel
std::atomic<int> stepPauseMs{0};
std::atomic<int> steps{0};
// Returning 0 cancels the download. With stepsToGo at 3 the first three calls return 1 and the
// fourth returns 0; that call also leaves the counter at -1, so later calls would return 1 again.
int scriptedStep(BusyRecord*, int) {
    ++steps;
    if (stepPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stepPauseMs));
    if (stepsToGo < 0) return 1;
    return stepsToGo-- > 0 ? 1 : 0;
}

// Downloads run against the loopback server with the shell's BusyStep replaced by scriptedStep, so
// a test decides at which poll the user cancels. Each test ends with a check that every internet
// handle opened was closed exactly once.
class UrlDownload : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        setenv("no_proxy", "*", 1);
        plat::InetResetCounters();
        // The script variables are globals and outlive a test, so each test starts from no
        // cancelling, no pause and a zero count.
        stepsToGo = -1;
        stepPauseMs = 0;
        steps = 0;
        shell.record().BusyStep = scriptedStep;
    }
    void TearDown() override {
        // A test may have lowered this global cap; the next one must not inherit it.
        DownloadCap = kDownloadCapDefault;
        plat::InetCounters c = plat::InetGetCounters();
        EXPECT_EQ(c.opened, c.closed) << "a handle was left open";
        EXPECT_EQ(c.closeRefused, 0) << "a handle was closed twice";
        StreamTest::TearDown();
    }
    // The stream's bytes, and the stream released.
    static std::string Take(StreamHandle h) {
        // The closed stream hands its block to the caller, so the bytes are copied out before
        // KernelFree releases it.
        uint32_t length = 0;
        void* block = StreamCloseMemory(h, &length);
        std::string out(static_cast<char*>(block), length);
        KernelFree(block);
        return out;
    }
    std::u16string Url(const char* path) {
        std::string p(path);
        return server.Url(std::u16string(p.begin(), p.end()));
    }

    ShellServicesGuard shell{*ShellServicesDefault()};
    LoopbackHttp server;
};

TEST_F(UrlDownload, BodiesArriveAsMemoryStreams) {
    // 4095, 4096 and 4097 lie on both sides of a 4096-byte boundary, 1 is the smallest body that
    // succeeds, and 100000 spans many such blocks.
    for (size_t size : {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(100000)}) {
        for (auto f : {LoopbackRoute::kLength, LoopbackRoute::kChunked, LoopbackRoute::kClose}) {
            std::string path = "/d" + std::to_string(size) + "_" + std::to_string(int(f));
            server.Route(path, LoopbackRoute::Body(200, Pattern(size), f));
            // The handle starts at -1, a value that is neither success nor the 0 of a failure, so
            // a call that leaves it untouched is noticed.
            StreamHandle h = -1;
            ASSERT_EQ(LinkDownload(Url(path.c_str()).c_str(), &h), 0) << path;
            ASSERT_NE(h, 0);
            EXPECT_TRUE(Take(h) == Pattern(size)) << path;
        }
    }
    EXPECT_EQ(server.Requests().front().agent, "DVN_5.03_Windows");
}

// Codes are the program's own, not HTTP statuses: a 404 answer gives 408, while 403 and 500 give
// 404. An empty body counts as a failure even with status 200, and every failure sets the handle
// to 0.
TEST_F(UrlDownload, ServerAnswersBecomeResultCodes) {
    server.Route("/e500", LoopbackRoute::Body(500, "broken"));
    server.Route("/e403", LoopbackRoute::Body(403, "no"));
    server.Route("/empty", LoopbackRoute::Body(200, ""));
    server.Route("/emptychunks", LoopbackRoute::Body(200, "", LoopbackRoute::kChunked));
    // Nothing is routed at /gone, so the 408 also shows that the redirect was followed and the
    // final status decided.
    server.Route("/moved", LoopbackRoute::Redirect(302, "/gone"));
    const struct {
        const char* path;
        int code;
    } cases[] = {
        {"/missing", 408}, {"/moved", 408}, {"/e500", 404},
        {"/e403", 404},    {"/empty", 404}, {"/emptychunks", 404},
    };
    for (const auto& c : cases) {
        StreamHandle h = -1;
        EXPECT_EQ(LinkDownload(Url(c.path).c_str(), &h), c.code) << c.path;
        EXPECT_EQ(h, 0) << c.path;
    }
    StreamHandle h = -1;
    EXPECT_EQ(LinkDownload(u"ftp://127.0.0.1/a.dvn", &h), 404);
    EXPECT_EQ(h, 0);
}

TEST_F(UrlDownload, AddressesAreCanonicalizedBeforeOpening) {
    // The route is registered under the escaped path only, so the download succeeds just when the
    // space and the letter U+017E (C5 BE in UTF-8) are escaped and the fragment is dropped before
    // the request is sent.
    server.Route("/moj%20crte%C5%BE.dvn", LoopbackRoute::Body(200, "ok"));
    StreamHandle h = 0;
    std::u16string url = server.Url(u"/moj crte\u017E.dvn#dio");
    ASSERT_EQ(LinkDownload(url.c_str(), &h), 0);
    EXPECT_EQ(Take(h), "ok");
    EXPECT_EQ(server.Requests().back().path, "/moj%20crte%C5%BE.dvn");
}

// The cap is inclusive: 10000 bytes fit and 10001 fail with 100. Chunked and close-delimited
// bodies announce no length, so for them the limit has to hold while the bytes arrive.
TEST_F(UrlDownload, BodiesBeyondTheCapFailWithOutOfMemory) {
    DownloadCap = 10000;
    server.Route("/fits", LoopbackRoute::Body(200, Pattern(10000)));
    server.Route("/long", LoopbackRoute::Body(200, Pattern(10001)));
    server.Route("/longchunks", LoopbackRoute::Body(200, Pattern(30000), LoopbackRoute::kChunked));
    server.Route("/longclose", LoopbackRoute::Body(200, Pattern(10001), LoopbackRoute::kClose));
    const struct {
        const char* path;
        int code;
    } cases[] = {{"/fits", 0}, {"/long", 100}, {"/longchunks", 100}, {"/longclose", 100}};
    for (const auto& c : cases) {
        StreamHandle h = 0;
        EXPECT_EQ(LinkDownload(Url(c.path).c_str(), &h), c.code) << c.path;
        if (h) {
            EXPECT_EQ(Take(h).size(), 10000u);
        }
    }
}

TEST_F(UrlDownload, CancellingWhileTheServerDripsGives105) {
    server.Route("/drip",
                 LoopbackRoute::Body(200, std::string(2000, 'd'), LoopbackRoute::kLength, 10));
    stepsToGo = 3;  // about 300 ms into the body
    StreamHandle h = -1;
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(LinkDownload(Url("/drip").c_str(), &h), 105);
    EXPECT_EQ(h, 0);
    // Cancelling does not wait for the body (20 s of dripping).
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

TEST_F(UrlDownload, CancellingRightAfterCompletionGives105) {
    server.Route("/quick", LoopbackRoute::Body(200, "brzo"));
    // The very first poll cancels, and its pause gives the thread time to finish. The cancel still
    // wins over the completed result, and the single request seen by the server proves that the
    // download did run.
    stepsToGo = 0;
    stepPauseMs = 500;  // the thread has finished before the first poll
    StreamHandle h = -1;
    EXPECT_EQ(LinkDownload(Url("/quick").c_str(), &h), 105);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(UrlDownload, FailuresAtTheStartGive100) {
    {
        ThreadCallsFake threads;
        threads.FailThreadsFrom(0);
        StreamHandle h = -1;
        EXPECT_EQ(LinkDownload(Url("/a.dvn").c_str(), &h), 100);
        EXPECT_EQ(h, 0);
    }
    // Allocation fails from a later point in each round. A start that fails must report 100, one
    // that succeeds is cancelled, and both ways must leave no live block.
    for (long k = 0; k < 3; ++k) {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailFrom(k);
        int code = 0;
        DownloadRequest* req = InetStartDownload(Url("/a.dvn").c_str(), 1, 5000, &code);
        if (req) {
            InetCancel(req);
        } else {
            EXPECT_EQ(code, 100) << k;
        }
        EXPECT_EQ(fake.liveBlocks(), 0u) << k;
    }
    // BusyStep was never called, so neither the failed thread start nor the direct starts reached
    // the polling.
    EXPECT_EQ(steps, 0) << "no download began";
}

// Uses the request calls directly, without LinkDownload's polling. InetTakeResult returns 0 while
// the download runs; once it succeeds the request is not touched again, and the buffer belongs to
// the caller.
TEST_F(UrlDownload, RequestsEndedOnTheirOwnAreTakenOnce) {
    server.Route("/a.dvn", LoopbackRoute::Body(200, "abc"));
    int code = -1;
    DownloadRequest* req = InetStartDownload(Url("/a.dvn").c_str(), 0, 5000, &code);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(code, 0);
    BgTaskResult r{};
    while (!InetTakeResult(req, &r)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(r.status, 200);
    // The length is asserted first because the string below reads exactly three bytes from the
    // buffer.
    ASSERT_EQ(r.received, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.buffer), 3), "abc");
    RtFree(r.buffer);
}

TEST_F(UrlDownload, InternetErrorsMapToResultCodes) {
    const struct {
        uint32_t error;
        int code;
    } cases[] = {{12002, 409}, {12007, 407}, {12023, 406}, {12029, 404},
                 {12017, 404}, {12005, 404}, {0, 404}};
    // Three errors have codes of their own; the rest of the table, 0 included, shares 404.
    for (const auto& c : cases) EXPECT_EQ(InetErrorToCode(c.error), c.code) << c.error;
}

}  // namespace
