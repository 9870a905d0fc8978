// Bitmap records over the typed streams, and packed DIBs made from bitmaps.
#include "docfile/dibrecord.h"

#include <cstring>
#include <new>
#include <span>

#include "docfile/fileops.h"
#include "docfile/sink.h"
#include "plat/dib.h"
#include "plat/gdi_bits.h"

namespace {

constexpr uint64_t kMaxPackedSize = 0xFFFFFFF0u;  // the envelope must fit a 32-bit chunk length
constexpr int kBadRecord = kFileLongChunk;        // what every read failure reports

}  // namespace

int32_t DibWidth(const BITMAPINFOHEADER& header) {
    return header.biWidth;
}

int32_t DibAbsHeight(const BITMAPINFOHEADER& header) {
    return header.biHeight < 0 ? -header.biHeight : header.biHeight;
}

int32_t DibBitsPerPixel(const BITMAPINFOHEADER& header) {
    return int32_t(header.biPlanes) * header.biBitCount;
}

// Negative arguments count as 0, so a damaged header gives an empty row instead of a huge unsigned
// size. A row of 5 pixels at 24 bits is 120 bits, padded to 128, so 16 bytes.
uint64_t DibStride(int32_t bitsPerPixel, int32_t width) {
    return plat::DibStride(uint64_t(bitsPerPixel < 0 ? 0 : bitsPerPixel),
                           uint64_t(width < 0 ? 0 : width));
}

// A depth of 4 gives 16 and 8 gives 256; zero, negative depths and those above 8 give 0, and the
// range test also keeps the shift defined.
uint32_t DibColorCount(int32_t bitsPerPixel) {
    return bitsPerPixel >= 1 && bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
}

// An explicit count wins over the depth: an 8-bit header with biClrUsed 16 has 16 entries, and
// with 0 it has 256.
uint32_t DibColorEntries(const BITMAPINFOHEADER& header) {
    return header.biClrUsed ? header.biClrUsed : DibColorCount(header.biBitCount);
}

uint64_t DibPackedSizeOf(const BITMAPINFOHEADER& header) {
    // The three masks of BI_BITFIELDS follow the header; leaving them out would cut the last row.
    return plat::DibPackedSize(header) + (header.biCompression == BI_BITFIELDS ? 12 : 0);
}

int DibRecordWrite(StreamHandle handle, HGLOBAL block) {
    uint32_t start, startSize;
    // Position and size are taken first because StreamRollBack needs both to drop a half-written
    // record.
    if (int rc = StreamTell(handle, &start)) return rc;
    if (int rc = StreamGetSize(handle, &startSize)) return rc;
    // Everything is checked before the first byte is written.
    if (!block || GlobalSize(block) < sizeof(BITMAPINFOHEADER)) return kFileUnknownKind;
    uint64_t packed;
    try {
        GlobalBlockLock lock(block);
        BITMAPINFOHEADER header;
        std::memcpy(&header, lock.Data(), sizeof header);
        packed = DibPackedSizeOf(header);
    } catch (...) {
        return kFileUnknownKind;
    }
    // The block may be larger than the bitmap, since the global heap can round sizes up; just the
    // packed bytes are written. A smaller block would make WriteRaw read past its end.
    if (packed > GlobalSize(block) || packed > kMaxPackedSize) return kFileUnknownKind;
    // The chunk length counts the 12 envelope bytes too. A 10 by 10 bitmap at 8 bits packs to 40 +
    // 1024 + 12 * 10 = 1184 bytes, giving 1196; at the largest packed size the sum is 0xFFFFFFFC,
    // still within 32 bits.
    if (int rc = StreamWriteChunkHeader(uint32_t(packed + 12), kDibRecordTag, nullptr, handle))
        return rc;
    try {
        GlobalBlockLock lock(block);
        tvk_charade_CSink sink(handle);
        tvk_CWriteStream out(&sink);
        out.WriteU32(kDibRecordMagic);
        out.WriteU32(kDibRecordVersion);
        out.WriteU32(uint32_t(packed));
        out.WriteRaw(lock.Data(), int32_t(packed));
    } catch (...) {
        // A plain seek would be refused under the write's sticky result.
        StreamRollBack(handle, start, startSize);
        return kFileUnknownKind;
    }
    return 0;
}

int DibRecordRead(StreamHandle handle, HGLOBAL* block) {
    try {
        tvk_charade_CSink sink(handle);
        tvk_CReadStream in(&sink);
        uint32_t magic = in.ReadU32();
        uint32_t version = in.ReadU32();
        uint32_t count = in.ReadU32();
        // The sink's readable count is what the stream still holds, so a damaged count is caught
        // here, before anything is allocated.
        if (count > uint32_t(sink.ReadableCount())) return kBadRecord;
        if (magic != kDibRecordMagic || version > kDibRecordVersion) {
            // The check above has bounded count by the readable data, so this skip ends inside it.
            // A failed seek is thrown into the catch below and reported as kBadRecord, not with
            // its own code.
            if (int32_t(count) > 0) {
                if (int rc = StreamSeek(handle, int32_t(count), 1)) throw DvnErrTag(rc);
            }
            *block = nullptr;
            return 0;
        }
        if (count == 0) {
            *block = nullptr;
            return 0;
        }
        // owner holds the block until Release hands it over, so a throw or a rejected bitmap
        // leaves *block as the caller set it.
        GlobalBlock owner(GlobalAlloc(GMEM_FIXED, count));
        if (!owner.Get()) throw std::bad_alloc();
        {
            GlobalBlockLock lock(owner.Get());
            in.ReadRaw(lock.Data(), int32_t(count));
            plat::DibLayout layout;
            std::span<const BYTE> bytes(static_cast<const BYTE*>(lock.Data()), count);
            // Header, masks, colour table and every row must lie within the count.
            if (plat::DibParse(bytes, &layout) != plat::DibStatus::Ok || layout.core)
                return kBadRecord;
        }
        *block = owner.Release();
        return 0;
    } catch (...) {
        return kBadRecord;
    }
}

HGLOBAL DibFromBitmap(HBITMAP bitmap, int bitsPerPixel, int32_t* headerSize) {
    BITMAP bm;
    if (!GetObjectW(bitmap, int(sizeof bm), &bm)) throw tvk_XPlatformError(kFileUnknownKind);
    int bits = bitsPerPixel ? bitsPerPixel : bm.bmPlanes * bm.bmBitsPixel;
    ScreenPaletteDC dc;
    uint32_t entries = DibColorCount(bits);
    uint64_t image = DibStride(bits, bm.bmWidth) * uint64_t(bm.bmHeight < 0 ? 0 : bm.bmHeight);
    // The pixels follow the 40-byte header and 4 bytes per colour: offset 1064 at 8 bits, 104 at 4
    // bits and 40 at 24 bits.
    uint64_t pixelsAt = 40 + 4 * uint64_t(entries);
    if (headerSize) *headerSize = int32_t(pixelsAt);
    GlobalBlock owner(GlobalAlloc(GMEM_FIXED, image + pixelsAt));
    if (!owner.Get()) throw std::bad_alloc();
    BITMAPINFOHEADER header{};
    {
        GlobalBlockLock lock(owner.Get());
        auto* info = static_cast<BITMAPINFO*>(lock.Data());
        info->bmiHeader.biSize = 40;
        info->bmiHeader.biWidth = bm.bmWidth;
        info->bmiHeader.biHeight = bm.bmHeight;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = WORD(bits);
        info->bmiHeader.biCompression = BI_RGB;
        // With a null pixel pointer GetDIBits copies no rows but completes the header, including
        // biSizeImage, which may exceed the size computed here.
        if (!GetDIBits(dc.Get(), bitmap, 0, UINT(bm.bmHeight), nullptr, info, DIB_RGB_COLORS))
            throw tvk_XPlatformError(kFileUnknownKind);
        header = info->bmiHeader;
    }
    // Done between the two locks, because a resize may move the block; the pointers are taken anew
    // afterwards.
    if (header.biSizeImage > image) GlobalBlockResize(&owner, header.biSizeImage + pixelsAt);
    {
        GlobalBlockLock lock(owner.Get());
        auto* bytes = static_cast<BYTE*>(lock.Data());
        if (!GetDIBits(dc.Get(), bitmap, 0, UINT(bm.bmHeight), bytes + pixelsAt,
                       reinterpret_cast<BITMAPINFO*>(bytes), DIB_RGB_COLORS))
            throw tvk_XPlatformError(kFileUnknownKind);
    }
    return owner.Release();
}

HGLOBAL DibFromBitmap(HBITMAP bitmap) {
    return DibFromBitmap(bitmap, 0, nullptr);
}
