// The loopback HTTP server of the download tests; see loopback_http.h.
#include "tests/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

LoopbackHttp::LoopbackHttp(std::chrono::seconds lifetime) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 16) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("loopback server");
        // Port() stays 0 and no thread is started; the destructor copes with both.
        return;
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ =
        std::thread(&LoopbackHttp::acceptLoop, this, std::chrono::steady_clock::now() + lifetime);
}

// The order matters: the acceptor is joined first, so no worker can be added after the list is
// taken.
LoopbackHttp::~LoopbackHttp() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock but joined outside it, because serve locks the same mutex and
        // joining while holding it would deadlock.
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    if (listenFd_ >= 0) close(listenFd_);
}

void LoopbackHttp::Route(const std::string& path, const LoopbackRoute& route) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier route for the path; requests looked up afterwards get the new answer.
    routes_[path] = route;
}

std::u16string LoopbackHttp::Url(const std::u16string& path) const {
    std::string prefix = "http://127.0.0.1:" + std::to_string(port_);
    // Widening char by char is enough because the prefix is plain ASCII.
    return std::u16string(prefix.begin(), prefix.end()) + path;
}

std::vector<LoopbackRequest> LoopbackHttp::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttp::acceptLoop(std::chrono::steady_clock::time_point until) {
    while (!stop_ && std::chrono::steady_clock::now() < until) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms wait bounds how long a stop or the end of the lifetime goes unnoticed.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back(&LoopbackHttp::serve, this, fd);
    }
    // When the lifetime runs out, this also makes the workers still serving give up.
    stop_ = true;
}

// Sends in as many parts as the socket accepts; false when the send fails or the server is
// stopping.
bool LoopbackHttp::sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        if (stop_) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// Finds a header without regard to case, so name must be given in lower case. The leading line
// break in the key keeps it from matching inside another header's value, and the result is cut
// from the original head to keep its case. A missing header gives an empty string.
static std::string header(const std::string& head, const char* name) {
    std::string lower = head;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string key = std::string("\r\n") + name + ":";
    size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    size_t from = at + key.size();
    while (from < head.size() && head[from] == ' ') ++from;
    return head.substr(from, head.find("\r\n", from) - from);
}

void LoopbackHttp::serve(int fd) {
    std::string head;
    char chunk[2048];
    // Reads until the blank line that ends the head, with a size limit so endless input cannot
    // hold the thread.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 && !stop_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        head.append(chunk, size_t(n));
    }
    size_t sp1 = head.find(' ');
    // The path lies between the first two spaces: "GET /a?x=1 HTTP/1.1" gives "/a?x=1". A missing
    // first space carries npos through to the check below.
    size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) {
        close(fd);
        return;
    }
    LoopbackRequest req{head.substr(sp1 + 1, sp2 - sp1 - 1), header(head, "user-agent")};
    LoopbackRoute route;
    // The answer when no route matches.
    route.status = 404;
    route.body = "not here";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before anything is sent, so a client that has its answer will find its request
        // in Requests().
        requests_.push_back(req);
        auto it = routes_.find(req.path);
        // A path with a query answers as the path alone when no route names the query.
        if (it == routes_.end()) it = routes_.find(req.path.substr(0, req.path.find('?')));
        // Copied, so the slow sending below runs without the lock.
        if (it != routes_.end()) route = it->second;
    }
    // A HEAD request gets the head alone.
    const bool headOnly = head.rfind("HEAD ", 0) == 0;
    std::string out = "HTTP/1.1 " + std::to_string(route.status) + " Scripted\r\n";
    if (!route.location.empty()) out += "Location: " + route.location + "\r\n";
    if (!route.type.empty()) out += "Content-Type: " + route.type + "\r\n";
    if (route.framing == LoopbackRoute::kLength)
        out += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    if (route.framing == LoopbackRoute::kChunked) out += "Transfer-Encoding: chunked\r\n";
    // With kClose neither framing header was written, and the end of the connection marks the end
    // of the body.
    out += "Connection: close\r\n\r\n";
    bool ok = sendAll(fd, out);
    if (headOnly) {
        // Nothing follows the head.
    } else if (route.dripMs > 0) {
        for (size_t i = 0; ok && i < route.body.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(route.dripMs));
            std::string piece = route.body.substr(i, 1);
            // Each byte becomes a chunk of its own: "A" goes out as "1", "A", each followed by a
            // line break.
            if (route.framing == LoopbackRoute::kChunked) piece = "1\r\n" + piece + "\r\n";
            ok = sendAll(fd, piece);
        }
        if (ok && route.framing == LoopbackRoute::kChunked) ok = sendAll(fd, "0\r\n\r\n");
    } else if (route.framing == LoopbackRoute::kChunked) {
        // A 2500-byte body goes as chunks of 1000, 1000 and 500, with the sizes in hex: 3e8, 3e8,
        // 1f4.
        for (size_t i = 0; ok && i < route.body.size(); i += 1000) {
            std::string piece = route.body.substr(i, 1000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            ok = sendAll(fd, size + piece + "\r\n");
        }
        // The zero-size chunk ends the body; for an empty body it is all that is sent.
        if (ok) ok = sendAll(fd, "0\r\n\r\n");
    } else {
        ok = ok && sendAll(fd, route.body);
    }
    if (!ok) ++abandoned_;
    // Closes only the sending side, so the client sees the end of the data while this side can
    // still read.
    shutdown(fd, SHUT_WR);
    // Let the client read to the end before the socket goes.
    for (int i = 0; i < 20 && !stop_; ++i) {
        // Waits for the client to close, at most 20 rounds of 50 ms. Closing with unread input
        // could reset the connection and cost the client the tail of the body.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && recv(fd, chunk, sizeof chunk, 0) <= 0) break;
    }
    close(fd);
}
