// Internet calls over libcurl; see inet.h. Every handle is a record in one table keyed by a number
// that is never reused, held by shared pointers: a call holds its record for its duration, so a
// close from another thread only takes the record out of the table, marks it closed and wakes the
// transfer's wait; the record goes with the last holder. A request's curl handles are used only by
// the thread inside a call on it.
#include "plat/inet.h"

#include <curl/curl.h>
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/textconv.h"

namespace {

// Declared ahead because Root keeps weak pointers to requests.
struct Request;

// The closed flag is atomic because a closing thread sets it while another thread may be inside a
// call on the same record.
struct Handle {
    bool isRoot = false;
    std::atomic<bool> closed{false};
    virtual ~Handle() = default;
};

// The agent is set before the handle is published and not changed afterwards, so it is read
// without the mutex. The time-out can change at any moment and takes the lock.
struct Root : Handle {
    std::string agent;
    long connectTimeoutMs = 60000;
    std::mutex mutex;  // guards children and the closing
    // Weak, so the root does not keep a request's curl handles alive after that request was closed
    // and its last call returned.
    std::vector<std::weak_ptr<Request>> children;
};

// The curl callbacks get a raw pointer to this record. That holds because the record owns the easy
// handle and cleans it up in its own destructor.
struct Request : Handle {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::string unread;  // body bytes not yet read, from offset start
    size_t start = 0;
    // Set when onBody refused a block. libcurl holds that block until InternetReadFile resumes the
    // transfer.
    bool paused = false;
    // The head of the response the caller will see is complete. Heads of interim responses and
    // followed redirects leave it false.
    bool headDone = false;
    bool sawLocation = false;
    // The transfer has ended, well or badly. result has meaning only from then on, and unread may
    // still hold bytes to hand out.
    bool done = false;
    CURLcode result = CURLE_OK;
    ~Request() override {
        // The easy handle must leave the multi handle before either is cleaned up.
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

std::mutex tableMutex;
std::unordered_map<uintptr_t, std::shared_ptr<Handle>> table;
// Starts at 1 so that no handle equals the null that stands for failure.
uintptr_t nextId = 1;
std::atomic<int64_t> opened{0}, closedCount{0}, refused{0};

void globalInit() {
    static std::once_flag once;
    // Runs once per process even when several threads open their first root together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HINTERNET insert(std::shared_ptr<Handle> h) {
    std::lock_guard<std::mutex> lock(tableMutex);
    uintptr_t id = nextId++;
    table.emplace(id, std::move(h));
    ++opened;
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<Handle> find(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    // The copied pointer keeps the record alive for the caller even if another thread takes the
    // handle out of the table right after the lock is released.
    return it == table.end() ? nullptr : it->second;
}

// Takes a handle out of the table; the record it held, or null when it was not there.
std::shared_ptr<Handle> take(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.end()) return nullptr;
    // Moved out before the erase, so the record's destructor, with its curl cleanup, cannot run
    // under the table lock. Of two threads closing the same handle only one gets the record, so it
    // is counted once.
    std::shared_ptr<Handle> h = std::move(it->second);
    table.erase(it);
    ++closedCount;
    return h;
}

// Marks a request closed and wakes a call waiting in its transfer.
void markClosed(Request* r) {
    // The flag goes first: a thread woken before it was set could find the request still open and
    // wait again. curl_multi_wakeup may be called from another thread, and a wake-up sent just
    // before the wait begins still ends that wait.
    r->closed = true;
    if (r->multi) curl_multi_wakeup(r->multi);
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8(const char16_t* s) {
    std::string out;
    if (!s) return out;
    for (; *s; ++s) {
        char32_t c = *s;
        // Looking at s[1] stays within the string, since at the last character it is the
        // terminator, which is no low surrogate. For example D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[1]) - 0xDC00);
            ++s;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Used both for a failed open and for a transfer that breaks off during reading. The request's
// easy handle must still exist, as a connect failure is told apart by the system error stored in
// it.
uint32_t mapCurl(Request* r, CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT: {
            long os = 0;
            curl_easy_getinfo(r->easy, CURLINFO_OS_ERRNO, &os);
            return os == ENETUNREACH || os == ENETDOWN ? ERROR_INTERNET_NO_NETWORK
                                                       : ERROR_INTERNET_CANNOT_CONNECT;
        }
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_TOO_MANY_REDIRECTS:
            return ERROR_HTTP_REDIRECT_FAILED;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return ERROR_INTERNET_CONNECTION_RESET;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// libcurl calls this from within drive, or from curl_easy_pause, on the thread that is inside a
// call on the request, so the buffer needs no lock.
size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* r = static_cast<Request*>(context);
    size_t n = size * count;
    if (r->closed) return 0;  // ends the transfer
    size_t pending = r->unread.size() - r->start;
    // An empty buffer accepts a block of whatever size, so one block above the limit cannot stall
    // the transfer. With 60000 bytes pending, a block of 16384 would make 76384, more than 65536,
    // so it is refused whole and libcurl delivers it again after the resume.
    if (pending > 0 && pending + n > plat::kInetBufferLimit) {
        r->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Bytes already read are dropped here, just before appending, rather than on each read, which
    // only moves start forward.
    if (r->start > 0) {
        r->unread.erase(0, r->start);
        r->start = 0;
    }
    r->unread.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* r = static_cast<Request*>(context);
    size_t n = size * count;
    std::string line(data, n);
    // A status line begins a new head, so a Location seen in an earlier response must not count
    // for this one.
    if (line.rfind("HTTP/", 0) == 0) {
        r->sawLocation = false;
    } else if (n >= 9 && strncasecmp(data, "location:", 9) == 0) {
        r->sawLocation = true;
    } else if (line == "\r\n" || line == "\n") {
        // The end of a head: the final one unless it is a redirect that will be followed.
        long status = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
        bool redirect = status >= 300 && status < 400 && r->sawLocation;
        // A 100 response is skipped by the lower bound. A 302 with Location keeps the open waiting
        // for the next head, while a 304 without Location counts as final.
        if (status >= 200 && !redirect) r->headDone = true;
    }
    return n;
}

// One step of the transfer: performs what is ready, then waits at most 100 ms.
void drive(Request* r) {
    int running = 0;
    curl_multi_perform(r->multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(r->multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
            r->done = true;
            r->result = msg->data.result;
        }
    }
    // The wait is skipped once the transfer has ended, since nothing more would arrive to end it
    // early. Callers loop and test done and closed again after each step.
    if (!r->done && !r->closed) curl_multi_poll(r->multi, nullptr, 0, 100, nullptr);
}

std::shared_ptr<Request> findRequest(HINTERNET handle) {
    std::shared_ptr<Handle> h = find(handle);
    if (!h || h->isRoot) return nullptr;
    // The cast relies on the table holding just two kinds of record, so whatever is not a root is
    // a Request.
    return std::static_pointer_cast<Request>(h);
}

int fail(uint32_t error) {
    SetLastError(error);
    return 0;
}

}  // namespace

HINTERNET InternetOpenW(const char16_t* agent, uint32_t accessType, const char16_t*,
                        const char16_t*, uint32_t) {
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    globalInit();
    auto root = std::make_shared<Root>();
    // Must be set before insert publishes the record, because it alone decides which type the
    // other calls cast to.
    root->isRoot = true;
    std::u16string a = agent ? std::u16string(agent) : std::u16string();
    // The cut counts UTF-16 units before conversion. If it splits a surrogate pair, the remaining
    // half becomes U+FFFD.
    if (a.size() > 255) a.resize(255);
    root->agent = utf8(a.c_str());
    return insert(root);
}

int InternetSetOptionW(HINTERNET handle, uint32_t option, const void* buffer, uint32_t length) {
    std::shared_ptr<Handle> h = find(handle);
    if (!h || !h->isRoot) return fail(ERROR_INVALID_HANDLE);
    if (option != INTERNET_OPTION_CONNECT_TIMEOUT || !buffer || length < 4)
        return fail(ERROR_INTERNET_INVALID_OPTION);
    uint32_t ms;
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(&ms, buffer, 4);
    auto* root = static_cast<Root*>(h.get());
    std::lock_guard<std::mutex> lock(root->mutex);
    // Affects requests opened later. Those already open copied the earlier value into their easy
    // handle.
    root->connectTimeoutMs = long(ms);
    return 1;
}

HINTERNET InternetOpenUrlW(HINTERNET rootHandle, const char16_t* url, const char16_t*, uint32_t,
                           uint32_t, uintptr_t) {
    std::shared_ptr<Handle> h = find(rootHandle);
    if (!h || !h->isRoot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto root = std::static_pointer_cast<Root>(h);
    std::string address = utf8(url);

    CURLU* parsed = curl_url();
    bool wellFormed = parsed && curl_url_set(parsed, CURLUPART_URL, address.c_str(),
                                             CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    char* scheme = nullptr;
    if (wellFormed) curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    std::string lower = scheme ? scheme : "";
    curl_free(scheme);
    curl_url_cleanup(parsed);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (!wellFormed) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    if (lower != "http" && lower != "https") {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return nullptr;
    }

    auto r = std::make_shared<Request>();
    r->easy = curl_easy_init();
    r->multi = curl_multi_init();
    if (!r->easy || !r->multi) {
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return nullptr;
    }
    long timeout;
    {
        std::lock_guard<std::mutex> lock(root->mutex);
        timeout = root->connectTimeoutMs;
    }
    CURL* e = r->easy;
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, root->agent.c_str());
    // Limits the connection phase only; no limit is set for the transfer as a whole.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets are limited separately from the first address, so a server cannot send the
    // request on to another protocol.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which would disturb a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r.get());
    curl_multi_add_handle(r->multi, e);

    // In the table before the root learns of it, so that a close of the root from now on
    // closes this request too.
    HINTERNET handle = insert(r);
    {
        std::lock_guard<std::mutex> lock(root->mutex);
        // InternetCloseHandle sets closed and collects the children under this same mutex. Either
        // it finds this request in the list or the flag is seen here, so no request outlives its
        // root unnoticed. Taking the handle here locks the table inside the root's mutex; the
        // reverse nesting would risk a deadlock.
        if (root->closed) {
            take(handle);
            SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
            return nullptr;
        }
        root->children.push_back(r);
    }
    while (!r->headDone && !r->done && !r->closed) drive(r.get());
    uint32_t error = 0;
    if (r->closed)
        error = ERROR_INTERNET_OPERATION_CANCELLED;
    else if (r->done && r->result != CURLE_OK)
        error = mapCurl(r.get(), r->result);
    if (error) {
        // Takes the number back out, which also counts it as closed. If a close of the root
        // already did so, this finds nothing and counts nothing.
        take(handle);
        SetLastError(error);
        return nullptr;
    }
    return handle;
}

int HttpQueryInfoW(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* length,
                   uint32_t*) {
    std::shared_ptr<Request> r = findRequest(request);
    if (!r) return fail(ERROR_INVALID_HANDLE);
    if (r->closed) return fail(ERROR_INTERNET_OPERATION_CANCELLED);
    int64_t value = -1;
    // The low 16 bits name the item and the high bits carry flags such as HTTP_QUERY_FLAG_NUMBER.
    uint32_t level = infoLevel & 0xFFFF;
    if (level == HTTP_QUERY_STATUS_CODE) {
        long status = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status > 0) value = status;
    } else if (level == HTTP_QUERY_CONTENT_LENGTH) {
        curl_off_t n = -1;
        curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n);
        if (n >= 0) value = int64_t(n);
    } else {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Tested before the buffer, so a missing length is reported as such even to a caller that
    // passes no buffer.
    if (value < 0) return fail(ERROR_HTTP_HEADER_NOT_FOUND);
    if (!buffer || !length) return fail(ERROR_INVALID_PARAMETER);
    if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
        if (*length < 4) {
            *length = 4;
            return fail(ERROR_INSUFFICIENT_BUFFER);
        }
        // A larger value is capped, not wrapped: a body of 5 GiB reports 0xFFFFFFFF.
        uint32_t v = value > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(value);
        std::memcpy(buffer, &v, 4);
        *length = 4;
        return 1;
    }
    std::string text = std::to_string(value);
    // Sizes are in bytes and the needed one includes the terminator. "200" needs (3 + 1) * 2 = 8,
    // but success reports 6, without the terminator.
    uint32_t bytes = uint32_t(text.size() + 1) * 2;
    if (*length < bytes) {
        *length = bytes;
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    auto* out = static_cast<char16_t*>(buffer);
    for (size_t i = 0; i <= text.size(); ++i) out[i] = char16_t(text.c_str()[i]);
    *length = bytes - 2;
    return 1;
}

int InternetReadFile(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read) {
    if (read) *read = 0;
    std::shared_ptr<Request> r = findRequest(request);
    if (!r) return fail(ERROR_INVALID_HANDLE);
    for (;;) {
        if (r->closed) return fail(ERROR_INTERNET_OPERATION_CANCELLED);
        size_t pending = r->unread.size() - r->start;
        // Buffered bytes come before the end or an error, so what arrived ahead of a broken
        // connection is still delivered. A read returns what is there, perhaps less than toRead,
        // without waiting to fill the buffer.
        if (pending > 0 && toRead > 0) {
            size_t n = std::min<size_t>(pending, toRead);
            std::memcpy(buffer, r->unread.data() + r->start, n);
            r->start += n;
            if (read) *read = uint32_t(n);
            if (r->paused) {
                // Cleared before the resume, because curl_easy_pause may call onBody at once. If
                // that pauses again, clearing afterwards would lose the new pause and the transfer
                // would stay stopped.
                r->paused = false;
                curl_easy_pause(r->easy, CURLPAUSE_CONT);
            }
            return 1;
        }
        if (r->done) {
            if (r->result != CURLE_OK) return fail(mapCurl(r.get(), r->result));
            // Success with *read still 0 from the top of the call marks the end of the body.
            return 1;
        }
        drive(r.get());
    }
}

// Does not wait for a call in progress on another thread. That call holds its own pointer, and the
// record is destroyed when the last holder lets go.
int InternetCloseHandle(HINTERNET handle) {
    std::shared_ptr<Handle> h = take(handle);
    if (!h) {
        ++refused;
        return fail(ERROR_INVALID_HANDLE);
    }
    if (!h->isRoot) {
        markClosed(static_cast<Request*>(h.get()));
        return 1;
    }
    auto* root = static_cast<Root*>(h.get());
    // Strong pointers are gathered under the root's mutex and worked on after its release, so each
    // child stays alive through the loop without blocking the root.
    std::vector<std::shared_ptr<Request>> children;
    {
        std::lock_guard<std::mutex> lock(root->mutex);
        root->closed = true;
        for (auto& weak : root->children)
            if (auto child = weak.lock()) children.push_back(std::move(child));
        root->children.clear();
    }
    for (auto& child : children) {
        if (child->closed) continue;
        // Still in the table unless closed on its own: take it out, then end its wait.
        std::shared_ptr<Handle> same;
        {
            std::lock_guard<std::mutex> lock(tableMutex);
            // Searched by record, since a request does not know its own number. Finding nothing
            // means another close took it first, and that one has counted it.
            for (auto it = table.begin(); it != table.end(); ++it) {
                if (it->second.get() == child.get()) {
                    same = std::move(it->second);
                    table.erase(it);
                    ++closedCount;
                    break;
                }
            }
        }
        markClosed(child.get());
    }
    return 1;
}

int InternetCanonicalizeUrlW(const char16_t* url, char16_t* buffer, uint32_t* length, uint32_t) {
    if (!url || !length) return fail(ERROR_INVALID_PARAMETER);
    std::string bytes = utf8(url);
    size_t hash = bytes.find('#');
    // Cutting at the byte is exact, since in UTF-8 the bytes of a multi-byte character are all
    // 0x80 or above and cannot be mistaken for '#'.
    if (hash != std::string::npos) bytes.resize(hash);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        // The unsigned loop variable matters: bytes from 0x80 would be negative as signed char and
        // index hex wrongly. U+00E9 is C3 A9 in UTF-8 and becomes "%C3%A9".
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    // A null buffer serves to ask for the size. "a b#c" becomes "a%20b", needs a capacity of 6 and
    // reports 5 on success.
    if (!buffer || *length < out.size() + 1) {
        *length = uint32_t(out.size() + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    for (size_t i = 0; i < out.size(); ++i)
        buffer[i] = char16_t(static_cast<unsigned char>(out[i]));
    buffer[out.size()] = 0;
    *length = uint32_t(out.size());
    return 1;
}

namespace plat {

InetCounters InetGetCounters() {
    // The three values are read one after another, so with handles opening or closing meanwhile
    // they need not belong to the same moment.
    return {opened.load(), closedCount.load(), refused.load()};
}

// Handles open at the reset stay in the table and count as closed later, so closed can then exceed
// opened.
void InetResetCounters() {
    opened = 0;
    closedCount = 0;
    refused = 0;
}

}  // namespace plat
