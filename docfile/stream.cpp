// Stream handles and chunked records over files, growable memory, caller buffers and null
// counters. Positions and sizes are 32-bit as stored; every sum of a position and a count is
// formed in 64 bits, so a damaged length can neither wrap nor pass a bounds check.
#include "docfile/stream.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "docfile/fileops.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"
#include "plat/fileio.h"
#include "plat/textconv.h"

// Gives callers numbered handles to byte streams and, on top of plain reads and writes, a chunk
// layer of 8-byte headers with bodies that may be padded to even length. A handle indexes a slot
// in one shared table, and the slot's kind picks the storage each operation works on. The table
// must be initialised before a stream is opened. The first failure is kept in the slot as its
// sticky result, which makes later reads and writes return the same code until a seek clears it or
// the slot is freed. The chunk calls move data through the plain reads and writes, so they inherit
// the bounds checks and the sticky result.
PagedArray* StreamTable;
// Lowest handle the search for a free slot starts at. Freeing a slot below it pulls it back, so no
// free slot is left behind the hint. Handle 0 is never given out and stands for no stream.
uint16_t StreamFreeHint = 1;

namespace {

// Highest position a stream may reach. A write that ends exactly here is still accepted; one byte
// more is refused.
constexpr uint64_t kMaxOffset = 0xFFFFFFFFu;
constexpr uint32_t kDefaultMemorySize = 2048;
constexpr uint32_t kLineStart = 1024;
// Longest line accepted, counted in bytes before conversion. The line buffer starts at 1024 bytes
// and reaches this size after ten doublings.
constexpr uint32_t kLineMax = 1024 * 1024;
constexpr uint32_t kCheckedScratchMin = 256;

FILE* fileOf(const StreamSlot* s) {
    return static_cast<FILE*>(s->storage);
}

// Assembles the value byte by byte, so the stored order is little-endian on each host and the
// pointer needs no alignment.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The end of the data readers may reach: the size, or for a file written without a known size its
// current length.
uint64_t dataEnd(StreamSlot* s) {
    if (s->kind == kStreamFile && s->size == 0) {
        uint32_t length;
        if (FileGetSize(fileOf(s), &length) == 0) return length;
        return 0;
    }
    return s->size;
}

// Yields 0 rather than a wrapped difference when the position lies past the end, which can happen
// after a seek in a stream whose size is still 0.
uint64_t remaining(StreamSlot* s) {
    uint64_t end = dataEnd(s);
    return end > s->position ? end - s->position : 0;
}

// Moves to pos without looking at the sticky result: the way back after a failed operation.
void moveTo(StreamSlot* s, uint32_t pos) {
    s->position = pos;
    if (s->kind == kStreamFile) {
        // The end-of-file and error flags of the C stream would otherwise outlive the failed
        // operation and colour later error checks.
        clearerr(fileOf(s));
        fseeko(fileOf(s), off_t(pos), SEEK_SET);
    }
}

// Records the code so that following calls stop at once, and passes it through so callers can
// return in one statement.
int fail(StreamSlot* s, int rc) {
    s->sticky = rc;
    return rc;
}

// The block and offset under pos in a memory stream; false when pos lies past the chain.
bool memLocate(StreamSlot* s, uint64_t pos, uint8_t** at, uint64_t* avail) {
    if (pos < s->firstBlockSize) {
        *at = static_cast<uint8_t*>(s->storage) + pos;
        *avail = s->firstBlockSize - pos;
        return true;
    }
    // Sequential reads and writes stay in or after the block last reached, so the walk starts
    // there rather than at the head of the chain.
    StreamBlock* b = s->chain;
    uint64_t start = s->firstBlockSize;
    // The cursor helps only for positions at or after its block. A position before it has to walk
    // from the head, since the blocks link forward only.
    if (s->cursor && pos >= s->cursorStart) {
        b = s->cursor;
        start = s->cursorStart;
    }
    for (; b; b = b->next) {
        if (pos < start + b->capacity) {
            s->cursor = b;
            s->cursorStart = uint32_t(start);
            *at = b->data + (pos - start);
            *avail = start + b->capacity - pos;
            return true;
        }
        start += b->capacity;
    }
    return false;
}

// The capacity of a new block: the size divided by d, where d = 2 doubles for each base-4 digit of
// size / 4096, so blocks grow about as 16 times the square root of the data; at least needed.
uint64_t blockCapacity(uint32_t size, uint64_t needed) {
    uint64_t d = 2;
    for (uint32_t q = size / 4096; q > 0; q /= 4) d *= 2;
    return std::max<uint64_t>(size / d, needed);
}

int memAppend(StreamSlot* s, uint64_t needed) {
    uint64_t capacity = blockCapacity(s->size, needed);
    if (capacity > kMaxOffset) return kFileOtherError;
    // Block header and data share one allocation, so freeing the block frees both. The zero fill
    // makes a gap that a seek left unwritten read as zeros.
    auto* b = static_cast<StreamBlock*>(KernelAlloc(sizeof(StreamBlock) + capacity, kAllocZero));
    if (!b) return kFileOutOfMemory;
    b->capacity = uint32_t(capacity);
    b->next = nullptr;
    b->data = reinterpret_cast<uint8_t*>(b + 1);
    // Blocks must stay in stream order, because the lookup derives each block's start from the
    // capacities before it. Hence the new one goes at the tail.
    StreamBlock** tail = &s->chain;
    while (*tail) tail = &(*tail)->next;
    *tail = b;
    return 0;
}

// Copies across as many blocks as the range touches and leaves position and size to the caller,
// which updates them only on success.
int memWrite(StreamSlot* s, uint32_t count, const uint8_t* data) {
    uint64_t pos = s->position;
    uint64_t end = pos + count;
    while (pos < end) {
        uint8_t* at;
        uint64_t avail;
        if (!memLocate(s, pos, &at, &avail)) {
            uint64_t chainEnd = s->firstBlockSize;
            for (StreamBlock* b = s->chain; b; b = b->next) chainEnd += b->capacity;
            // The request is measured from the end of the chain, not from pos, so one new block
            // covers both a gap before pos and the rest of the data. The next turn of the loop
            // then finds pos in it.
            int rc = memAppend(s, end - chainEnd);
            if (rc) return rc;
            continue;
        }
        uint64_t n = std::min(avail, end - pos);
        std::memcpy(at, data, n);
        data += n;
        pos += n;
    }
    return 0;
}

// The caller has already checked the range against the size, so this has no failure to report.
void memRead(StreamSlot* s, uint32_t count, uint8_t* dest) {
    uint64_t pos = s->position;
    uint64_t end = pos + count;
    while (pos < end) {
        uint8_t* at;
        uint64_t avail;
        if (!memLocate(s, pos, &at, &avail)) {
            // The size never passes the chain; what lies beyond it was never written.
            std::memset(dest, 0, end - pos);
            return;
        }
        uint64_t n = std::min(avail, end - pos);
        std::memcpy(dest, at, n);
        dest += n;
        pos += n;
    }
}

void freeChain(StreamSlot* s) {
    for (StreamBlock* b = s->chain; b;) {
        StreamBlock* next = b->next;
        KernelFree(b);
        b = next;
    }
    // The cursor points into the chain, so both have to be cleared together.
    s->chain = nullptr;
    s->cursor = nullptr;
}

// Takes a slot and gives it kind, pad flag and storage; 0 when no slot could be had.
StreamHandle openSlot(uint32_t kind, uint32_t pad, void* storage) {
    StreamHandle h = StreamAllocHandle();
    if (!h) return 0;
    auto* s = static_cast<StreamSlot*>(PagedArrayAt(StreamTable, h));
    s->kind = kind;
    s->pad = pad;
    s->storage = storage;
    return h;
}

// The new block is obtained before the old one is freed, so running out of memory leaves the old
// scratch intact. Old contents are not carried over, and a pointer handed out by an earlier
// scratch read is invalid once the buffer grows.
int ensureScratch(StreamSlot* s, uint32_t count) {
    if (s->scratch && s->scratchCapacity >= count) return 0;
    void* block = KernelAlloc(count, 0);
    if (!block) return kFileOutOfMemory;
    KernelFree(s->scratch);
    s->scratch = block;
    s->scratchCapacity = count;
    return 0;
}

int readChunkBody(StreamHandle handle, uint32_t* tag, uint32_t* length, void** out, bool alloc) {
    *out = nullptr;
    uint32_t t, l, p;
    int rc = StreamReadChunkHeader(handle, &t, &l, &p);
    if (rc) return rc;
    // The body is read with its pad byte, so the block holds the padded size p while the length
    // reported to the caller is the unpadded one.
    rc = alloc ? StreamReadAlloc(p, handle, out) : StreamReadToBuffer(p, handle, out);
    if (rc) {
        *out = nullptr;
        return rc;
    }
    StreamSlot* s = StreamSlotAt(handle);
    s->largestChunk = std::max(s->largestChunk, p);
    if (tag) *tag = t;
    if (length) *length = l;
    return 0;
}

// Returns 0 when the stream already has an error or fewer than 8 bytes are left, so a caller
// cannot tell those cases from a stored 0. Word 0 is the length and word 1 the tag.
uint32_t peekWord(StreamHandle handle, int word) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s || s->sticky) return 0;
    uint32_t start = s->position;
    uint8_t header[8] = {};
    int rc = StreamRead(8, header, handle);
    moveTo(s, start);
    // Clearing is allowed because the sticky result was 0 on entry: what is dropped here can only
    // come from this peek.
    s->sticky = 0;
    return rc ? 0 : le32(header + 4 * word);
}

}  // namespace

int StreamTableInit() {
    // A second call keeps the existing table, so handles already open stay valid.
    if (StreamTable) return 0;
    StreamTable = PagedArrayCreate(8, int(sizeof(StreamSlot)), 24, 0);
    StreamFreeHint = 1;
    return StreamTable ? 0 : kFileOutOfMemory;
}

// Streams should be closed or released first: nothing here walks the slots to free their blocks or
// close their files.
void StreamTableFree() {
    PagedArrayFree(StreamTable);
    StreamTable = nullptr;
    StreamFreeHint = 1;
}

// Returns a cleared slot whose kind is still free. The caller has to set the kind before the
// handle can be looked up, which openSlot does right away.
StreamHandle StreamAllocHandle() {
    if (!StreamTable) return 0;
    for (int i = std::max<int>(StreamFreeHint, 1); i <= kStreamMaxHandle; ++i) {
        auto* s = static_cast<StreamSlot*>(PagedArrayAt(StreamTable, i));
        if (!s) return 0;
        if (s->kind == kStreamFree) {
            // Moving the hint past this slot lets the next search skip the slots already taken.
            StreamFreeHint = uint16_t(i + 1);
            std::memset(s, 0, sizeof *s);
            return StreamHandle(i);
        }
    }
    return 0;
}

void StreamFreeHandle(StreamHandle handle) {
    if (!StreamTable || handle <= 0 || handle > PagedArrayHighest(StreamTable)) return;
    auto* s = static_cast<StreamSlot*>(PagedArrayAt(StreamTable, handle));
    if (!s) return;
    // Zeroing the slot is also what marks it free. Storage, chain and scratch must have been
    // released beforehand, since their pointers are lost here.
    std::memset(s, 0, sizeof *s);
    if (uint16_t(handle) < StreamFreeHint) StreamFreeHint = uint16_t(handle);
}

// The common gate of the operations: a handle out of range, or one whose slot has been freed,
// yields null and the callers turn that into an error.
StreamSlot* StreamSlotAt(StreamHandle handle) {
    if (!StreamTable || handle <= 0 || handle > PagedArrayHighest(StreamTable)) return nullptr;
    auto* s = static_cast<StreamSlot*>(PagedArrayAt(StreamTable, handle));
    return s && s->kind != kStreamFree ? s : nullptr;
}

int StreamOpenRead(StreamHandle* handle, const char16_t* path) {
    *handle = 0;
    // Only a regular file whose length the stream's size can hold; anything else (a named pipe,
    // a device, a folder) is refused at once instead of blocking or reading without end.
    FILE* file = plat::FileOpenRegular(path, UINT32_MAX, nullptr);
    if (!file) return ErrnoToFileNameError();
    StreamHandle h = openSlot(kStreamFile, 1, file);
    if (!h) {
        plat::FileClose(file);
        return kFileOutOfMemory;
    }
    *handle = h;
    StreamSlot* s = StreamSlotAt(h);
    // The size is fixed at opening and bounds the reads that follow. If it cannot be read, the
    // handle has already been handed out with the error sticky, so the caller still has to close
    // it.
    int rc = FileGetSize(file, &s->size);
    if (rc) return fail(s, rc);
    moveTo(s, 0);
    return 0;
}

int StreamOpenWrite(StreamHandle* handle, const char16_t* path) {
    *handle = 0;
    FILE* file = plat::FileOpen(path, "wb");
    if (!file) return ErrnoToFileNameError();
    StreamHandle h = openSlot(kStreamFile, 1, file);
    if (!h) {
        plat::FileClose(file);
        return kFileOutOfMemory;
    }
    *handle = h;
    return 0;
}

int StreamOpenWriteTemp(const char16_t* path, char16_t* tempPath, StreamHandle* handle) {
    *handle = 0;
    int fd;
    int rc = MakeTempFileBeside(path, tempPath, &fd);
    if (rc) return rc;
    FILE* file = plat::FileOpenDescriptor(fd, "wb");
    if (!file) {
        // The error code is taken before the removal below, because that call can change errno.
        rc = ErrnoToFileNameError();
    } else {
        StreamHandle h = openSlot(kStreamFile, 1, file);
        if (h) {
            *handle = h;
            return 0;
        }
        plat::FileClose(file);
        rc = kFileOutOfMemory;
    }
    plat::FileRemove(tempPath);
    // An empty path tells the caller that no temporary file is left to clean up.
    tempPath[0] = 0;
    return rc;
}

// The target is untouched until the final replace, so a failed save leaves the earlier file in
// place. Codes below 20 are warnings that let the save go on and codes from 20 up abort it: a
// write step that returns 5 still replaces the target, and 5 is what the caller gets.
int StreamSaveBeside(const char16_t* target, StreamWriteStep write, void* context,
                     StreamBeforeReplace beforeReplace) {
    char16_t temp[plat::kPathUnits] = {};
    StreamHandle handle = 0;
    // A failed create leaves no handle and no temporary file.
    int result = StreamOpenWriteTemp(target, temp, &handle);
    if (result != 0) return result;
    // The write step gets the handle on loan and must leave it open, as it is closed below.
    result = write(handle, temp, context);
    // A flush that fails at close (a full disk) leaves a truncated file: it must not replace the
    // target.
    const int closed = StreamCloseFile(handle, nullptr);
    // Closing also reports a sticky stream error, so a failed write that the step did not pass on
    // is caught here as well. An abort code from the step itself takes precedence.
    if (closed >= 20 && result < 20) result = closed;
    // Runs after the data is complete and closed but before the target changes, so it is the last
    // point at which the save can still be stopped, by returning 20 or more.
    if (result < 20 && beforeReplace) result = beforeReplace(result, context);
    if (result < 20) {
        const int replaced = FileReplaceKeepTimes(target, temp);
        if (replaced == 0) return result;
        result = replaced;
    }
    // The rename did not happen: the file is still there, and goes.
    plat::FileRemove(temp);
    return result;
}

int StreamOpenMemory(uint32_t initialSize, uint32_t padFlag, StreamHandle* handle) {
    *handle = 0;
    if (initialSize == 0) initialSize = kDefaultMemorySize;
    // Zero-filled like the chained blocks, so a gap left by a seek reads as zeros.
    void* block = KernelAlloc(initialSize, kAllocZero);
    if (!block) return kFileOutOfMemory;
    StreamHandle h = openSlot(kStreamMemory, padFlag, block);
    if (!h) {
        KernelFree(block);
        return kFileOutOfMemory;
    }
    StreamSlotAt(h)->firstBlockSize = initialSize;
    *handle = h;
    return 0;
}

// Wraps the block without copying, with all of it readable at once. StreamRelease frees the
// storage of a memory stream with KernelFree, so a block passed here has to come from the kernel
// heap if the stream is to be released that way.
int StreamOpenMemoryOver(void* data, uint32_t length, StreamHandle* handle) {
    *handle = 0;
    StreamHandle h = openSlot(kStreamMemory, 1, data);
    if (!h) return kFileOutOfMemory;
    StreamSlot* s = StreamSlotAt(h);
    s->firstBlockSize = length;
    s->size = length;
    *handle = h;
    return 0;
}

int StreamOpenMemoryCopy(uint32_t length, StreamHandle* handle, const void* data) {
    *handle = 0;
    void* block = KernelAlloc(length, 0);
    if (!block) return kFileOutOfMemory;
    if (length) std::memcpy(block, data, length);
    int rc = StreamOpenMemoryOver(block, length, handle);
    if (rc) {
        // No stream took the block over, so it still belongs to this function.
        KernelFree(block);
        return rc;
    }
    // The wrapping call sets even padding; a copied stream works with unpadded chunks instead.
    StreamSlotAt(*handle)->pad = 0;
    return 0;
}

// The buffer stays the caller's and is not freed on release. The size starts at 0, so only bytes
// written through the stream can be read back, whatever the buffer held before.
int StreamOpenBuffer(void* buffer, uint32_t capacity, uint32_t padFlag, StreamHandle* handle) {
    *handle = 0;
    StreamHandle h = openSlot(kStreamBuffer, padFlag, buffer);
    if (!h) return kFileOutOfMemory;
    StreamSlotAt(h)->bufferCapacity = capacity;
    *handle = h;
    return 0;
}

// Writes advance position and size without storing anything, which measures output before it is
// produced for real.
int StreamOpenNull(StreamHandle* handle) {
    *handle = 0;
    StreamHandle h = openSlot(kStreamNull, 0, nullptr);
    if (!h) return kFileOutOfMemory;
    *handle = h;
    return 0;
}

int StreamGetSummary(StreamHandle handle, StreamSummary* summary) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    *summary = {s->sticky, s->reserved, s->size, s->largestChunk};
    return 0;
}

// The slot is freed even when closing the file fails, so the handle is dead afterwards. The
// exception is a stream that is not a file: it stays open with a sticky error, which
// StreamTakeError or StreamCloseMemory clears.
int StreamCloseFile(StreamHandle handle, StreamSummary* summary) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    KernelFree(s->scratch);
    s->scratch = nullptr;
    s->scratchCapacity = 0;
    // The summary is read from the slot, so it has to be taken before the slot is freed.
    if (summary) StreamGetSummary(handle, summary);
    if (s->kind != kStreamFile) return fail(s, kFileNotAFile);
    // Reading up to the end is a normal way to finish with a file, so that result does not count
    // as a failure at close.
    int sticky = s->sticky == kFileEndOfData ? 0 : s->sticky;
    int closed = plat::FileClose(fileOf(s)) == 0 ? 0 : ErrnoToFileError();
    StreamFreeHandle(handle);
    return sticky ? sticky : closed;
}

// Drops the stream without reporting a result. A writer that needs to know whether its last bytes
// reached the file uses StreamCloseFile instead.
void StreamRelease(StreamHandle handle) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return;
    if (s->kind == kStreamMemory) {
        KernelFree(s->storage);
        freeChain(s);
    } else if (s->kind == kStreamFile) {
        // Nothing else holds the file: a slot freed with its file open would leak it for good.
        plat::FileClose(fileOf(s));
    }
    KernelFree(s->scratch);
    StreamFreeHandle(handle);
}

// Returns the contents as a block the caller owns. A memory stream is consumed on success, while
// the other kinds stay open with their position restored. On null the stream still exists and has
// to be released.
void* StreamCloseMemory(StreamHandle handle, uint32_t* length) {
    *length = 0;
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return nullptr;
    // That code only says a file close was tried on this stream; the data itself is intact.
    if (s->sticky == kFileNotAFile) s->sticky = 0;
    if (s->sticky) return nullptr;
    // Everything lies in the first block, so the block itself can be handed over without a copy.
    if (s->kind == kStreamMemory && !s->chain) {
        void* block = s->storage;
        uint32_t size = std::min(s->size, s->firstBlockSize);
        // A failed shrink keeps the larger block, which is just as good.
        if (size < s->firstBlockSize) KernelRealloc(0, size, &block);
        // The block now belongs to the caller. Clearing the pointer keeps the release from freeing
        // it.
        s->storage = nullptr;
        StreamRelease(handle);
        *length = size;
        return block;
    }
    uint32_t size = s->size;
    void* block = KernelAlloc(size, kAllocZero);
    if (!block) {
        fail(s, kFileOutOfMemory);
        return nullptr;
    }
    uint32_t start = s->position;
    int rc = 0;
    // A memory stream is copied directly through its blocks, without passing through the sticky
    // checks of the general read.
    if (s->kind == kStreamMemory) {
        s->position = 0;
        memRead(s, size, static_cast<uint8_t*>(block));
    } else {
        moveTo(s, 0);
        rc = StreamRead(size, block, handle);
    }
    moveTo(s, start);
    if (rc) {
        KernelFree(block);
        return nullptr;
    }
    if (s->kind == kStreamMemory) StreamRelease(handle);
    *length = size;
    return block;
}

// Clears only the code left by a file close on a stream that is not a file. Other errors are
// returned and stay in force.
int StreamTakeError(StreamHandle handle) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky == kFileNotAFile) s->sticky = 0;
    return s->sticky;
}

int StreamRemoveFile(const char16_t* path) {
    return plat::FileRemove(path) == 0 ? 0 : ErrnoToFileNameError();
}

// Either the whole count is taken and the position advances, or the position goes back to the
// start and the error becomes sticky. Size grows only when the write passes the old end, so
// overwriting in the middle leaves it alone.
int StreamWrite(uint32_t count, const void* data, StreamHandle handle) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    uint32_t start = s->position;
    uint64_t end = uint64_t(start) + count;
    int rc = 0;
    // Tested before the kind is looked at, so a null stream used for measuring fails at the same
    // limit as real storage.
    if (end > kMaxOffset) {
        rc = kFileOtherError;
    } else if (count == 0) {
        return 0;
    } else {
        switch (s->kind) {
            case kStreamFile:
                if (plat::FileWrite(data, count, fileOf(s)) != count) rc = ErrnoToFileError();
                break;
            case kStreamMemory:
                rc = memWrite(s, count, static_cast<const uint8_t*>(data));
                break;
            case kStreamBuffer:
                // The test compares the end, not the count: with a capacity of 100 and the
                // position at 90, 10 bytes fit and 11 are refused before anything is copied.
                if (end > s->bufferCapacity)
                    rc = kFileBufferFull;
                else
                    std::memcpy(static_cast<uint8_t*>(s->storage) + start, data, count);
                break;
            case kStreamNull:
                break;
            default:
                rc = kFileUnknownKind;
        }
    }
    if (rc) {
        moveTo(s, start);
        return fail(s, rc);
    }
    s->position = uint32_t(end);
    if (s->position > s->size) s->size = s->position;
    return 0;
}

// Reads the full count or fails; a short read is an error and leaves the position where it was.
int StreamRead(uint32_t count, void* dest, StreamHandle handle) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    uint32_t start = s->position;
    uint64_t end = uint64_t(start) + count;
    int rc = 0;
    if (count == 0) return 0;
    switch (s->kind) {
        case kStreamFile:
            if (end > kMaxOffset) {
                rc = kFileEndOfData;
            } else if (std::fread(dest, 1, count, fileOf(s)) != count) {
                rc = ErrnoToFileErrorAtEnd(fileOf(s));
                moveTo(s, start);
            }
            break;
        case kStreamMemory:
            if (end > s->size)
                rc = kFileEndOfData;
            else
                memRead(s, count, static_cast<uint8_t*>(dest));
            break;
        case kStreamBuffer:
            if (end > s->size)
                rc = kFileEndOfData;
            else
                std::memcpy(dest, static_cast<const uint8_t*>(s->storage) + start, count);
            break;
        // A null stream leaves dest untouched and only advances, so callers that go on to use the
        // bytes clear them first.
        case kStreamNull:
            break;
        default:
            rc = kFileUnknownKind;
    }
    if (rc) return fail(s, rc);
    s->position = uint32_t(end);
    return 0;
}

int StreamReadAlloc(uint32_t count, StreamHandle handle, void** block) {
    *block = nullptr;
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    // Checking against the remaining data first keeps a damaged count from causing a huge
    // allocation.
    if (count > remaining(s)) return fail(s, kFileEndOfData);
    void* data = KernelAlloc(count, 0);
    if (!data) return fail(s, kFileOutOfMemory);
    int rc = StreamRead(count, data, handle);
    if (rc) {
        KernelFree(data);
        return rc;
    }
    *block = data;
    return 0;
}

// The result points into the stream's own scratch buffer: it is not the caller's to free, and the
// next scratch read may overwrite or move it.
int StreamReadToBuffer(uint32_t count, StreamHandle handle, void** buffer) {
    *buffer = nullptr;
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    // For an empty read the result is whatever scratch exists, which is null if nothing was read
    // this way before.
    if (count == 0) {
        *buffer = s->scratch;
        return 0;
    }
    if (count > remaining(s)) {
        uint64_t end = dataEnd(s);
        // An oversized count leaves the position at the end of the data, unlike StreamReadAlloc,
        // which stays where it was.
        if (end > s->position) moveTo(s, uint32_t(end));
        return fail(s, kFileEndOfData);
    }
    int rc = ensureScratch(s, count);
    if (rc) return fail(s, rc);
    rc = StreamRead(count, s->scratch, handle);
    if (rc) return rc;
    *buffer = s->scratch;
    return 0;
}

int StreamReadToBufferChecked(StreamHandle handle, uint32_t count, void** buffer) {
    *buffer = nullptr;
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    if (count > remaining(s)) return fail(s, kFileEndOfData);
    // The minimum of 256 bytes means that success always gives a real buffer, even for a count of
    // 0.
    int rc = ensureScratch(s, std::max(count, kCheckedScratchMin));
    if (rc) return fail(s, rc);
    rc = StreamRead(count, s->scratch, handle);
    if (rc) return rc;
    *buffer = s->scratch;
    return 0;
}

// Accepts LF, CR and CR LF as breaks, leaves the break out, and returns UTF-16 text that the
// caller frees. An empty line is an empty string with result 0; at the end of the data the line
// stays null and the end-of-data code is returned.
int StreamReadLine(StreamHandle handle, char16_t** line) {
    *line = nullptr;
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    uint32_t capacity = kLineStart;
    auto* bytes = static_cast<char*>(KernelAlloc(capacity, 0));
    if (!bytes) return fail(s, kFileOutOfMemory);
    uint32_t n = 0;
    int rc = 0;
    bool any = false;
    for (;;) {
        uint8_t b;
        rc = StreamRead(1, &b, handle);
        if (rc == kFileEndOfData && any) {
            // A last line without a break is a line; the sticky 25 ends the next call.
            rc = 0;
            break;
        }
        if (rc) break;
        any = true;
        if (b == '\n') break;
        if (b == '\r') {
            uint32_t after = s->position;
            uint8_t next;
            int peek = StreamRead(1, &next, handle);
            // A lone CR ends the line by itself, so the byte read ahead belongs to the next line
            // and is given back. If CR was the last byte, the peek leaves end of data sticky and
            // the next call reports it.
            if (peek == 0 && next != '\n') moveTo(s, after);
            if (peek && peek != kFileEndOfData) rc = peek;
            break;
        }
        // Tested before the growth below, so a full buffer at the limit is never asked to grow
        // beyond it.
        if (n == kLineMax) {
            rc = fail(s, kFileBadRecord);
            break;
        }
        if (n == capacity) {
            void* grown = bytes;
            uint32_t bigger = std::min(capacity * 2, kLineMax);
            if (!KernelRealloc(1, bigger, &grown)) {
                rc = fail(s, kFileOutOfMemory);
                break;
            }
            bytes = static_cast<char*>(grown);
            capacity = bigger;
        }
        bytes[n++] = char(b);
    }
    if (rc == 0) {
        // The first call only counts the units. An empty line skips the conversion because the
        // function treats a length of 0 as an error.
        int units = n ? MultiByteToWideChar(CP_UTF8, 0, bytes, int(n), nullptr, 0) : 0;
        auto* text = static_cast<char16_t*>(KernelAlloc((size_t(units) + 1) * 2, 0));
        if (!text) {
            rc = fail(s, kFileOutOfMemory);
        } else {
            if (units) MultiByteToWideChar(CP_UTF8, 0, bytes, int(n), text, units);
            // With an explicit byte count the conversion adds no terminator, so it is set here in
            // the extra unit allocated above.
            text[units] = 0;
            *line = text;
        }
    }
    KernelFree(bytes);
    return rc;
}

// Reads from the start whatever the current position, and puts the position back afterwards. A
// buffer that is too small gets an error that is not sticky, so the caller can retry with a larger
// one.
int StreamReadAllInto(StreamHandle handle, void* buffer, uint32_t capacity, uint32_t* length) {
    *length = 0;
    uint32_t size, start;
    int rc = StreamGetSize(handle, &size);
    if (rc) return rc;
    if (capacity < size) return kFileDestTooSmall;
    StreamSlot* s = StreamSlotAt(handle);
    start = s->position;
    moveTo(s, 0);
    rc = StreamRead(size, buffer, handle);
    moveTo(s, start);
    if (rc) return rc;
    *length = size;
    return 0;
}

// Mode 0 counts from the start, 1 from the current position and 2 from the end. With position 100,
// mode 1 and offset -120 the target is -20, so the position stays and end of data becomes sticky.
int StreamSeek(StreamHandle handle, int32_t offset, int mode) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    // Running into the end is recoverable by an absolute seek. A relative one is refused, as is
    // any seek after another kind of error.
    if (s->sticky && !(s->sticky == kFileEndOfData && (mode == 0 || mode == 2))) return s->sticky;
    int64_t base;
    switch (mode) {
        case 0:
            base = 0;
            break;
        case 1:
            base = s->position;
            break;
        case 2:
            base = s->size;
            break;
        default:
            return fail(s, kFileInvalid);
    }
    int64_t target = base + offset;
    int rc = 0;
    if (target < 0)
        rc = kFileEndOfData;
    else if (uint64_t(target) > kMaxOffset)
        rc = kFileOtherError;
    else if (s->size && uint64_t(target) > s->size)
        rc = kFileEndOfData;
    else if (s->kind == kStreamFile && fseeko(fileOf(s), off_t(target), SEEK_SET) != 0)
        rc = ErrnoToFileError();
    if (rc == 0) s->position = uint32_t(target);
    s->sticky = rc;
    return rc;
}

int StreamTruncate(StreamHandle handle) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    if (s->kind == kStreamFile) {
        FILE* f = fileOf(s);
        // Buffered bytes have to reach the file before it is cut, or a later flush would write
        // them after the new end.
        if (fflush(f) != 0 || ftruncate(fileno(f), off_t(s->position)) != 0)
            return fail(s, ErrnoToFileError());
    }
    s->size = s->position;
    return 0;
}

int StreamTell(StreamHandle handle, uint32_t* position) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    if (s->kind == kStreamFile) {
        off_t at = ftello(fileOf(s));
        if (at < 0) return fail(s, ErrnoToFileError());
        if (uint64_t(at) > kMaxOffset) return fail(s, kFileOtherError);
        // The system's answer replaces the stored position, so the two agree again after a tell.
        s->position = uint32_t(at);
    }
    *position = s->position;
    return 0;
}

int StreamGetSize(StreamHandle handle, uint32_t* size) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    if (s->kind == kStreamFile) {
        int rc = FileGetSize(fileOf(s), size);
        if (rc) return fail(s, rc);
        return 0;
    }
    *size = s->size;
    return 0;
}

// Works in 64 bits because the largest 32-bit length is odd and rounds up past 32 bits. Small
// cases: 7 becomes 8 and 8 stays 8.
uint64_t StreamRoundEven(uint64_t length) {
    return length + (length & 1);
}

// The header stores the true length; padded tells the caller how many body bytes have to follow,
// including the pad byte.
int StreamWriteChunkHeader(uint32_t length, uint32_t tag, uint32_t* padded, StreamHandle handle) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    uint64_t body = s->pad ? StreamRoundEven(length) : length;
    if (body > kMaxOffset) return fail(s, kFileOtherError);
    uint8_t header[8];
    putLe32(header, length);
    putLe32(header + 4, tag);
    int rc = StreamWrite(8, header, handle);
    if (rc) return rc;
    if (padded) *padded = uint32_t(body);
    return 0;
}

// Leaves the sticky result alone, so after an undone write the caller still sees why it failed.
void StreamRollBack(StreamHandle handle, uint32_t position, uint32_t size) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return;
    moveTo(s, position);
    if (s->kind != kStreamFile) s->size = size;
}

int StreamWriteChunk(uint32_t length, uint32_t tag, const void* data, StreamHandle handle) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    // Both values are kept because header, body and pad are separate writes: if a later one fails,
    // the earlier ones are undone and no partial chunk counts as part of the stream.
    uint32_t start = s->position;
    uint32_t startSize = s->size;
    uint32_t padded;
    int rc = StreamWriteChunkHeader(length, tag, &padded, handle);
    if (rc == 0) rc = StreamWrite(length, data, handle);
    if (rc == 0 && padded > length) {
        static const uint8_t zero = 0;
        rc = StreamWrite(1, &zero, handle);
    }
    if (rc) {
        StreamRollBack(handle, start, startSize);
        return rc;
    }
    s->largestChunk = std::max(s->largestChunk, padded);
    return 0;
}

int StreamReadChunkHeader(StreamHandle handle, uint32_t* tag, uint32_t* length, uint32_t* padded) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    uint8_t header[8] = {};
    int rc = StreamRead(8, header, handle);
    if (rc) return rc;
    uint32_t l = le32(header);
    uint64_t body = s->pad ? StreamRoundEven(l) : l;
    // The padded body must fit in the remaining data, so with padding on, a body of 5 bytes needs
    // 6 left. Callers rely on this when they allocate for the body or skip it.
    if (body > remaining(s)) return fail(s, kFileEndOfData);
    if (tag) *tag = le32(header + 4);
    if (length) *length = l;
    if (padded) *padded = uint32_t(body);
    return 0;
}

uint32_t StreamPeekChunkTag(StreamHandle handle) {
    return peekWord(handle, 1);
}

uint32_t StreamPeekChunkLength(StreamHandle handle) {
    return peekWord(handle, 0);
}

// The buffer size has to equal the padded body size: with padding on, a body of 35 bytes matches a
// buffer of 36. On a mismatch the part that fits is still copied, but tag and length are not set
// and the long or short code is returned without becoming sticky.
int StreamReadChunk(StreamHandle handle, uint32_t* tag, uint32_t* length, void* buffer,
                    uint32_t bufferSize) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    if (s->sticky) return s->sticky;
    uint32_t start = s->position;
    uint32_t t, l, p;
    int rc = StreamReadChunkHeader(handle, &t, &l, &p);
    int result = 0;
    // An empty body succeeds whatever the buffer size and leaves the buffer untouched.
    if (rc == 0 && p != 0) {
        if (p == bufferSize) {
            rc = StreamRead(p, buffer, handle);
        } else {
            result = p > bufferSize ? kFileLongChunk : kFileShortChunk;
            rc = StreamRead(std::min(p, bufferSize), buffer, handle);
        }
    }
    if (rc || result) {
        // Back at the header, so the caller can read the chunk another way.
        moveTo(s, start);
        return rc ? rc : result;
    }
    s->largestChunk = std::max(s->largestChunk, p);
    if (tag) *tag = t;
    if (length) *length = l;
    return 0;
}

int StreamReadChunkScratch(StreamHandle handle, uint32_t* tag, uint32_t* length, void** body) {
    return readChunkBody(handle, tag, length, body, false);
}

int StreamReadChunkAlloc(StreamHandle handle, uint32_t* tag, uint32_t* length, void** block) {
    return readChunkBody(handle, tag, length, block, true);
}

// Counting from the start goes through a seek, which also clears an end-of-data result; counting
// from the current position keeps any error and returns it.
int StreamSkipChunks(StreamHandle handle, uint32_t count, int fromCurrent) {
    StreamSlot* s = StreamSlotAt(handle);
    if (!s) return kFileBadHandle;
    int rc = fromCurrent ? s->sticky : StreamSeek(handle, 0, 0);
    for (uint32_t i = 0; rc == 0 && i < count; ++i) {
        uint32_t padded;
        rc = StreamReadChunkHeader(handle, nullptr, nullptr, &padded);
        // The header read checked the body against the remaining data.
        if (rc == 0) moveTo(s, s->position + padded);
    }
    return rc;
}

// Copies the run from the first chunk through the first one with an end tag. The first chunk must
// carry a start tag, and it may itself be the end. Reaching the end of the span without an end tag
// is a bad record.
int ChunkRunExtract(const void* data, uint32_t spanLength, uint32_t startTagA, uint32_t startTagB,
                    uint32_t endTagA, uint32_t endTagB, void** block, uint32_t* length) {
    *block = nullptr;
    *length = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t at = 0;
    uint64_t runEnd = 0;
    for (;;) {
        if (at + 8 > spanLength) return kFileBadRecord;
        uint32_t l = le32(bytes + at);
        uint32_t tag = le32(bytes + at + 4);
        if (at == 0 && tag != startTagA && tag != startTagB) return kFileBadRecord;
        if (at + 8 + l > spanLength) return kFileBadRecord;
        uint64_t next = at + 8 + StreamRoundEven(l);
        if (tag == endTagA || tag == endTagB) {
            // The end chunk may lack its pad byte. With that chunk at 20, a length of 5 and a span
            // of 33, next is 34 and the run is cut to 33.
            runEnd = std::min<uint64_t>(next, spanLength);
            break;
        }
        at = next;
    }
    void* copy = KernelAlloc(runEnd, 0);
    if (!copy) return kFileOutOfMemory;
    std::memcpy(copy, bytes, runEnd);
    *block = copy;
    *length = uint32_t(runEnd);
    return 0;
}

// Returns the place just after the copied terminator, so repeated calls lay strings end to end:
// copying three characters returns dst plus 4.
char16_t* WStrCopyNext(char16_t* dst, const char16_t* src) {
    size_t n = 0;
    while (src[n]) ++n;
    // Source and destination may overlap, which a plain memory copy would not allow.
    std::memmove(dst, src, (n + 1) * sizeof(char16_t));
    return dst + n + 1;
}
