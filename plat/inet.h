// The internet calls of the downloads, in the shapes of the system interface they stand for, over
// libcurl. Handles are numbers that are never reused; a closed handle is refused with
// ERROR_INVALID_HANDLE. A request drives its own transfer on the calling thread, waiting at most
// 100 ms at a time, and keeps body bytes not yet read in a bounded buffer (the transfer pauses when
// it is full). InternetCloseHandle may come from another thread: the call in progress on the handle
// fails with ERROR_INTERNET_OPERATION_CANCELLED, and the record goes when both are done. Closing
// the root also closes its requests. Failures set the thread's last error (GetLastError).
#pragma once

#include <cstdint>

using HINTERNET = void*;

inline constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr uint32_t INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
inline constexpr uint32_t HTTP_QUERY_FLAG_NUMBER = 0x20000000;
inline constexpr uint32_t ICU_DECODE = 0x10000000;
inline constexpr uint32_t ICU_BROWSER_MODE = 0x02000000;
inline constexpr uint32_t ICU_ENCODE_PERCENT = 0x00001000;

inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr uint32_t ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr uint32_t ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr uint32_t ERROR_INTERNET_NO_NETWORK = 12023;  // network unreachable or down
inline constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr uint32_t ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr uint32_t ERROR_HTTP_REDIRECT_FAILED = 12156;

// A root handle: the agent string (at most 255 characters used) and the proxy the environment
// configures (http_proxy, https_proxy, no_proxy). Only INTERNET_OPEN_TYPE_PRECONFIG is served.
HINTERNET InternetOpenW(const char16_t* agent, uint32_t accessType, const char16_t* proxy,
                        const char16_t* proxyBypass, uint32_t flags);

// INTERNET_OPTION_CONNECT_TIMEOUT (a 32-bit count of milliseconds) on a root handle.
int InternetSetOptionW(HINTERNET handle, uint32_t option, const void* buffer, uint32_t length);

// Opens an http or https address and returns once the final response's head has arrived (at most
// 10 redirects, to http and https only; nothing cached). Null on failure: 12005 malformed address,
// 12006 another scheme, 12007 name not resolved, 12023 network unreachable, 12029 any other
// connect failure, 12002 time-out, 12017 the root was closed meanwhile.
HINTERNET InternetOpenUrlW(HINTERNET root, const char16_t* url, const char16_t* headers,
                           uint32_t headersLength, uint32_t flags, uintptr_t context);

// HTTP_QUERY_CONTENT_LENGTH or HTTP_QUERY_STATUS_CODE; with HTTP_QUERY_FLAG_NUMBER a 32-bit number
// (*length 4), else decimal wide text (*length in bytes, ERROR_INSUFFICIENT_BUFFER when short).
// A length the response did not give fails with ERROR_HTTP_HEADER_NOT_FOUND.
int HttpQueryInfoW(HINTERNET request, uint32_t infoLevel, void* buffer, uint32_t* length,
                   uint32_t* index);

// Reads up to toRead body bytes, waiting until some arrive; *read 0 at the end of the body.
int InternetReadFile(HINTERNET request, void* buffer, uint32_t toRead, uint32_t* read);

// Closes a handle (any thread). FALSE with ERROR_INVALID_HANDLE for a handle already closed or
// never made; such refusals are counted.
int InternetCloseHandle(HINTERNET handle);

// The canonical form of an address: UTF-8; spaces, control characters and bytes from 0x80
// percent-encoded in upper-case hex; '%' and every other ASCII character kept; a fragment dropped.
// *length is the buffer's capacity in characters; on success the characters written (without the
// terminator), else FALSE with ERROR_INSUFFICIENT_BUFFER and *length the capacity needed.
int InternetCanonicalizeUrlW(const char16_t* url, char16_t* buffer, uint32_t* length,
                             uint32_t flags);

namespace plat {

struct InetCounters {
    int64_t opened;        // handles made
    int64_t closed;        // handles closed (by a close call or with their root)
    int64_t closeRefused;  // closes of a handle already closed or unknown
};
InetCounters InetGetCounters();
void InetResetCounters();

// Bytes a request keeps unread before its transfer pauses.
inline constexpr uint32_t kInetBufferLimit = 64 * 1024;

}  // namespace plat
