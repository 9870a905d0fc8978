// Global memory blocks and the stream over them.
#include "plat/global_mem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// Keeps memory blocks behind handles and lets a stream read and write one of them like a file. A
// handle points at a DvGlobal record, so it stays the same when a resize moves the data.
// GlobalReAlloc and the stream's growth both go through Resize and so share its lock and size
// rules. The stream keeps no size of its own but reads the block's each time.
struct DvGlobal {
    uint8_t* data;  // never null, even for zero-size blocks
    size_t size;    // exact size asked for
    bool movable;
    UINT locks;
    bool resource;  // read-only resource bytes, owned by the resource table
};

static long gBlocks = 0;
static long gStreams = 0;

long plat::GlobalLiveBlocks() {
    return gBlocks;
}
long plat::StreamLive() {
    return gStreams;
}

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    if (flags & ~(GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_ZEROINIT)) return nullptr;
    if (bytes > (size_t)std::numeric_limits<uint32_t>::max()) return nullptr;
    // At least one byte is allocated, so a zero-size block still has a non-null pointer. calloc
    // zeroes it with or without GMEM_ZEROINIT.
    uint8_t* data = (uint8_t*)std::calloc(bytes ? bytes : 1, 1);
    if (!data) return nullptr;
    gBlocks++;
    return new DvGlobal{data, bytes, (flags & GMEM_MOVEABLE) != 0, 0, false};
}

void* GlobalLock(HGLOBAL h) {
    if (!h) return nullptr;
    if (h->movable) h->locks++;
    return h->data;
}

// Zero means either fully unlocked or nothing to unlock: after two locks, three calls return 1, 0
// and 0.
BOOL GlobalUnlock(HGLOBAL h) {
    if (!h || !h->movable || h->locks == 0) return 0;
    h->locks--;
    return h->locks != 0;
}

size_t GlobalSize(HGLOBAL h) {
    return h ? h->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
    if (!h) return nullptr;
    if (h->resource) return h;
    std::free(h->data);
    delete h;
    gBlocks--;
    return nullptr;
}

// Resizes a block, zero-filling growth. Fails while locked, since the memory may move.
static bool Resize(HGLOBAL h, uint64_t size) {
    if (size == h->size) return true;
    if (h->resource || h->locks || size > std::numeric_limits<uint32_t>::max()) return false;
    // realloc with size 0 may free the block and return null, hence the minimum of 1. On failure
    // the old memory stays valid and h is unchanged.
    uint8_t* p = (uint8_t*)std::realloc(h->data, size ? size : 1);
    if (!p) return false;
    if (size > h->size) std::memset(p + h->size, 0, size - h->size);
    h->data = p;
    h->size = size;
    return true;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, UINT flags) {
    if (!h || (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT))) return nullptr;
    return Resize(h, bytes) ? h : nullptr;
}

HRESULT IStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (!pv && cb) return E_INVALIDARG;
    // Past the end nothing is available. With size 10 and pos 8, a read of 4 copies 2 bytes,
    // leaves pos at 10 and returns S_FALSE.
    uint64_t avail = pos < block->size ? block->size - pos : 0;
    ULONG n = (ULONG)std::min<uint64_t>(cb, avail);
    if (n) std::memcpy(pv, block->data + pos, n);
    pos += n;
    if (pcbRead) *pcbRead = n;
    return n == cb ? S_OK : S_FALSE;
}

HRESULT IStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return E_INVALIDARG;
    if (!cb) return S_OK;
    uint64_t end = pos + cb;
    // With size 10 and pos 15, writing 5 bytes grows the block to 20 and leaves bytes 10 to 14
    // zero.
    if (end > block->size && !Resize(block, end)) return STG_E_MEDIUMFULL;
    std::memcpy(block->data + pos, pv, cb);
    pos = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT IStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    int64_t base;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = (int64_t)pos;
            break;
        case STREAM_SEEK_END:
            base = (int64_t)block->size;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    int64_t p;
    // A refused seek leaves pos alone: from the end of a 10-byte block, -12 gives -2 and fails,
    // while +5 gives 15 and is allowed.
    if (__builtin_add_overflow(base, move.QuadPart, &p) || p < 0) return STG_E_INVALIDFUNCTION;
    pos = (uint64_t)p;
    if (newPosition) newPosition->QuadPart = pos;
    return S_OK;
}

HRESULT IStream::SetSize(ULARGE_INTEGER newSize) {
    return Resize(block, newSize.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT IStream::Stat(STATSTG* statstg, DWORD) {
    if (!statstg) return E_INVALIDARG;
    *statstg = STATSTG{nullptr, 2, {block->size}};
    return S_OK;
}

ULONG IStream::AddRef() {
    return ++refs;
}

ULONG IStream::Release() {
    ULONG left = --refs;
    if (left == 0) {
        if (deleteOnRelease) GlobalFree(block);
        gStreams--;
        delete this;
    }
    return left;
}

HRESULT CreateStreamOnHGlobal(HGLOBAL hglobal, BOOL deleteOnRelease, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (hglobal && (!hglobal->movable || hglobal->resource)) return E_INVALIDARG;
    HGLOBAL block = hglobal ? hglobal : GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!block) return E_OUTOFMEMORY;
    *stream = new IStream{block, deleteOnRelease != 0, 0, 1};
    gStreams++;
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* hglobal) {
    if (!stream || !hglobal) return E_INVALIDARG;
    *hglobal = stream->block;
    return S_OK;
}

HGLOBAL plat::GlobalForResource(const void* data, size_t size) {
    return new DvGlobal{(uint8_t*)const_cast<void*>(data), size, false, 0, true};
}

void plat::GlobalDropResource(HGLOBAL h) {
    // Only the record is deleted, since the bytes belong to the resource table. Ordinary blocks
    // are ignored.
    if (h && h->resource) delete h;
}
