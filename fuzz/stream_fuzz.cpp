// Fuzz target of the stream readers: chunk walks with every read call, bitmap records with their
// DIBs decoded, the line reader and the chunk-run extraction, all over a memory stream holding a
// copy of the input.
#include "fuzz/stream_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "docfile/dibrecord.h"
#include "docfile/fileops.h"
#include "docfile/stream.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"
#include "plat/dib.h"
#include "plat/global_mem.h"

namespace {

// Opens a copy of everything past the first byte as a memory stream and hands it to the walk that
// byte picks; the chunk-run case works on the raw bytes instead. Reader results pass through the
// result checks, and the stream walks also check the position between calls. A broken rule ends in
// an abort, which is how libFuzzer learns that an input failed. The stream is released before the
// handle table is scanned, so a slot still in use at that point counts as left open.
[[noreturn]] void broken(const char* what, long value) {
    std::fprintf(stderr, "stream fuzz: %s (%ld)\n", what, value);
    std::abort();
}

void checkCode(int rc) {
    switch (rc) {
        case 0:
        case kFileShortChunk:
        case kFileLongChunk:
        case kFileEndOfData:
        case kFileInvalid:
        case kFileOtherError:
        case kFileBadRecord:
        case kFileOutOfMemory:
            return;
        default:
            broken("undocumented result", rc);
    }
}

// A slot whose size is 0 skips the comparison, so its position is not judged. A position equal to
// the size is allowed: that is the end of the data.
void checkPosition(StreamHandle h) {
    const StreamSlot* s = StreamSlotAt(h);
    if (!s) broken("handle lost", h);
    if (s->size && s->position > s->size) broken("position past the size", long(s->position));
}

// Sizes, offsets and choices read from the end of the input backwards, so they vary with it.
struct Control {
    const uint8_t* data;
    size_t size;
    size_t used = 0;
    // Past the start of the input this gives 0 for good, so a walk that outlasts its bytes still
    // makes defined choices. The bytes taken here also belong to the stream's data.
    uint32_t byte() { return used < size ? data[size - 1 - used++] : 0; }
    uint32_t word() { return byte() | byte() << 8 | byte() << 16 | byte() << 24; }
    // Mostly small values, sometimes a raw 32-bit word.
    uint32_t count() {
        // A kind below 200 gives one byte times 1 to 4, so 0 to 1020: kind 6 followed by 100 gives
        // 100 * 3 = 300. From 200 up the count is a raw word, which may exceed the stream by far.
        uint32_t kind = byte();
        return kind < 200 ? byte() * (kind % 4 + 1) : word();
    }
};

void walkChunks(StreamHandle h, Control& control) {
    // The step limit is what ends the walk, since used-up control bytes keep choosing case 0. A
    // failed call does not end it: the calls after it must still return known codes and keep the
    // position in range.
    for (int step = 0; step < 64; ++step) {
        int rc = 0;
        uint32_t tag, length, padded;
        void* out = nullptr;
        switch (control.byte() % 12) {
            case 0:
                rc = StreamReadChunkHeader(h, &tag, &length, &padded);
                break;
            // The peeks leave rc at 0, so only the position check below judges them.
            case 1:
                StreamPeekChunkTag(h);
                StreamPeekChunkLength(h);
                break;
            // The buffer holds 0 to 510 bytes whatever length the chunk states, so chunks longer
            // than their buffer are tried too.
            case 2: {
                std::vector<uint8_t> buffer(control.byte() * 2);
                rc = StreamReadChunk(h, &tag, &length, buffer.data(), uint32_t(buffer.size()));
                break;
            }
            case 3:
                rc = StreamReadChunkScratch(h, &tag, &length, &out);
                break;
            // The block from this call is freed here whatever rc says; the pointer from the
            // scratch call above is not this function's to free.
            case 4:
                rc = StreamReadChunkAlloc(h, &tag, &length, &out);
                KernelFree(out);
                break;
            case 5:
                rc = StreamSkipChunks(h, control.byte() % 4, int(control.byte() % 2));
                break;
            // Any signed 32-bit offset is tried, negative and far ones included, with each of the
            // modes 0 to 2.
            case 6:
                rc = StreamSeek(h, int32_t(control.word()), int(control.byte() % 3));
                break;
            case 7:
                rc = StreamReadAlloc(control.count(), h, &out);
                KernelFree(out);
                break;
            case 8:
                rc = StreamReadToBuffer(control.count(), h, &out);
                break;
            case 9:
                rc = StreamReadToBufferChecked(h, control.count(), &out);
                break;
            case 10: {
                uint8_t buffer[256];
                rc = StreamRead(control.byte(), buffer, h);
                break;
            }
            // An absolute seek to 0 ... 255 brings the walk back near the start, so the steps
            // after it can find data again.
            case 11:
                rc = StreamSeek(h, int32_t(control.byte()), 0);
                break;
        }
        checkCode(rc);
        checkPosition(h);
    }
}

// Walks up to 32 chunks from header to header. The start is taken before the header is read,
// because the next header is found from it and not from where the record reader stopped.
void readBitmapRecords(StreamHandle h) {
    for (int record = 0; record < 32; ++record) {
        uint32_t start, tag, padded;
        if (StreamTell(h, &start) != 0) return;
        int rc = StreamReadChunkHeader(h, &tag, nullptr, &padded);
        checkCode(rc);
        if (rc) return;
        if (tag == kDibRecordTag) {
            HGLOBAL block = nullptr;
            rc = DibRecordRead(h, &block);
            // Narrower than checkCode: the record reader may answer only success or a long chunk.
            // A block is examined in both cases.
            if (rc != 0 && rc != kFileLongChunk) broken("bitmap record result", rc);
            if (block) {
                auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
                std::span<const BYTE> packed(bytes, GlobalSize(block));
                plat::DibLayout layout;
                if (plat::DibParse(packed, &layout) != plat::DibStatus::Ok)
                    broken("record delivered a bitmap that does not parse", 0);
                // Decoding stops at 1048576 pixels, 4 MiB of DWORDs, so that a large picture does
                // not eat the run's time and memory: 1024 x 1024 is decoded, 1025 x 1024 only
                // parsed. The product is taken in 64 bits to keep it from overflowing.
                if (int64_t(layout.width) * layout.height <= (1 << 20)) {
                    std::vector<DWORD> pixels(size_t(layout.width) * size_t(layout.height));
                    plat::DibDecode(layout, packed, packed.subspan(size_t(layout.bitsOffset)),
                                    pixels.data(), size_t(layout.width));
                }
                GlobalUnlock(block);
                GlobalFree(block);
            }
        }
        checkPosition(h);
        // Like the picture reader: on to the chunk's end, whatever the record read.
        uint64_t next = uint64_t(start) + 8 + padded;
        // The sum is 64-bit so that a huge length cannot wrap: start 0 with padded 0xFFFFFFF8
        // would give 0 in 32 bits and read the same chunk again. Anything above 0x7FFFFFFF does
        // not fit the signed seek offset.
        if (next > 0x7FFFFFFF) return;
        rc = StreamSeek(h, int32_t(next), 0);
        checkCode(rc);
        if (rc) return;
    }
}

// Holds the line reader to its contract: success comes with a block that the caller frees, failure
// with none. The walk ends at the first nonzero result, and the line limit stops a reader that
// would succeed forever.
void readLines(StreamHandle h) {
    for (int line = 0; line < 100000; ++line) {
        char16_t* text = nullptr;
        int rc = StreamReadLine(h, &text);
        checkCode(rc);
        if (rc) {
            if (text) broken("line handed out with a failure", rc);
            return;
        }
        if (!text) broken("no line with success", 0);
        KernelFree(text);
        checkPosition(h);
    }
}

void extractRun(const uint8_t* data, size_t size) {
    void* block = nullptr;
    uint32_t length = 0;
    int rc = ChunkRunExtract(data, uint32_t(size), 900, 902, 901, 903, &block, &length);
    checkCode(rc);
    // A block must come with success and only then, and a run cut out of the input cannot be
    // longer than it.
    if ((rc == 0) != (block != nullptr) || length > size) broken("run extract output", rc);
    KernelFree(block);
}

}  // namespace

int FuzzStreamInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x7FFFFFFF) return 0;
    // A table that already exists is used and left in place; only one made here is freed at the
    // end.
    bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    const uint8_t* body = data + 1;
    size_t bodySize = size - 1;
    Control control{data, size};
    StreamHandle h = 0;
    if (StreamOpenMemoryCopy(uint32_t(bodySize), &h, body) == 0) {
        // Bit 2 sets the padding and bits 0 and 1 pick the walk, so each walk runs both ways:
        // first byte 1 reads bitmap records with pad 1, first byte 5 the same with pad 0.
        StreamSlotAt(h)->pad = (data[0] & 4) ? 0 : 1;
        switch (data[0] % 4) {
            case 0:
                walkChunks(h, control);
                break;
            case 1:
                readBitmapRecords(h);
                break;
            case 2:
                readLines(h);
                break;
            case 3:
                extractRun(body, bodySize);
                break;
        }
        StreamRelease(h);
    }
    // The scan covers the whole table, so a caller that brings its own table must not hold a
    // stream open in it.
    for (int i = 1; i <= PagedArrayHighest(StreamTable); ++i)
        if (StreamSlotAt(StreamHandle(i))) broken("handle left open", i);
    if (ownTable) StreamTableFree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzStreamInput(data, size);
}
