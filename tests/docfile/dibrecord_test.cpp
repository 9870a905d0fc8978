// Bitmap records: packed sizes, round trips through a stream, records that hold no picture,
// damaged records, blocks that cannot be written, and packed DIBs made from bitmaps.
#include "docfile/dibrecord.h"

#include <gtest/gtest.h>

#include <cstring>

#include "docfile/fileops.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "plat/dib.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using BitmapRecords = StreamTest;

// A negative height makes a top-down picture. biSizeImage stays 0, so sizes have to be worked out
// from width, height and depth, and biSize 40 counts neither masks nor colour table.
BITMAPINFOHEADER Header(int32_t width, int32_t height, int bits, uint32_t used = 0,
                        uint32_t compression = BI_RGB) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = compression;
    h.biClrUsed = used;
    return h;
}

// A packed DIB with its header, masks (BI_BITFIELDS), colour table and patterned rows.
Bytes PackedDib(const BITMAPINFOHEADER& h) {
    Bytes out(size_t(DibPackedSizeOf(h)));
    std::memcpy(out.data(), &h, sizeof h);
    size_t at = 40;
    if (h.biCompression == BI_BITFIELDS) {
        // The masks lie between the header and the rows and are not part of biSize, so a 2 x 2
        // picture at 32 bits takes 40 + 12 + 16 = 68 bytes.
        const uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
        std::memcpy(&out[at], masks, 12);
        at += 12;
    }
    // 13 is odd, so 256 neighbouring bytes all differ and a run shifted by a few bytes fails a
    // comparison. Colour table entries and row padding carry the pattern too.
    for (size_t i = at; i < out.size(); ++i) out[i] = uint8_t(i * 13 + 5);
    return out;
}

// The caller frees the block with GlobalFree. A GMEM_FIXED block does not move, so the lock needs
// no matching unlock.
HGLOBAL BlockOf(const Bytes& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (block && !bytes.empty()) std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    return block;
}

// The length comes from GlobalSize, so byte-for-byte comparisons count on it giving the size asked
// for at allocation, without rounding.
Bytes BytesOf(HGLOBAL block) {
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    return Bytes(p, p + GlobalSize(block));
}

// A record body {magic, version, count} big-endian followed by payload.
Bytes Envelope(uint32_t magic, uint32_t version, uint32_t count, const Bytes& payload) {
    Bytes out;
    // The highest byte goes first: 0x20444942 becomes 20 44 49 42. The count is stored as passed
    // and need not match the payload, which lets tests build damaged records.
    for (uint32_t v : {magic, version, count})
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TEST_F(BitmapRecords, PackedSizesFollowTheHeader) {
    // Rows are padded to 4 bytes. 33 one-bit pixels need 5 bytes and take 8, so ten rows, two
    // 4-byte colours and the header make 80 + 8 + 40 = 128. Three 24-bit pixels need 9 bytes and
    // take 12.
    struct {
        const char* name;
        BITMAPINFOHEADER header;
        uint64_t stride;
        uint32_t colours;
        uint64_t packed;
    } const cases[] = {
        {"1-bit 33 x 10", Header(33, 10, 1), 8, 2, 128},
        {"24-bit top-down", Header(3, -5, 24), 12, 0, 40 + 60},
        {"8-bit with 16 used colours", Header(4, 2, 8, 16), 4, 16, 40 + 64 + 8},
        {"32-bit bit fields", Header(2, 2, 32, 0, BI_BITFIELDS), 8, 0, 40 + 12 + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DibStride(DibBitsPerPixel(c.header), DibWidth(c.header)), c.stride);
        EXPECT_EQ(DibColorEntries(c.header), c.colours);
        EXPECT_EQ(DibPackedSizeOf(c.header), c.packed);
        StreamHandle h;
        ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        HGLOBAL block = BlockOf(PackedDib(c.header));
        ASSERT_EQ(DibRecordWrite(h, block), 0);
        GlobalFree(block);
        uint32_t length;
        auto* bytes = static_cast<uint8_t*>(StreamCloseMemory(h, &length));
        // The chunk header takes 8 bytes and the envelope 12. For the first case that is 148 in
        // all, while the length field holds 140 because it leaves out the chunk header.
        EXPECT_EQ(length, 8 + 12 + c.packed);
        EXPECT_EQ(LoadU32(bytes), 12 + c.packed) << "chunk body";
        EXPECT_EQ(LoadU32(bytes + 4), kDibRecordTag);
        EXPECT_EQ(Bytes(bytes + 8, bytes + 20), Envelope(0x20444942, 2, uint32_t(c.packed), {}));
        // Closing the stream hands its buffer to the test, so it is freed here and the handle is
        // not released as in the other tests.
        KernelFree(bytes);
    }
    EXPECT_EQ(DibAbsHeight(Header(3, -5, 24)), 5);
}

TEST_F(BitmapRecords, WrittenBitmapsReadBackByteIdentical) {
    // Compared again after the loop: a block kept by a write or a read at one of the depths would
    // raise the count.
    long live = plat::GlobalLiveBlocks();
    for (int bits : {1, 8, 24, 32}) {
        SCOPED_TRACE(bits);
        const Bytes dib = PackedDib(Header(5, 3, bits));
        StreamHandle h;
        ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        HGLOBAL block = BlockOf(dib);
        // The chunks before and after the record show that the reader starts and stops at its
        // edges; the empty chunk 2 is what must come next after the read.
        ASSERT_EQ(StreamWriteChunk(3, 1, "pre", h), 0);
        ASSERT_EQ(DibRecordWrite(h, block), 0);
        ASSERT_EQ(StreamWriteChunk(0, 2, nullptr, h), 0);
        GlobalFree(block);
        ASSERT_EQ(StreamSkipChunks(h, 1, 0), 0);
        uint32_t tag, length;
        // DibRecordRead expects the chunk header to be consumed already and starts at the
        // envelope.
        ASSERT_EQ(StreamReadChunkHeader(h, &tag, &length, nullptr), 0);
        EXPECT_EQ(tag, kDibRecordTag);
        HGLOBAL read = nullptr;
        ASSERT_EQ(DibRecordRead(h, &read), 0);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(BytesOf(read), dib);
        GlobalFree(read);
        EXPECT_EQ(StreamPeekChunkTag(h), 2u) << "exactly the record was read";
        StreamRelease(h);
    }
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
}

TEST_F(BitmapRecords, RecordsWithoutAPictureAreConsumedExactly) {
    struct {
        const char* name;
        Bytes body;
        uint32_t consumed;
    } const cases[] = {
        {"version 3", Envelope(0x20444942, 3, 100, Filled(100)), 112},
        {"unknown tag", Envelope(0x12345678, 2, 6, Filled(6)), 18},
        {"count 0", Envelope(0x20444942, 2, 0, {}), 12},
        {"older version, count 0", Envelope(0x20444942, 0, 0, {}), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four bytes follow the record, so a reader that takes too much has something to take and
        // ends at a wrong position.
        StreamHandle h = OpenOver(Concat({c.body, Filled(4)}));
        // A non-null start value proves that the reader itself stores null when there is no
        // picture.
        HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
        EXPECT_EQ(DibRecordRead(h, &block), 0);
        EXPECT_EQ(block, nullptr) << "no picture";
        // Consumed is the 12-byte envelope plus the count, even for a version or tag that is not
        // understood: 12 + 100 = 112 and 12 + 6 = 18.
        EXPECT_EQ(StreamSlotAt(h)->position, c.consumed);
        StreamRelease(h);
    }
}

TEST_F(BitmapRecords, DamagedRecordsGive4AndAllocateNothing) {
    const Bytes dib = PackedDib(Header(5, 3, 24));
    // Envelope and count stay correct for this one, so only the check of the header's depth can
    // refuse it.
    Bytes badDepth = dib;
    badDepth[14] = 7;  // biBitCount
    Bytes core = dib;
    core[0] = 12;  // a 12-byte header is no record header
    // The DIB has 88 bytes: 40 of header and three rows of 16. The first case claims 89 with 88
    // present; the cut one claims 84, which the data can supply but the header's own size exceeds.
    // Version 9 takes the skipping path, which must check the count as well.
    struct {
        const char* name;
        Bytes body;
    } const cases[] = {
        {"count beyond the data", Envelope(0x20444942, 2, uint32_t(dib.size()) + 1, dib)},
        {"count 4 GiB", Envelope(0x20444942, 2, 0xFFFFFFFF, dib)},
        {"skipped count beyond the data", Envelope(0x20444942, 9, 0x7FFFFFFF, dib)},
        {"rows cut by the count", Envelope(0x20444942, 2, uint32_t(dib.size()) - 4, dib)},
        {"depth refused", Envelope(0x20444942, 2, uint32_t(dib.size()), badDepth)},
        {"core header", Envelope(0x20444942, 2, uint32_t(dib.size()), core)},
        {"envelope cut", Bytes{0x20, 0x44, 0x49}},
    };
    long live = plat::GlobalLiveBlocks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHandle h = OpenOver(c.body);
        HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
        EXPECT_EQ(DibRecordRead(h, &block), kFileLongChunk);
        // Unlike a record without a picture, which stores null, a damaged one leaves the variable
        // untouched.
        EXPECT_EQ(block, reinterpret_cast<HGLOBAL>(1)) << "the caller's variable is kept";
        EXPECT_EQ(plat::GlobalLiveBlocks(), live);
        EXPECT_LE(StreamSlotAt(h)->position, c.body.size());
        StreamRelease(h);
    }
}

TEST_F(BitmapRecords, BlocksThatCannotBeWrittenGive101AtTheChunkStart) {
    const Bytes dib = PackedDib(Header(5, 3, 24));
    const Bytes withMasks = PackedDib(Header(2, 2, 32, 0, BI_BITFIELDS));
    // 68 - 12 = 56 bytes is exactly header plus rows, so a size check that forgot the masks would
    // accept this block.
    const Bytes masksMissing(withMasks.begin(), withMasks.end() - 12);
    Bytes huge = dib;
    // This picture needs 2^64 - 2^34 + 44 bytes, whose low 32 bits are just 44. A size cut to 32
    // bits would seem to fit the 88-byte block, so the comparison has to be made in 64 bits.
    BITMAPINFOHEADER big = Header(0x7FFFFFFF, 0x7FFFFFFF, 32);
    std::memcpy(huge.data(), &big, sizeof big);
    struct {
        const char* name;
        Bytes bytes;
        bool null;
    } const cases[] = {
        {"null block", {}, true},
        {"under 40 bytes", Bytes(dib.begin(), dib.begin() + 39), false},
        {"shorter than its header claims", Bytes(dib.begin(), dib.end() - 1), false},
        {"bit-field masks not counted", masksMissing, false},
        {"size beyond 32 bits", huge, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamHandle h;
        ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
        // This chunk takes 8 + 2 = 10 bytes, so a refused record must leave both position and size
        // at 10.
        ASSERT_EQ(StreamWriteChunk(2, 1, "ab", h), 0);
        HGLOBAL block = c.null ? nullptr : BlockOf(c.bytes);
        EXPECT_EQ(DibRecordWrite(h, block), kFileUnknownKind);
        GlobalFree(block);
        EXPECT_EQ(StreamSlotAt(h)->position, 10u);
        EXPECT_EQ(StreamSlotAt(h)->size, 10u);
        // The block is refused without a stream failure, so no error waits on the stream.
        EXPECT_EQ(StreamTakeError(h), 0);
        StreamRelease(h);
    }
}

TEST_F(BitmapRecords, AWriteFailingInsideTheRecordLeavesTheStreamAtItsStart) {
    const Bytes dib = PackedDib(Header(5, 3, 24));
    // After the 4 bytes of "head" the chunk header ends at 12, the envelope at 24 and the pixels
    // at 112, so 10, 20, and both 30 and 60 run out in three different parts.
    for (uint32_t capacity : {10u, 20u, 30u, 60u}) {  // fails in the header, envelope, pixels
        SCOPED_TRACE(capacity);
        Bytes buffer(capacity);
        StreamHandle h;
        ASSERT_EQ(StreamOpenBuffer(buffer.data(), capacity, 1, &h), 0);
        ASSERT_EQ(StreamWrite(4, "head", h), 0);
        HGLOBAL block = BlockOf(dib);
        int rc = DibRecordWrite(h, block);
        GlobalFree(block);
        // When the chunk header does not fit, the stream's own code comes back; a failure after it
        // is reported as kFileUnknownKind.
        EXPECT_EQ(rc, capacity == 10 ? kFileBufferFull : kFileUnknownKind);
        EXPECT_EQ(StreamSlotAt(h)->position, 4u);
        EXPECT_EQ(StreamSlotAt(h)->size, 4u);
        EXPECT_EQ(StreamTakeError(h), kFileBufferFull) << "the failure stays for the writer";
        StreamRelease(h);
    }
}

// Paints a bitmap through its pixel view: pixel (x, y) gets a colour made from x and y.
uint32_t PixelAt(int x, int y) {
    // In the 5 x 3 picture no product outgrows its byte (at most 160 and 100), so channels do not
    // spill into each other. Pixel (4, 2) is 0xFFA06406.
    return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | uint32_t(x + y);
}

TEST_F(BitmapRecords, DibFromBitmapDecodesToTheBitmapsPixels) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    const int w = 5, hgt = 3;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, hgt);
    ASSERT_NE(bitmap, nullptr);
    plat::PixelView view;
    ASSERT_TRUE(plat::BitmapPixels(bitmap, &view));
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x) {
            // The top byte is cleared in the bitmap, yet the decoded pixels are compared with
            // PixelAt, which has 0xFF there, so the opaque value has to come from the decoding.
            uint32_t p = PixelAt(x, y) & 0xFFFFFF;
            std::memcpy(view.data + y * view.stride + 4 * x, &p, 4);
        }
    // Taken after the bitmap exists, so only the blocks made by DibFromBitmap count.
    long live = plat::GlobalLiveBlocks();
    // Depth 0 lets the function choose, which gives 32 bits for this screen-compatible bitmap.
    for (int bits : {24, 0}) {
        SCOPED_TRACE(bits);
        int32_t headerSize = 0;
        HGLOBAL block = DibFromBitmap(bitmap, bits, &headerSize);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(headerSize, 40);
        const Bytes bytes = BytesOf(block);
        plat::DibLayout layout;
        ASSERT_EQ(plat::DibParse(bytes, &layout), plat::DibStatus::Ok);
        EXPECT_EQ(layout.bitCount, bits ? 24 : 32);
        // At both depths the rows follow the header directly, with no masks or colours between,
        // which is why the decoder gets the bytes from 40 on.
        EXPECT_EQ(layout.bitsOffset, 40u);
        std::vector<DWORD> pixels(w * hgt);
        ASSERT_EQ(plat::DibDecode(layout, bytes, std::span(bytes).subspan(40), pixels.data(), w),
                  plat::DibStatus::Ok);
        for (int y = 0; y < hgt; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(pixels[y * w + x], PixelAt(x, y)) << x << "," << y;
        GlobalFree(block);
    }
    EXPECT_THROW(DibFromBitmap(bitmap, 8, nullptr), std::exception) << "no palettes here";
    EXPECT_THROW(DibFromBitmap(nullptr), std::exception);
    // The two calls that throw must not leave a block behind either.
    EXPECT_EQ(plat::GlobalLiveBlocks(), live);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

}  // namespace
