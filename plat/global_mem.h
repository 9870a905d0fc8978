// Global memory blocks and the IStream stand-in over them. A block is fixed or movable; movable
// blocks count locks and refuse to grow while locked (the pointer handed out would move). The
// stream is a reference-counted concrete class, not COM: reads are short at the end, writes grow
// the block with zero-filled gaps, seeks before 0 fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/win_types.h"

using ULONG = std::uint32_t;

struct DvGlobal;
typedef DvGlobal* HGLOBAL;
typedef int32_t HRESULT;

constexpr UINT GMEM_FIXED = 0x0;
constexpr UINT GMEM_MOVEABLE = 0x2;
constexpr UINT GMEM_NODISCARD = 0x20;
constexpr UINT GMEM_ZEROINIT = 0x40;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT E_INVALIDARG = (HRESULT)0x80070057;
constexpr HRESULT STG_E_INVALIDFUNCTION = (HRESULT)0x80030001;
constexpr HRESULT STG_E_MEDIUMFULL = (HRESULT)0x80030070;

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

struct LARGE_INTEGER {
    int64_t QuadPart;
};
struct ULARGE_INTEGER {
    uint64_t QuadPart;
};
struct STATSTG {
    char16_t* pwcsName;  // always null: streams here have no name
    DWORD type;          // 2, a stream
    ULARGE_INTEGER cbSize;
};

// Returns null on failure (unknown flags, no memory). Blocks start zeroed.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Fixed blocks: their memory. Movable: counts a lock and returns the memory.
void* GlobalLock(HGLOBAL h);
// Returns non-zero while the block is still locked.
BOOL GlobalUnlock(HGLOBAL h);
size_t GlobalSize(HGLOBAL h);
// Returns null when freed, else the handle.
HGLOBAL GlobalFree(HGLOBAL h);
// Resizes a block (growth zero-filled) and returns it; null, leaving it as it was, while it is
// locked or when memory runs out. Flags: GMEM_MOVEABLE, GMEM_ZEROINIT.
HGLOBAL GlobalReAlloc(HGLOBAL h, size_t bytes, UINT flags);

struct IStream {
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead);
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten);
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition);
    HRESULT SetSize(ULARGE_INTEGER newSize);
    HRESULT Stat(STATSTG* statstg, DWORD flag);
    ULONG AddRef();
    ULONG Release();

    HGLOBAL block;         // the movable block holding the bytes
    bool deleteOnRelease;  // free the block with the last reference
    uint64_t pos;          // current position, may lie beyond the end
    ULONG refs;
};

// hglobal null: a new empty movable block, freed on release when asked. Else the stream covers
// the block's current size. Fixed blocks are refused (E_INVALIDARG).
HRESULT CreateStreamOnHGlobal(HGLOBAL hglobal, BOOL deleteOnRelease, IStream** stream);
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* hglobal);

namespace plat {
long GlobalLiveBlocks();  // blocks allocated and not freed
long StreamLive();        // streams not yet released
// A fixed, read-only block over resource bytes (not counted, not freeable by GlobalFree).
HGLOBAL GlobalForResource(const void* data, size_t size);
void GlobalDropResource(HGLOBAL h);
}  // namespace plat
