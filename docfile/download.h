// URL downloads: one address fetched into memory on a thread of its own while the user-interface
// thread keeps the program alive and offers cancelling, then handed over as a memory stream.
//
// Each internet handle of a request is closed exactly once: by the thread when it ends on its own
// (its raise of the state did not give 3), or by InetCancel after raising the state to 3. Both
// close only after winning the request's one-shot close flag, since the state alone cannot tell
// the cancel whether the thread has already closed them.
#pragma once

#include <atomic>
#include <cstddef>

#include "docfile/stream.h"
#include "kernel/bgtask.h"
#include "plat/inet.h"

struct DownloadRequest {
    BgTask task;                     // first: the thread's argument is the request
    std::atomic<HINTERNET> root;     // from InternetOpenW
    std::atomic<HINTERNET> request;  // from InternetOpenUrlW, null until then
    int canonicalize;                // 1: the address is canonicalized before it is opened
    std::atomic<bool> closeClaimed;  // the one-shot flag of the handles' close
};

// The most bytes a download may hold; a content length or body beyond it fails with 100. Tests
// lower it.
inline constexpr size_t kDownloadCapDefault = size_t(256) << 20;
extern size_t DownloadCap;

inline constexpr int kDownloadConnectTimeoutMs = 5000;

// Fetches an address into a new memory stream (*handle). Returns 0 with the handle; 105 when the
// user cancelled; 404 to 409 by the task's error (404 also for a body of no bytes); 100 when the
// request could not be started or the body went beyond DownloadCap. *handle is 0 unless 0.
int LinkDownload(const char16_t* address, StreamHandle* handle);

// A running request, or null with *code 100 (nothing left behind).
DownloadRequest* InetStartDownload(const char16_t* address, int canonicalize, int timeoutMs,
                                   int* code);

// The canonical form of an address in a new run-time block, or null.
char16_t* InetCanonicalizeUrl(const char16_t* address);

// Internet error → result code: 12002 → 409, 12007 → 407, 12023 → 406, any other → 404.
int InetErrorToCode(uint32_t error);

// Whether the task has ended; an ended request is joined, its result handed over and freed.
bool InetTakeResult(DownloadRequest* request, BgTaskResult* result);

// Stops the task, closes the handles unless the thread already did, waits for the thread and
// frees the result and the request.
void InetCancel(DownloadRequest* request);

// Frees the address copy, the mutex and the record.
void InetFreeRequest(DownloadRequest* request);

// The download procedure: the documents services' default UrlReadThread.
void* InetDownloadThread(void* argument);
