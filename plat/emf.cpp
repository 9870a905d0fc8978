// Enhanced metafiles: the validating walk, the handles, and the recorder that turns pending pixels
// into EMR_ALPHABLEND records between comment records. Every multi-byte value is stored and read
// field by field in little-endian order; a handle is a token that is never dereferenced.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "plat/emf_internal.h"
#include "plat/fileio.h"

namespace plat {

// Stores finished metafiles as constant byte vectors in a table keyed by handle tokens; they enter
// it either from a caller's bytes, once EmfWalk accepts them, or from a recorder. A recorder uses
// a cairo surface as scratch space: callers draw on it and report that through RecorderTouched,
// and flush turns the visible pixels into blend records and clears the surface. Adding a comment
// flushes first, which keeps drawing and comments in order. RecorderFinish flushes once more,
// appends the closing records, fills the header space that RecorderStart reserved and moves the
// bytes into the table.
static std::uint32_t rd32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
static std::uint16_t rd16(const BYTE* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

static constexpr std::uint64_t kHeaderMin = 88;
static constexpr std::uint64_t kMaxRecords = std::uint64_t(1) << 24;

// The returned records are spans into `bytes`, so they live no longer than that storage. On
// failure the caller's list is left empty.
bool EmfWalk(std::span<const BYTE> bytes, std::vector<EmfRecord>* records) {
    if (records) records->clear();
    if (bytes.size() < kHeaderMin) return false;
    const BYTE* b = bytes.data();
    const std::uint64_t headerSize = rd32(b + 4);
    const std::uint64_t total = rd32(b + 48);
    // total >= headerSize and total <= bytes.size() together put the whole header inside the span,
    // so the reads at 88 and 92 below need no check beyond headerSize >= 100.
    if (rd32(b) != EMR_HEADER || headerSize < kHeaderMin || headerSize % 4 != 0 ||
        rd32(b + 40) != ENHMETA_SIGNATURE || total < headerSize || total > bytes.size())
        return false;
    // Areas the header points into must lie within the header record.
    const std::uint64_t nDesc = rd32(b + 60), offDesc = rd32(b + 64);
    // nDesc counts 16-bit units, hence the factor 2. The operands are 64-bit, so a huge offset or
    // count cannot wrap round and pass.
    if (nDesc > 0 && (offDesc < kHeaderMin || offDesc + 2 * nDesc > headerSize)) return false;
    if (headerSize >= 100) {
        const std::uint64_t cbPixel = rd32(b + 88), offPixel = rd32(b + 92);
        if (cbPixel > 0 && (offPixel < kHeaderMin || offPixel + cbPixel > headerSize)) return false;
    }
    std::vector<EmfRecord> found;
    std::uint64_t pos = 0, count = 0;
    DWORD lastType = 0;
    while (pos < total) {
        // The walk starts at 0, so the header counts as the first record.
        if (total - pos < 8 || ++count > kMaxRecords) return false;
        const std::uint64_t size = rd32(b + pos + 4);
        // The minimum of 8 guarantees that pos advances, and comparing with total - pos keeps it
        // from passing total; the loop can therefore end only exactly at total.
        if (size < 8 || size % 4 != 0 || size > total - pos) return false;
        lastType = rd32(b + pos);
        if (records) found.push_back({lastType, bytes.subspan(size_t(pos), size_t(size))});
        pos += size;
    }
    // An EMR_EOF earlier in the data does not stop the walk; what counts is that the last record
    // is one.
    if (lastType != EMR_EOF || count < 2) return false;
    if (records) *records = std::move(found);
    return true;
}

// ---- handles ------------------------------------------------------------------------------

namespace emf {

using Bytes = std::shared_ptr<const std::vector<BYTE>>;

static std::unordered_map<std::uintptr_t, Bytes>& handles() {
    static std::unordered_map<std::uintptr_t, Bytes> map;
    return map;
}

// Tokens grow and never go back, so a deleted handle stays unknown.
static HENHMETAFILE newHandle(std::vector<BYTE> bytes) {
    static std::uintptr_t next = 0x10000;
    // The step comes before the first use, so the first token is 0x10008 and null is never issued.
    next += 8;
    handles()[next] = std::make_shared<const std::vector<BYTE>>(std::move(bytes));
    return reinterpret_cast<HENHMETAFILE>(next);
}

// The pointer is borrowed and lasts until the handle is deleted. Adding other metafiles does not
// disturb it, since the table holds pointers to the vectors. An unknown or null handle gives null.
static const std::vector<BYTE>* bytesOf(HENHMETAFILE handle) {
    auto it = handles().find(reinterpret_cast<std::uintptr_t>(handle));
    return it == handles().end() ? nullptr : it->second.get();
}

}  // namespace emf

long EnhMetaFileLiveCount() {
    return long(emf::handles().size());
}

}  // namespace plat

using namespace plat;

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer) {
    const std::vector<BYTE>* bytes = emf::bytesOf(metafile);
    if (!bytes) return 0;
    // A null buffer asks for the size needed; a buffer that is too small gets nothing, not a
    // partial copy.
    if (!buffer) return UINT(bytes->size());
    if (size < bytes->size()) return 0;
    std::memcpy(buffer, bytes->data(), bytes->size());
    return UINT(bytes->size());
}

UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header) {
    const std::vector<BYTE>* bytes = emf::bytesOf(metafile);
    if (!bytes) return 0;
    const BYTE* b = bytes->data();
    const UINT recordSize = rd32(b + 4);
    if (!header) return recordSize;
    ENHMETAHEADER h{};
    // Entry i stands for the 32-bit field at byte 4 * i. The null entries skip the two rectangles
    // at 8 to 39 and the pair of 16-bit fields at 56, which are read separately below.
    DWORD* words[] = {&h.iType,        &h.nSize,          nullptr,       nullptr,     nullptr,
                      nullptr,         nullptr,           nullptr,       nullptr,     nullptr,
                      &h.dSignature,   &h.nVersion,       &h.nBytes,     &h.nRecords, nullptr,
                      &h.nDescription, &h.offDescription, &h.nPalEntries};
    for (size_t i = 0; i < std::size(words); ++i)
        if (words[i]) *words[i] = rd32(b + 4 * i);
    LONG* longs[] = {&h.rclBounds.left, &h.rclBounds.top, &h.rclBounds.right, &h.rclBounds.bottom,
                     &h.rclFrame.left,  &h.rclFrame.top,  &h.rclFrame.right,  &h.rclFrame.bottom};
    for (size_t i = 0; i < std::size(longs); ++i) *longs[i] = LONG(rd32(b + 8 + 4 * i));
    h.nHandles = rd16(b + 56);
    h.sReserved = rd16(b + 58);
    h.szlDevice = {LONG(rd32(b + 72)), LONG(rd32(b + 76))};
    h.szlMillimeters = {LONG(rd32(b + 80)), LONG(rd32(b + 84))};
    // Shorter headers lack these fields; they then stay zero from the initialisation of h.
    if (recordSize >= 100) {
        h.cbPixelFormat = rd32(b + 88);
        h.offPixelFormat = rd32(b + 92);
        h.bOpenGL = rd32(b + 96);
    }
    if (recordSize >= 108) h.szlMicrometers = {LONG(rd32(b + 100)), LONG(rd32(b + 104))};
    // Copies the prefix that fits the caller's size, the record and the structure, so a caller
    // with an older, shorter ENHMETAHEADER gets just the fields it knows.
    const UINT n = std::min({size, recordSize, UINT(sizeof h)});
    std::memcpy(header, &h, n);
    return n;
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* bits) {
    if (!bits) return nullptr;
    std::span<const BYTE> span(bits, size);
    if (!EmfWalk(span, nullptr)) return nullptr;
    // The header's own length is used, not `size`: with 1000 bytes passed and 800 declared, the
    // last 200 are dropped. EmfWalk has checked that the declared length fits.
    const UINT total = rd32(bits + 48);
    return emf::newHandle(std::vector<BYTE>(bits, bits + total));
}

// Comment payloads of the records from `from` on, EMF+ comments left out. `bytes` tiles into
// records of checked sizes.
static std::vector<std::vector<BYTE>> commentsOf(std::span<const BYTE> bytes, size_t from) {
    std::vector<std::vector<BYTE>> out;
    for (size_t pos = from; pos + 8 <= bytes.size();) {
        const BYTE* rec = bytes.data() + pos;
        const size_t size = rd32(rec + 4);
        // Stops instead of looping for ever on a size of 0, as found in a header that is still
        // blank.
        if (size < 8 || size > bytes.size() - pos) break;
        if (rd32(rec) == EMR_GDICOMMENT && size >= 12) {
            // The stated length is cut to the room in the record: one of 20 bytes that claims 100
            // yields 8. An empty comment still gives an empty entry.
            const size_t n = std::min<size_t>(rd32(rec + 8), size - 12);
            // n >= 4 is tested first, so that the identifier is read only where the payload holds
            // it.
            if (!(n >= 4 && rd32(rec + 12) == 0x2B464D45)) out.emplace_back(rec + 12, rec + 12 + n);
        }
        pos += size;
    }
    return out;
}

std::vector<std::vector<BYTE>> plat::MetafileComments(HENHMETAFILE metafile) {
    const std::vector<BYTE>* bytes = emf::bytesOf(metafile);
    if (!bytes) return {};
    return commentsOf(*bytes, 0);
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) {
    // Erasing an unknown token removes nothing and gives FALSE, so a second deletion does no harm.
    return emf::handles().erase(reinterpret_cast<std::uintptr_t>(metafile)) ? TRUE : FALSE;
}

// ---- recorder -----------------------------------------------------------------------------

namespace plat::emf {

// Side of the squares that flush examines one by one. Two distant dots thus cost two small records
// and not one bitmap spanning both.
static constexpr int kBlock = 64;
// Equals 4096 x 4096 pixels, 64 MiB of surface at 4 bytes each.
static constexpr std::int64_t kMaxSurfacePixels = std::int64_t(1) << 24;
// With both sides at most 2^22, their product stays within 2^44 and each side fits a LONG.
static constexpr std::int64_t kMaxDeviceSide = std::int64_t(1) << 22;
static constexpr UINT kMaxComment = 1u << 20;
static constexpr std::uint32_t kEmfPlusId = 0x2B464D45;  // "EMF+"
static constexpr std::uint32_t kEmfPlusVersion = 0xDBC01002;
static constexpr std::uint16_t kPlusHeader = 0x4001, kPlusEof = 0x4002, kPlusGetDc = 0x4004;
static constexpr std::uint32_t kHeaderSize = 108;

// State of one recording. `out` grows by whole records, each starting at a multiple of 4;
// `records` counts them and must match when the header is written. The recorder owns the surface,
// the context and the file until RecorderDeleter or RecorderFinish releases them.
struct Recorder {
    DevCaps caps;
    RECT frame{};
    std::u16string description;
    bool plus = false;
    bool hasDescription = false;
    SIZE device{0, 0};  // frame in device pixels
    double scale = 1;   // surface pixels per device pixel
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;  // scaled recordings only
    std::vector<BYTE> out;  // records so far, header first (filled in at the end)
    std::uint32_t records = 0;
    bool drawn = false;    // some raster record was written
    bool touched = false;  // the surface may have changed since the last flush
    // Inclusive device pixels; right < left marks a recording with nothing drawn.
    RECTL bounds{0, 0, -1, -1};
    FILE* file = nullptr;
    std::u16string fileName;  // for removal after a failed write
    bool finished = false;
};

// Copes with a recorder given up at any stage of RecorderStart: parts not yet made are null, and
// so is the file once RecorderFinish has taken it.
void RecorderDeleter::operator()(Recorder* r) const {
    if (r->cr) cairo_destroy(r->cr);
    if (r->surface) cairo_surface_destroy(r->surface);
    if (r->file) FileClose(r->file);
    delete r;
}

static void put32(std::vector<BYTE>& v, std::uint32_t x) {
    BYTE b[4] = {BYTE(x), BYTE(x >> 8), BYTE(x >> 16), BYTE(x >> 24)};
    v.insert(v.end(), b, b + 4);
}
static void put16(std::vector<BYTE>& v, std::uint16_t x) {
    v.push_back(BYTE(x));
    v.push_back(BYTE(x >> 8));
}
static void set32(std::vector<BYTE>& v, size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = BYTE(x >> (8 * i));
}
static void putF32(std::vector<BYTE>& v, float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    put32(v, x);
}

// Opens a record of `type`; endRecord pads it to 4 bytes and fills in its size.
static size_t beginRecord(Recorder* r, std::uint32_t type) {
    const size_t at = r->out.size();
    put32(r->out, type);
    // Placeholder for the size. The record is remembered by index because later appends may
    // reallocate the vector, which would invalidate a pointer.
    put32(r->out, 0);
    return at;
}
static void endRecord(Recorder* r, size_t at) {
    while (r->out.size() % 4) r->out.push_back(0);
    // The size includes the padding: a comment of 5 bytes takes 12 + 5 = 17 and is stored as 20.
    set32(r->out, at + 4, std::uint32_t(r->out.size() - at));
    ++r->records;
}

static void commentRecord(Recorder* r, UINT size, const BYTE* data) {
    const size_t at = beginRecord(r, EMR_GDICOMMENT);
    // The unpadded length, which lets a reader such as commentsOf tell the data from the padding.
    put32(r->out, size);
    if (size) r->out.insert(r->out.end(), data, data + size);
    endRecord(r, at);
}

// An EMF+ record wrapped in a comment: "EMF+", type, flags, size, data size, data.
static void plusRecord(Recorder* r, std::uint16_t type, std::uint16_t flags,
                       std::span<const std::uint32_t> data) {
    std::vector<BYTE> c;
    put32(c, kEmfPlusId);
    put16(c, type);
    put16(c, flags);
    // The first size counts the 12 bytes of type, flags and sizes, the second the data alone: four
    // words give 28 and 16.
    put32(c, std::uint32_t(12 + 4 * data.size()));
    put32(c, std::uint32_t(4 * data.size()));
    for (std::uint32_t d : data) put32(c, d);
    commentRecord(r, UINT(c.size()), c.data());
}

// Takes a box of the surface in surface pixels, which must not be empty; the stride is in pixels,
// not bytes. Appends one complete record and extends the drawing bounds.
static void alphaBlendRecord(Recorder* r, const std::uint32_t* src, int stride, int sx, int sy,
                             int sw, int sh) {
    // Destination in device units: the surface box mapped back, widened to whole pixels.
    LONG dx0 = sx, dy0 = sy, dx1 = sx + sw, dy1 = sy + sh;
    // At scale 0.3, a box from 10 to 13 maps to 33.3 and 43.3 and becomes 33 to 44. Rounding
    // outwards leaves no gaps between neighbouring blocks, and the limit keeps the rounded edge
    // inside the device area.
    if (r->scale < 1) {
        dx0 = LONG(std::floor(sx / r->scale));
        dy0 = LONG(std::floor(sy / r->scale));
        dx1 = LONG(std::min<double>(r->device.cx, std::ceil((sx + sw) / r->scale)));
        dy1 = LONG(std::min<double>(r->device.cy, std::ceil((sy + sh) / r->scale)));
    }
    const size_t at = beginRecord(r, EMR_ALPHABLEND);
    // Bounds are inclusive, so the far edges lose 1; the destination written after them uses width
    // and height.
    const RECTL box{dx0, dy0, dx1 - 1, dy1 - 1};
    for (LONG v : {box.left, box.top, box.right, box.bottom}) put32(r->out, std::uint32_t(v));
    for (LONG v : {dx0, dy0, dx1 - dx0, dy1 - dy0}) put32(r->out, std::uint32_t(v));
    r->out.insert(r->out.end(), {0 /* AC_SRC_OVER */, 0, 255, 1 /* AC_SRC_ALPHA */});
    put32(r->out, 0);  // xSrc
    put32(r->out, 0);  // ySrc
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) putF32(r->out, f);
    put32(r->out, 0);               // background colour
    put32(r->out, DIB_RGB_COLORS);  //
    const std::uint32_t bitsSize = std::uint32_t(sw) * std::uint32_t(sh) * 4;
    // 108 is the length of the fixed part: 8 for type and size, 16 bounds, 16 destination, 4 blend
    // function, 8 source origin, 24 transform, 8 colour and usage, 16 offsets and sizes, 8 source
    // extent. The 40-byte bitmap header then puts the pixels at 148. Adding a field above would
    // shift both offsets.
    put32(r->out, 108);  // bitmap info offset, size
    put32(r->out, 40);
    put32(r->out, 148);  // bits offset, size
    put32(r->out, bitsSize);
    put32(r->out, std::uint32_t(sw));
    put32(r->out, std::uint32_t(sh));
    // BITMAPINFOHEADER of a bottom-up 32-bit BI_RGB bitmap.
    for (std::uint32_t v : {40u, std::uint32_t(sw), std::uint32_t(sh)}) put32(r->out, v);
    put16(r->out, 1);
    put16(r->out, 32);
    for (std::uint32_t v : {std::uint32_t(BI_RGB), bitsSize, 0u, 0u, 0u, 0u}) put32(r->out, v);
    const size_t bits = r->out.size();
    r->out.resize(bits + bitsSize);
    // Taken after the resize, which may move the buffer; nothing is appended while o is in use.
    BYTE* o = r->out.data() + bits;
    // The positive height in the bitmap header means bottom-up, so the last row of the box goes
    // first.
    for (int y = sy + sh - 1; y >= sy; --y) {
        const std::uint32_t* row = src + size_t(y) * size_t(stride) + sx;
        for (int x = 0; x < sw; ++x) {
            const std::uint32_t p = row[x];  // premultiplied, as the record wants
            *o++ = BYTE(p);
            *o++ = BYTE(p >> 8);
            *o++ = BYTE(p >> 16);
            *o++ = BYTE(p >> 24);
        }
    }
    endRecord(r, at);
    // The first box replaces the empty bounds; merging with their zeros would stretch the result
    // to the origin.
    if (!r->drawn) {
        r->bounds = box;
        r->drawn = true;
    } else {
        r->bounds.left = std::min(r->bounds.left, box.left);
        r->bounds.top = std::min(r->bounds.top, box.top);
        r->bounds.right = std::max(r->bounds.right, box.right);
        r->bounds.bottom = std::max(r->bounds.bottom, box.bottom);
    }
}

// Writes every pending block that holds a visible pixel and clears the surface.
static void flush(Recorder* r) {
    if (!r->touched) return;
    r->touched = false;
    // Cairo requires pending drawing to be completed before the pixels are accessed directly.
    cairo_surface_flush(r->surface);
    auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(r->surface));
    const int w = cairo_image_surface_get_width(r->surface);
    const int h = cairo_image_surface_get_height(r->surface);
    // Cairo gives the stride in bytes; the pointer arithmetic here counts 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(r->surface) / 4;
    bool announced = false;
    for (int by = 0; by < h; by += kBlock) {
        const int bh = std::min(kBlock, h - by);
        for (int bx = 0; bx < w; bx += kBlock) {
            const int bw = std::min(kBlock, w - bx);
            // Starts as an inverted box, which the first visible pixel turns into a real one; x1
            // still at -1 afterwards means the block is empty.
            int x0 = bw, y0 = bh, x1 = -1, y1 = -1;
            for (int y = 0; y < bh; ++y) {
                const std::uint32_t* row = px + size_t(by + y) * size_t(stride) + bx;
                for (int x = 0; x < bw; ++x) {
                    // The top byte is alpha. A premultiplied pixel with alpha 0 adds nothing to
                    // the picture, so it does not enlarge the box.
                    if (!(row[x] >> 24)) continue;
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = y;
                }
            }
            if (x1 < 0) continue;
            // In EMF+ data this record hands playback over to the plain records that follow. It is
            // written once per flush, and only when a block has something to show.
            if (r->plus && !announced) plusRecord(r, kPlusGetDc, 0, {});
            announced = true;
            alphaBlendRecord(r, px, stride, bx + x0, by + y0, x1 - x0 + 1, y1 - y0 + 1);
        }
    }
    // Pixels already recorded must go, or the next flush would blend them a second time. If
    // nothing was announced, no pixel was visible and there is nothing to clear. Cairo must be
    // told of the direct write.
    if (announced) {
        std::memset(px, 0, size_t(stride) * 4 * size_t(h));
        cairo_surface_mark_dirty(r->surface);
    }
}

RecorderPtr RecorderStart(const DevCaps& caps, const RECT& frame, const WCHAR* description,
                          const WCHAR* fileName, bool plusDual, StartError* error) {
    *error = StartError::None;
    // Widened before subtracting, since the difference of two LONGs may not fit in one.
    const std::int64_t fw = std::int64_t(frame.right) - frame.left;
    const std::int64_t fh = std::int64_t(frame.bottom) - frame.top;
    if (fw <= 0 || fh <= 0 || caps.horzSize <= 0 || caps.vertSize <= 0 || caps.horzRes <= 0 ||
        caps.vertRes <= 0) {
        *error = StartError::InvalidFrame;
        return nullptr;
    }
    // The frame is in hundredths of a millimetre, the device size in whole ones, hence the 100. A
    // frame 21000 wide on a device of 1920 pixels over 508 mm gives 793.7, rounded to 794. A tiny
    // frame still gets one pixel.
    const std::int64_t dw = std::max<std::int64_t>(
        1, std::llround(double(fw) * caps.horzRes / (100.0 * caps.horzSize)));
    const std::int64_t dh = std::max<std::int64_t>(
        1, std::llround(double(fh) * caps.vertRes / (100.0 * caps.vertSize)));
    if (dw > kMaxDeviceSide || dh > kMaxDeviceSide) {
        *error = StartError::InvalidFrame;
        return nullptr;
    }
    RecorderPtr r(new Recorder);
    r->caps = caps;
    r->frame = frame;
    r->plus = plusDual;
    r->device = {LONG(dw), LONG(dh)};
    if (description) {
        r->hasDescription = true;
        r->description = description;
    }
    // Large frames (printer references) are recorded at a uniformly reduced resolution.
    std::int64_t sw = dw, sh = dh;
    // One factor for both sides keeps the proportions: 8192 x 8192 is four times the limit, so the
    // scale is 0.5 and the surface 4096 x 4096.
    if (dw * dh > kMaxSurfacePixels) {
        r->scale = std::sqrt(double(kMaxSurfacePixels) / (double(dw) * double(dh)));
        sw = std::max<std::int64_t>(1, std::int64_t(std::floor(dw * r->scale)));
        sh = std::max<std::int64_t>(1, std::int64_t(std::floor(dh * r->scale)));
    }
    r->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(sw), int(sh));
    // Cairo reports failure through the status of the surface it returns, not through a null
    // pointer.
    if (cairo_surface_status(r->surface) != CAIRO_STATUS_SUCCESS) {
        *error = StartError::Memory;
        return nullptr;
    }
    if (r->scale < 1) {
        // Drawing code applies the scale itself, as on a printer's context.
        r->cr = cairo_create(r->surface);
    }
    // Opening the file now reports an unusable name before any drawing is done; its contents are
    // written in one go by RecorderFinish. An early return here frees the surface through
    // RecorderPtr.
    if (fileName) {
        r->file = FileOpen(fileName, "wb");
        if (!r->file) {
            *error = StartError::File;
            return nullptr;
        }
        r->fileName = fileName;
    }
    r->out.resize(kHeaderSize);  // filled in by RecorderFinish
    if (r->hasDescription) {
        for (char16_t c : r->description) put16(r->out, c);
        put16(r->out, 0);
        put16(r->out, 0);
        while (r->out.size() % 4) r->out.push_back(0);
    }
    // The header takes no part in beginRecord and endRecord, so it is counted by hand.
    r->records = 1;
    if (r->plus) {
        const std::uint32_t dpi = std::uint32_t(caps.dpi);
        const std::uint32_t data[] = {kEmfPlusVersion, 0, dpi, dpi};
        plusRecord(r.get(), kPlusHeader, 1 /* dual */, data);
    }
    return r;
}

cairo_surface_t* RecorderSurface(Recorder* r) {
    return r->surface;
}
// Needed after drawing on the surface: flush returns at once without it, and the new pixels would
// be missing from the records.
void RecorderTouched(Recorder* r) {
    r->touched = true;
}
cairo_t* RecorderContext(Recorder* r) {
    return r->cr;
}
double RecorderScale(Recorder* r) {
    return r->scale;
}
SIZE RecorderDeviceSize(Recorder* r) {
    return r->device;
}
const DevCaps& RecorderCaps(Recorder* r) {
    return r->caps;
}

// The header record: the fixed part, then the description and two zero units, padded to 4.
static std::uint32_t headerSize(const Recorder* r) {
    if (!r->hasDescription) return kHeaderSize;
    // Must agree with the bytes RecorderStart appends. A description of 5 units takes (5 + 2) * 2
    // = 14 bytes, padded to 16, so the header is 124 long.
    return std::uint32_t(kHeaderSize + ((r->description.size() + 2) * 2 + 3) / 4 * 4);
}

std::vector<std::vector<BYTE>> RecorderComments(Recorder* r) {
    // Starts behind the header, whose size field is still zero during recording and would end the
    // walk at once.
    return commentsOf(r->out, headerSize(r));
}

bool RecorderComment(Recorder* r, UINT size, const BYTE* data) {
    // After RecorderFinish the bytes belong to the table or have been written off, so late
    // comments are refused.
    if (r->finished || size > kMaxComment || (size && !data)) return false;
    // Pixels drawn before the comment must come before it in the file.
    flush(r);
    commentRecord(r, size, data);
    return true;
}

// Must run after the last endRecord, because the total length, record count and bounds are final
// only then. The fields add up to exactly kHeaderSize bytes; the description behind them was
// stored at the start and is left alone.
static void fillHeader(Recorder* r) {
    std::vector<BYTE> h;
    put32(h, EMR_HEADER);
    put32(h, headerSize(r));
    for (LONG v : {r->bounds.left, r->bounds.top, r->bounds.right, r->bounds.bottom})
        put32(h, std::uint32_t(v));
    for (LONG v : {r->frame.left, r->frame.top, r->frame.right, r->frame.bottom})
        put32(h, std::uint32_t(v));
    put32(h, ENHMETA_SIGNATURE);
    put32(h, 0x10000);
    put32(h, std::uint32_t(r->out.size()));
    put32(h, r->records);
    put16(h, 1);  // handles: the metafile itself
    put16(h, 0);
    put32(h, r->hasDescription ? std::uint32_t(r->description.size() + 2) : 0);
    put32(h, r->hasDescription ? kHeaderSize : 0);
    put32(h, 0);  // palette entries
    for (INT v : {r->caps.horzRes, r->caps.vertRes, r->caps.horzSize, r->caps.vertSize})
        put32(h, std::uint32_t(v));
    put32(h, 0);  // no pixel format
    put32(h, 0);
    put32(h, 0);  // not OpenGL
    // Millimetres to micrometres.
    put32(h, std::uint32_t(r->caps.horzSize) * 1000);
    put32(h, std::uint32_t(r->caps.vertSize) * 1000);
    std::memcpy(r->out.data(), h.data(), kHeaderSize);
}

HENHMETAFILE RecorderFinish(Recorder* r) {
    if (r->finished) return nullptr;
    // Set before anything is written, so a second call returns null even if this one fails.
    r->finished = true;
    // The order matters: remaining pixels first, then the EMF+ end, and EMR_EOF last, since
    // EmfWalk accepts no other final record.
    flush(r);
    if (r->plus) plusRecord(r, kPlusEof, 0, {});
    const size_t at = beginRecord(r, EMR_EOF);
    put32(r->out, 0);   // palette entries
    put32(r->out, 16);  // palette offset
    // Type, size and these three words make 20 bytes. The size stands at the end too, as the
    // format requires.
    put32(r->out, 20);  // this record's size, repeated
    endRecord(r, at);
    fillHeader(r);
    if (r->file) {
        // Taking the file out of the recorder keeps RecorderDeleter from closing it again.
        FILE* f = std::exchange(r->file, nullptr);
        const bool written = FileWrite(r->out.data(), r->out.size(), f) == r->out.size();
        // Closed even after a short write, and its result counts, because buffered data may fail
        // to reach the disk only at this point.
        const bool closed = FileClose(f) == 0;
        if (!written || !closed) {
            // Leave no truncated picture behind for another program to open.
            FileRemove(r->fileName.c_str());
            return nullptr;
        }
    }
    return newHandle(std::move(r->out));
}

}  // namespace plat::emf
