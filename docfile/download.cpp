// URL downloads; see download.h. The thread touches only its request: it allocates with the
// run-time allocator, writes the data block alone until the state says finished, and never frees
// the request. The user-interface thread polls, opens the stream and frees.
#include "docfile/download.h"

#include <new>

#include "app/shellsvc.h"
#include "draw/viewpaint.h"
#include "kernel/clock.h"
#include "kernel/heap.h"
#include "kernel/update.h"
#include "plat/textconv.h"

// Read without a lock by the download thread, in makeRoom and readBody, so change it only while no
// download runs.
size_t DownloadCap = kDownloadCapDefault;

namespace {

constexpr uint32_t kReadChunk = 4096;
constexpr uint32_t kCanonicalFlags = ICU_DECODE | ICU_BROWSER_MODE | ICU_ENCODE_PERCENT;
// Negative, so it cannot be mistaken for the ending states 1 and 2 that readBody returns through
// the same int.
constexpr int kReturnNow = -1;  // the thread leaves without touching the handles

// Callers store the code before the thread raises the state to 2, so whoever sees the failed state
// also finds its error.
void setError(BgTask* task, int code) {
    if (pthread_mutex_lock(&task->mutex) == 0) {
        task->error = code;
        pthread_mutex_unlock(&task->mutex);
    }
}

// Closes the request and root handles once, whichever side gets here first.
void closeHandles(DownloadRequest* req) {
    // exchange hands back the previous value: the first caller gets false and closes, a later one
    // gets true and leaves.
    if (req->closeClaimed.exchange(true)) return;
    if (HINTERNET r = req->request.load()) InternetCloseHandle(r);
    if (HINTERNET root = req->root.load()) InternetCloseHandle(root);
}

// Room for one more chunk: the block doubles from 4096 bytes, up to the cap plus one chunk so
// that a body beyond the cap shows. 0, or 100 when the block cannot grow.
int makeRoom(BgTask* t) {
    // readBody always asks for a full chunk, so anything less than kReadChunk free must grow the
    // block first.
    if (size_t(t->capacity) - size_t(t->received) >= kReadChunk) return 0;
    // With the default cap the block goes 4096, 8192 and so on to 268435456, then to the limit of
    // 268439552 instead of doubling again.
    size_t limit = DownloadCap + kReadChunk;
    size_t grown = t->capacity ? size_t(t->capacity) * 2 : kReadChunk;
    if (grown > limit) grown = limit;
    // No growth means the block already stands at the limit. The second test keeps the size within
    // the int that capacity is stored in.
    if (grown <= size_t(t->capacity) || grown > size_t(INT32_MAX)) return 100;
    // The result goes to a local first, so a failed growth does not overwrite the task's buffer
    // pointer with null.
    auto* block = static_cast<unsigned char*>(RtRealloc(t->buffer, grown));
    if (!block) return 100;
    if (pthread_mutex_lock(&t->mutex) == 0) {
        t->buffer = block;
        t->capacity = int(grown);
        pthread_mutex_unlock(&t->mutex);
    }
    return 0;
}

// Reads the body; returns the ending state (1 or 2) or kReturnNow.
int readBody(DownloadRequest* req, HINTERNET h) {
    BgTask* t = &req->task;
    uint32_t length = 0;
    uint32_t size = sizeof length;
    // A declared length above the cap fails before any body is read. Without a readable length the
    // download goes on, and the running total is checked instead.
    if (HttpQueryInfoW(h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                       nullptr) &&
        length > DownloadCap) {
        setError(t, 100);
        return 2;
    }
    for (;;) {
        if (int r = makeRoom(t)) {
            setError(t, r);
            return 2;
        }
        uint32_t n = 0;
        if (!InternetReadFile(h, t->buffer + t->received, kReadChunk, &n)) {
            setError(t, InetErrorToCode(GetLastError()));
            return 2;
        }
        // A successful read of zero bytes marks the end of the body; only then is the status asked
        // for.
        if (n == 0) {
            uint32_t status = 0;
            size = sizeof status;
            bool known = HttpQueryInfoW(h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                        &size, nullptr) != 0;
            if (pthread_mutex_lock(&t->mutex) == 0) {
                if (known) t->status = int(status);
                pthread_mutex_unlock(&t->mutex);
            }
            // An unreadable status counts as success. A readable one must lie in 200 to 299, so a
            // 404 page ends in state 2 although its body arrived whole.
            return !known || (status >= 200 && status <= 299) ? 1 : 2;
        }
        // Starting from 2 keeps a failed lock from passing for the running state 0.
        int state = 2;
        if (pthread_mutex_lock(&t->mutex) == 0) {
            t->received += int(n);
            state = t->state;
            pthread_mutex_unlock(&t->mutex);
        }
        // Exactly DownloadCap bytes are still accepted. With a cap of 4096, a full first chunk
        // passes, the block grows to 8192, and one more byte fails here.
        if (size_t(t->received) > DownloadCap) {
            setError(t, 100);
            return 2;
        }
        // State 3 comes from InetCancel, which closes the handles itself. On any other nonzero
        // state this thread closes them.
        if (state == 3) return kReturnNow;
        if (state != 0) {
            closeHandles(req);
            return kReturnNow;
        }
    }
}

}  // namespace

void* InetDownloadThread(void* argument) {
    auto* req = static_cast<DownloadRequest*>(argument);
    BgTask* t = &req->task;
    char16_t* canonical = req->canonicalize ? InetCanonicalizeUrl(t->argument) : nullptr;
    HINTERNET h = InternetOpenUrlW(req->root.load(), canonical ? canonical : t->argument, nullptr,
                                   0, INTERNET_FLAG_RELOAD, reinterpret_cast<uintptr_t>(req));
    // Taken before RtFree, which might change the thread's last error.
    uint32_t error = h ? 0 : GetLastError();
    RtFree(canonical);
    int end;
    if (!h) {
        setError(t, InetErrorToCode(error));
        end = 2;
    } else {
        // Published before the first read so that InetCancel can close the handle under a blocked
        // call.
        req->request.store(h);
        end = readBody(req, h);
        if (end == kReturnNow) return nullptr;
    }
    // The raise decides who closes: 3 means a cancel came first and the handles are left to it.
    if (BgTaskRaiseState(t, end) == 3) return nullptr;
    closeHandles(req);
    return nullptr;
}

int InetErrorToCode(uint32_t error) {
    switch (error) {
        case ERROR_INTERNET_TIMEOUT:
            return 409;
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
            return 407;
        case ERROR_INTERNET_NO_NETWORK:
            return 406;
        default:
            return 404;
    }
}

char16_t* InetCanonicalizeUrl(const char16_t* address) {
    uint32_t length = 1024;
    auto* buffer = static_cast<char16_t*>(RtAlloc(length * sizeof(char16_t)));
    if (!buffer) return nullptr;
    // The length counts characters, not bytes. When 1024 are too few, the call sets it to the size
    // needed, which the second attempt allocates.
    if (InternetCanonicalizeUrlW(address, buffer, &length, kCanonicalFlags)) return buffer;
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        auto* larger = static_cast<char16_t*>(RtRealloc(buffer, size_t(length) * sizeof(char16_t)));
        if (larger) {
            buffer = larger;
            if (InternetCanonicalizeUrlW(address, buffer, &length, kCanonicalFlags)) return buffer;
        }
    }
    RtFree(buffer);
    return nullptr;
}

// The record was built by placement new in a run-time block, so its destructor is called by hand
// before the block is freed. Handles are not closed here; that must have happened already.
void InetFreeRequest(DownloadRequest* req) {
    BgTaskFree(&req->task);
    req->~DownloadRequest();
    RtFree(req);
}

DownloadRequest* InetStartDownload(const char16_t* address, int canonicalize, int timeoutMs,
                                   int* code) {
    *code = 100;
    void* block = RtAlloc(sizeof(DownloadRequest));
    if (!block) return nullptr;
    auto* req = new (block) DownloadRequest{};
    if (!BgTaskInit(&req->task, address, timeoutMs)) {
        req->~DownloadRequest();
        RtFree(req);
        return nullptr;
    }
    HINTERNET root =
        InternetOpenW(u"DVN_5.03_Windows", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!root) {
        InetFreeRequest(req);
        return nullptr;
    }
    uint32_t ms = uint32_t(timeoutMs);
    InternetSetOptionW(root, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms);
    // The root handle and the canonicalize flag must be set before BgTaskStart, because the thread
    // reads both at once.
    req->root.store(root);
    req->canonicalize = canonicalize;
    if (!BgTaskStart(&req->task, req)) {
        InternetCloseHandle(root);
        InetFreeRequest(req);
        return nullptr;
    }
    *code = 0;
    return req;
}

// On false the request stays with the caller, to be polled again or cancelled. On true it is gone,
// and the result's buffer belongs to the caller.
bool InetTakeResult(DownloadRequest* req, BgTaskResult* result) {
    if (!BgTaskTakeResult(&req->task, result)) return false;
    InetFreeRequest(req);
    return true;
}

void InetCancel(DownloadRequest* req) {
    // The stop request stands before anything is closed, so the thread, woken from its call by
    // the close, finds state 3 and leaves the handles alone.
    BgTaskRaiseState(&req->task, 3);
    closeHandles(req);
    // Comes after the close, which wakes a thread blocked in a network call; waiting first could
    // last as long as that call. The request is freed only once the thread has ended.
    BgTaskStop(&req->task);
    InetFreeRequest(req);
}

int LinkDownload(const char16_t* address, StreamHandle* handle) {
    *handle = 0;
    BusyRecord* busy = nullptr;
    BusyBegin(5, 0, 1, &busy);
    int code = 0;
    DownloadRequest* req = InetStartDownload(address, 1, kDownloadConnectTimeoutMs, &code);
    if (!req) {
        BusyEnd(busy);
        return code;
    }
    // Stands when BusyStep ends the loop, the user's cancel; a finished download overwrites it.
    int result = 105;
    while (BusyStep(busy, 0)) {
        BgTaskResult r;
        if (InetTakeResult(req, &r)) {
            req = nullptr;
            if (r.state == 1 && r.received > 0) {
                // On success the stream takes over the buffer; on failure it is still ours to
                // free.
                result = StreamOpenMemoryOver(r.buffer, uint32_t(r.received), handle);
                if (result != 0) RtFree(r.buffer);
            } else {
                // A finished download without bytes has nothing to open.
                RtFree(r.buffer);
                result = r.state == 1 ? 404 : r.error;
            }
            break;
        }
        ClockStamp stamp;
        ClockDeadline(&stamp, 100);
        ClockSleepUntil(stamp);
        if (SketchIdlePoll()) ViewPaintRefresh(0);
    }
    // Still set only when the loop ended without a result; InetTakeResult has freed it otherwise.
    if (req) InetCancel(req);
    BusyEnd(busy);
    return result;
}
