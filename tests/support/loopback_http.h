// A small HTTP/1.1 server on 127.0.0.1 for the download tests: scripted answers by path, bodies
// framed by a length, in chunks or by closing the connection, optionally dripped slowly. It serves
// each connection on a thread of its own, never looks up a name, and stops by itself after its
// lifetime (and at destruction), so no test can leave it running.
//
//   LoopbackHttp server;
//   server.Route("/a.dvn", LoopbackRoute::Body(200, "..."));
//   std::u16string url = server.Url(u"/a.dvn");
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LoopbackRoute {
    enum Framing { kLength, kChunked, kClose };
    int status = 200;
    std::string body;
    Framing framing = kLength;
    std::string location;  // a Location header when not empty
    std::string type;      // a Content-Type header when not empty
    int dripMs = 0;        // > 0: the body goes one byte per dripMs milliseconds

    static LoopbackRoute Body(int status, std::string body, Framing framing = kLength,
                              int dripMs = 0) {
        LoopbackRoute r;
        r.status = status;
        r.body = std::move(body);
        r.framing = framing;
        r.dripMs = dripMs;
        return r;
    }
    static LoopbackRoute Typed(std::string type, std::string body) {
        LoopbackRoute r = Body(200, std::move(body));
        r.type = std::move(type);
        return r;
    }
    static LoopbackRoute Redirect(int status, std::string location) {
        LoopbackRoute r;
        r.status = status;
        r.location = std::move(location);
        return r;
    }
};

struct LoopbackRequest {
    std::string path;
    std::string agent;  // the User-Agent header
};

class LoopbackHttp {
  public:
    explicit LoopbackHttp(std::chrono::seconds lifetime = std::chrono::seconds(60));
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    void Route(const std::string& path, const LoopbackRoute& route);
    int Port() const { return port_; }
    std::u16string Url(const std::u16string& path) const;
    std::vector<LoopbackRequest> Requests() const;
    // Connections whose body could not be sent to the end because the client went away.
    int Abandoned() const { return abandoned_; }

  private:
    void acceptLoop(std::chrono::steady_clock::time_point until);
    void serve(int fd);
    bool sendAll(int fd, const std::string& data);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> abandoned_{0};
    mutable std::mutex mutex_;
    std::map<std::string, LoopbackRoute> routes_;
    std::vector<LoopbackRequest> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};
