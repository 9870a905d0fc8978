// Stream handles and chunked records: numbered 16-bit handles over four kinds of storage (a disk
// file, a growable memory area, a caller's fixed buffer, a null counter), each with a sticky result
// code, and the chunked record format of every binary file: a ChunkHeader (32-bit body length,
// 32-bit tag, little-endian) and the body, padded to even length on padding streams.
//
// Invariants: a slot is free exactly when its kind is 0; handle 0 is never handed out; the lowest
// free number is reused first. Every reader checks a count or length against the data that remains
// (in 64 bits) before it allocates or reads, so a damaged length gives 25, never a huge allocation.
// Once a handle carries a sticky result, every later operation returns it without acting, except
// the seeks in mode 0 and 2 (which clear a 25), StreamTakeError, the closes and StreamRelease.
// The table is global state of the user-interface thread; nothing is locked.
#pragma once

#include <cstdint>
#include <cstdio>

// A stream handle: the 1-based index of a slot of the stream table; 0 means none.
using StreamHandle = int16_t;

inline constexpr int kStreamMaxHandle = 32767;

// Stream kinds (StreamSlot::kind).
inline constexpr uint32_t kStreamFree = 0;
inline constexpr uint32_t kStreamFile = 1;
inline constexpr uint32_t kStreamMemory = 2;
inline constexpr uint32_t kStreamBuffer = 3;
inline constexpr uint32_t kStreamNull = 4;

// A further block of a growable memory stream; its data follows the head in the same allocation.
struct StreamBlock {
    uint32_t capacity;  // bytes of data
    StreamBlock* next;  // next block, or null
    uint8_t* data;      // the block's bytes, right after this head
};

// One slot of the stream table.
struct StreamSlot {
    uint32_t kind;             // 0 free, 1 file, 2 growable memory, 3 caller buffer, 4 null counter
    uint32_t pad;              // 1: chunk bodies are padded to even length
    void* storage;             // the FILE, the first memory block or the caller's buffer
    uint32_t bufferCapacity;   // bytes of the caller's buffer (kind 3)
    void* scratch;             // kernel-heap scratch block owned by the slot, or null
    uint32_t scratchCapacity;  // bytes of the scratch block
    uint32_t position;         // byte offset of the next read or write
    uint32_t largestChunk;     // largest padded chunk body read or written
    uint32_t size;             // end of the data (high-water mark of writes); 0 = no limit checked
    int32_t sticky;            // the first failure's result code, 0 while healthy
    uint32_t reserved;         // always 0
    StreamBlock* chain;        // further memory blocks (kind 2)
    uint32_t firstBlockSize;   // bytes of the first memory block (kind 2)
    StreamBlock* cursor;       // chained block last reached (kind 2), or null
    uint32_t cursorStart;      // stream offset of the cursor block's first byte
};

// What StreamCloseFile and StreamGetSummary report.
struct StreamSummary {
    int32_t sticky;         // the sticky result
    uint32_t reserved;      // always 0
    uint32_t size;          // end of the data
    uint32_t largestChunk;  // largest padded chunk body
};

struct PagedArray;
// The stream table (created by StreamTableInit) and the lowest slot number that may be free.
extern PagedArray* StreamTable;
extern uint16_t StreamFreeHint;

// Creates the table (8 slots to a page, 24 expected) and sets the hint to 1. 0, or 100.
int StreamTableInit();
// Frees the table; open streams are not closed (their owners must have closed them).
void StreamTableFree();

// Takes the lowest free slot and returns its number, cleared with kind 0, or 0 when none can be
// had (no memory for a page, or all 32767 in use). StreamFreeHandle clears a slot and makes its
// number reusable.
StreamHandle StreamAllocHandle();
void StreamFreeHandle(StreamHandle handle);
// The slot of an open handle, or null for 0, a free slot or a number out of range.
StreamSlot* StreamSlotAt(StreamHandle handle);

// Opening. Each open stores the new handle (or 0) in *handle first.
// Opens a wide path for binary reading: the mapped error (30 as 32); 100 without a slot. The size
// is the file's length; when that query fails (31 for a file above 0xFFFFFFFF bytes) the handle
// stays open with the error sticky and the error is returned: the caller closes it.
int StreamOpenRead(StreamHandle* handle, const char16_t* path);
// Opens a wide path for binary writing (truncating), size 0.
int StreamOpenWrite(StreamHandle* handle, const char16_t* path);
// MakeTempFileBeside and a write stream over the file it made, keeping its descriptor. The
// temporary path goes to tempPath (plat::kPathUnits units); on failure after the file was made it
// is removed again.
int StreamOpenWriteTemp(const char16_t* path, char16_t* tempPath, StreamHandle* handle);
// Writes a file beside target and then puts it in target's place: the one save routine of the
// document, picture, web page and preferences writers. write fills the stream over a new
// temporary file (it may also rewrite tempPath itself) and returns its code; a close that fails
// turns a result below 20 into the close's code. At 20 and above the temporary file is removed and
// 20 and above is returned. Otherwise beforeReplace (when given) sees the result and returns it to
// go on, or a code of 20 and above to give up (the file is removed, that code returned). Then
// FileReplaceKeepTimes runs; when it fails the temporary file is removed and its code returned.
// Every failure leaves target byte for byte as it was and no temporary file beside it; each step
// maps its errno through ErrnoToFileError. Returns the write's code after a replace.
using StreamWriteStep = int (*)(StreamHandle handle, const char16_t* tempPath, void* context);
using StreamBeforeReplace = int (*)(int result, void* context);
int StreamSaveBeside(const char16_t* target, StreamWriteStep write, void* context,
                     StreamBeforeReplace beforeReplace = nullptr);
// A growable memory stream; initialSize 0 means 2048 bytes. 0, or 100.
int StreamOpenMemory(uint32_t initialSize, uint32_t padFlag, StreamHandle* handle);
// A padding memory stream for reading a kernel-heap block, which the stream owns from success on
// (release frees it); on failure the block stays the caller's.
int StreamOpenMemoryOver(void* data, uint32_t length, StreamHandle* handle);
// A non-padding memory stream over a copy of length bytes of data.
int StreamOpenMemoryCopy(uint32_t length, StreamHandle* handle, const void* data);
// A stream over a caller's buffer of capacity bytes (the caller keeps it); size 0.
int StreamOpenBuffer(void* buffer, uint32_t capacity, uint32_t padFlag, StreamHandle* handle);
// A null counter: writes only count, reads read nothing and succeed; no padding.
int StreamOpenNull(StreamHandle* handle);

// Closes a file stream: frees its scratch buffer, fills *summary (when given), closes the file and
// frees the slot. Returns the sticky result (25 read as 0) when nonzero, else the mapped close
// error. A handle of another kind stays open with a sticky 34, and 34 is returned.
int StreamCloseFile(StreamHandle handle, StreamSummary* summary);
// Frees a stream of any kind with its blocks and scratch buffer (a file is closed too).
void StreamRelease(StreamHandle handle);
// Hands the whole content to the caller as one kernel-heap block of *length bytes. A memory
// stream without further blocks gives up its first block; otherwise the content is copied. On
// success a memory stream's handle is released; other kinds stay open. A sticky result other than
// 34 gives null; a failed allocation gives null with a sticky 100. On null, *length is 0 and the
// handle stays open for the caller to release.
void* StreamCloseMemory(StreamHandle handle, uint32_t* length);
// The sticky result; a sticky 34 is cleared and read as 0.
int StreamTakeError(StreamHandle handle);
// Fills the summary StreamCloseFile gives, leaving the stream open. 0, or 26 for a bad handle.
int StreamGetSummary(StreamHandle handle, StreamSummary* summary);
// Deletes a file: 0 or the mapped error (30 as 32).
int StreamRemoveFile(const char16_t* path);

// Bytes. A write that fails leaves the position where it began; a write past 0xFFFFFFFF gives 31.
// A caller buffer gives 35 past its capacity. Reads of memory and caller-buffer streams stop at
// the size with 25, moving nothing.
int StreamWrite(uint32_t count, const void* data, StreamHandle handle);
int StreamRead(uint32_t count, void* dest, StreamHandle handle);
// Reads count bytes into a new kernel-heap block (*block; null on failure). A count beyond the
// remaining data gives 25 with nothing allocated; no memory gives 100.
int StreamReadAlloc(uint32_t count, StreamHandle handle, void** block);
// Reads count bytes into the slot's scratch buffer (grown as needed, owned by the slot, valid until
// the next such read or the close) and hands it out. A count beyond the remaining data moves the
// stream to its end and gives a sticky 25 without reading or allocating.
int StreamReadToBuffer(uint32_t count, StreamHandle handle, void** buffer);
// The same with a first scratch buffer of at least 256 bytes; a count beyond the remaining data
// gives a sticky 25 and leaves the position.
int StreamReadToBufferChecked(StreamHandle handle, uint32_t count, void** buffer);
// Reads one text line ending at LF, CR LF or a lone CR, decoded as UTF-8 (invalid bytes become
// U+FFFD) into a new NUL-terminated UTF-16 kernel block for the caller to free. A last line
// without a break is delivered too; the call after it gives 25. A line over 1 MiB gives a sticky
// 39; no memory gives 100. *line is null unless the result is 0.
int StreamReadLine(StreamHandle handle, char16_t** line);
// Reads the whole data from position 0 into buffer (36 when capacity is below the size) and
// restores the position; *length receives the size.
int StreamReadAllInto(StreamHandle handle, void* buffer, uint32_t capacity, uint32_t* length);

// Position. Mode 0 sets the position to offset, 1 adds it, 2 sets it to size plus offset. A sticky
// 25 is cleared by modes 0 and 2; any other sticky result refuses. A position before 0 or beyond a
// nonzero size gives 25, one beyond 0xFFFFFFFF 31; a refused seek moves nothing. The result sticks.
int StreamSeek(StreamHandle handle, int32_t offset, int mode);
int StreamTell(StreamHandle handle, uint32_t* position);
// The size; for a file its current length.
int StreamGetSize(StreamHandle handle, uint32_t* size);
// Ends the data at the current position: a memory or buffer stream's size becomes the position, a
// file is cut there. 0, or the sticky result or the mapped error.
int StreamTruncate(StreamHandle handle);

// Chunks.
// The padded length of a body: rounded up to even.
uint64_t StreamRoundEven(uint64_t length);
// Writes a ChunkHeader; *padded (may be null) gets the length rounded up to even when the stream
// pads, else the length. On failure the position is back at the header's start.
int StreamWriteChunkHeader(uint32_t length, uint32_t tag, uint32_t* padded, StreamHandle handle);
// Puts a stream back where a record began after its writing failed part-way: the position
// becomes position and, except for a file, the size becomes size; the sticky result stays.
void StreamRollBack(StreamHandle handle, uint32_t position, uint32_t size);
// Writes header, body and the pad byte; any failure moves back to the chunk's start.
int StreamWriteChunk(uint32_t length, uint32_t tag, const void* data, StreamHandle handle);
// Reads a ChunkHeader (tag and length may be null). A padded body beyond the remaining data gives
// a sticky 25.
int StreamReadChunkHeader(StreamHandle handle, uint32_t* tag, uint32_t* length, uint32_t* padded);
// The tag, or the length, of the next chunk; 0 when there is none or the stream has a sticky
// result. The position and the sticky result are as before the call.
uint32_t StreamPeekChunkTag(StreamHandle handle);
uint32_t StreamPeekChunkLength(StreamHandle handle);
// Reads one chunk into a buffer of bufferSize bytes. Padded length equal: the body fills the
// buffer, 0. Padded length 0: 0 at once. Longer: 4; shorter: 3. After 3, 4 or a failure the stream
// is back at the chunk's header and *tag and *length are untouched.
int StreamReadChunk(StreamHandle handle, uint32_t* tag, uint32_t* length, void* buffer,
                    uint32_t bufferSize);
// Reads the next chunk's padded body into the scratch buffer; *body is null until success.
int StreamReadChunkScratch(StreamHandle handle, uint32_t* tag, uint32_t* length, void** body);
// Reads the next chunk's padded body into a new kernel-heap block; *block is null until success.
int StreamReadChunkAlloc(StreamHandle handle, uint32_t* tag, uint32_t* length, void** block);
// Skips count chunks by their stored lengths, from position 0 unless fromCurrent.
int StreamSkipChunks(StreamHandle handle, uint32_t count, int fromCurrent);

// Copies, from padded chunks laid out in memory (spanLength bytes at data), the run from the
// first chunk, whose tag must be startTagA or startTagB, through the first chunk tagged endTagA or
// endTagB, into a new kernel-heap block (*block, *length). 39 for a wrong start tag, a header or
// body past the span, or no end tag; 100 without memory. *block is null unless the result is 0.
int ChunkRunExtract(const void* data, uint32_t spanLength, uint32_t startTagA, uint32_t startTagB,
                    uint32_t endTagA, uint32_t endTagB, void** block, uint32_t* length);

// Moves the NUL-terminated string src (terminator included) to dst, which may overlap it, and
// returns the position in dst after the terminator.
char16_t* WStrCopyNext(char16_t* dst, const char16_t* src);
