// Picture data; see picdata.h.
#include "draw/picdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/sketch.h"
#include "plat/win_types.h"

// The picture field is overwritten without a release, so target must not own a buffer on entry.
int PictureNewBlank(const StoredImage* source, StoredImage* target) {
    target->picture = PixBufNewBlank(source->width, source->height);
    target->width = source->width;
    target->height = source->height;
    return 1;
}

// target is written only after both the copy and the recolouring succeed; on failure the copy is
// released and target keeps its fields. As in PictureNewBlank, a buffer already in target is not
// released.
int PictureRecoloured(StoredImage* target, const StoredImage* source, const uint8_t rgb[3]) {
    PictureHandle copy = PixBufCopy(source->picture);
    if (!copy) return 0;
    if (!PixBufRecolour(rgb, copy)) {
        ClipDataRelease(copy);
        return 0;
    }
    target->picture = copy;
    target->width = source->width;
    target->height = source->height;
    return 1;
}

int PictureTransform(const StoredImage* source, StoredImage* target, int n, const GeomPoint* points,
                     int32_t origin[2]) {
    if (!source->picture || n < 3) return 0;
    // A NaN could slip through the min and max comparisons below, and converting a non-finite
    // value to an integer is undefined.
    for (int i = 0; i < n; i++)
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return 0;
    double minX = points[0].x, minY = points[0].y, maxX = minX, maxY = minY;
    for (int i = 1; i < n; i++) {
        minX = std::min(minX, points[i].x), maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y), maxY = std::max(maxY, points[i].y);
    }
    // The box in source pixels, clipped to the source (in doubles first: the polygon may lie far
    // outside any integer range).
    const double left = std::max(0.0, std::floor(minX)), top = std::max(0.0, std::floor(minY));
    const double right = std::min(double(source->width), std::ceil(maxX));
    const double bottom = std::min(double(source->height), std::ceil(maxY));
    // A polygon beside the source ends here: x from 12 to 15 over a source 10 wide gives left 12
    // and right 10. Past this test the box lies within the source, so the integer conversions fit.
    // Floor and ceil keep partly covered pixels: x from 2.3 to 7.1 gives columns 2 to 8, a width
    // of 6.
    if (right - left <= 0 || bottom - top <= 0) return 0;
    const int32_t ox = int32_t(left), oy = int32_t(top);
    const int32_t w = int32_t(right) - ox, h = int32_t(bottom) - oy;
    if (!target->picture || target->width != w || target->height != h) {
        // The new buffer is made before the old one is released, so running out of memory leaves
        // target as it was. A target of the right size keeps its buffer.
        PictureHandle fresh = PixBufNewBlank(w, h);
        if (!fresh) return 0;
        ClipDataRelease(target->picture);
        target->picture = fresh;
        target->width = w;
        target->height = h;
    }
    std::vector<GpPointF> moved(static_cast<size_t>(n));
    // The polygon is moved into the box's own coordinates: with ox 2, x 2.3 becomes 0.3. The
    // subtraction is done in doubles, before the narrowing to REAL.
    for (int i = 0; i < n; i++) moved[size_t(i)] = {REAL(points[i].x - ox), REAL(points[i].y - oy)};
    PixBufCopyClipped(ox, oy, target->picture, source->picture, n, moved.data());
    origin[0] = ox;
    origin[1] = oy;
    return 1;
}

// The test is on the whole pixel, not its alpha, so a pixel with alpha 0 but some colour is
// recoloured too. With rgb 0x00FF00, 0x80FF0000 becomes 0x8000FF00. The top byte of rgb is masked
// off and cannot disturb the alpha.
void PicRecolourPixels(int32_t stride, int32_t rows, int32_t columns, uint8_t* first,
                       uint32_t rgb) {
    for (int32_t y = 0; y < rows; y++) {
        auto* row = reinterpret_cast<uint32_t*>(first + ptrdiff_t(y) * stride);
        for (int32_t x = 0; x < columns; x++)
            if (row[x]) row[x] = (row[x] & 0xFF000000u) | (rgb & 0xFFFFFFu);
    }
}

// A PictureHandle is a pointer to the bitmap pointer, and either may be null. The local PixelLock
// ends with the call, so lock keeps the fields PictureUnlock needs to rebuild it.
int PictureLockPixelsOf(PictureHandle picture, PictureLock* lock) {
    if (!picture || !*picture) return 0;
    PixelLock pl;
    if (!PixelLockTake(*picture, false, &pl)) return 0;
    *lock = PictureLock{picture, int32_t(pl.data.Width), int32_t(pl.data.Height), pl.data.Stride,
                        static_cast<uint8_t*>(pl.data.Scan0)};
    return 1;
}

int PictureLockPixels(const StoredImage* image, PictureLock* lock) {
    return image ? PictureLockPixelsOf(image->picture, lock) : 0;
}

// Clearing picture makes a second unlock do nothing. As a failed lock leaves the structure
// untouched, picture must be null beforehand if this is to be called regardless of the result.
void PictureUnlock(PictureLock* lock) {
    if (!lock->picture) return;
    PixelLock pl{*lock->picture, {}};
    pl.data = BitmapData{UINT(lock->width),    UINT(lock->height), lock->stride,
                         PixelFormat32bppARGB, lock->first,        0};
    PixelLockRelease(&pl);
    lock->picture = nullptr;
}

// Neither index is checked here; the samplers limit theirs first and PicHitTest tests its own.
// With stride 40, row 2 and column 3 lie 2 * 40 + 3 * 4 = 92 bytes after first.
uint32_t* PicturePixelAddress(const PictureLock* lock, int32_t row, int32_t column) {
    const int32_t r = lock->stride < 0 ? lock->height - row - 1 : row;
    return reinterpret_cast<uint32_t*>(lock->first + ptrdiff_t(r) * std::abs(lock->stride) +
                                       ptrdiff_t(column) * 4);
}

namespace {

// v truncated toward zero, any value outside 0 ... limit - 1 becoming limit - 1.
int32_t limitIndex(double v, int32_t limit) {
    // The negated comparisons also catch NaN, and testing in doubles keeps huge values away from
    // the conversion. With limit 10, 9.7 gives 9 and -0.3 also gives 9, the last index and not the
    // first.
    if (!(v >= 0) || !(v < double(limit))) return limit - 1;
    return int32_t(v);
}

}  // namespace

// For y = 2.25 in a tall enough picture the rows are 2 and 3, with weights 192 and 64. On the last
// row both pointers name the same row. The sampler keeps the lock's address and pointers into its
// pixels, so the lock must stay held while PictureSampleAt is used.
void PictureSampleRows(PictureRowSampler* sampler, const PictureLock* lock, double y) {
    const int32_t r0 = limitIndex(y, lock->height);
    const int32_t r1 = r0 + 1 < lock->height ? r0 + 1 : r0;
    sampler->lock = lock;
    sampler->upper = PicturePixelAddress(lock, r0, 0);
    sampler->lower = PicturePixelAddress(lock, r1, 0);
    const double frac = std::isfinite(y) ? y - std::floor(y) : 0;
    sampler->w0 = int32_t((1 - frac) * 256);
    sampler->w1 = 256 - sampler->w0;
}

void PictureSampleAt(const PictureRowSampler* sampler, uint32_t* pixel, double x) {
    const int32_t width = sampler->lock->width;
    const int32_t c0 = limitIndex(x, width);
    const int32_t c1 = c0 + 1 < width ? c0 + 1 : width - 1;
    const double frac = std::isfinite(x) ? x - std::floor(x) : 0;
    const int32_t wc = int32_t((1 - frac) * 256);
    const uint32_t a = sampler->upper[c0], b = sampler->lower[c1];
    // The two taps lie on a diagonal, upper row at c0 and lower row at c1, and their weights add
    // up to 512. With w0 = 192 and x halfway between columns (wc = 128), a weighs 320 and b 64 +
    // 128 = 192. Each weight is multiplied by the pixel's alpha.
    const int64_t kA = int64_t(sampler->w0 + wc) * int64_t(a >> 24);
    const int64_t kB = int64_t(sampler->w1 - wc + 256) * int64_t(b >> 24);
    const int64_t sum = kA + kB;
    // Both taps contribute no alpha, and the divisions by sum below would be by zero.
    if (sum == 0) {
        const SketchRecord* sketch = CurrentSketch;
        const COLORREF bg =
            sketch ? sketch->settings.colours[kColourBackground] : RGB(255, 255, 255);
        *pixel = uint32_t(GetRValue(bg)) << 16 | uint32_t(GetGValue(bg)) << 8 | GetBValue(bg);
        return;
    }
    uint32_t out = uint32_t(sum / 512) << 24;
    // Since kA and kB include alpha, a transparent tap adds no colour of its own. In the example
    // above, a opaque and b transparent give alpha 320 * 255 / 512 = 159 with the colour of a
    // unchanged.
    for (int shift : {16, 8, 0}) {
        const int64_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
        out |= uint32_t((cb * kB + ca * kA) / sum) << shift;
    }
    *pixel = out;
}

// Fields are read with memcpy because dib may not be aligned. The offset is 64 bits wide, so a
// huge colour count cannot wrap round and pass the final test. That test covers the header and
// tables only; the length of the pixel data is left to the caller.
const uint8_t* DibBitsAddress(const uint8_t* dib, size_t size) {
    if (!dib || size < 4) return nullptr;
    uint32_t headerSize;
    std::memcpy(&headerSize, dib, 4);
    uint64_t offset;
    if (headerSize == 12) {
        if (size < 12) return nullptr;
        uint16_t bits;
        std::memcpy(&bits, dib + 10, 2);
        // The 12-byte core header has three-byte colour entries: at 8 bits, 12 + 3 * 256 = 780.
        offset = 12 + (bits <= 8 ? 3 * (uint64_t(1) << bits) : 0);
    } else {
        if (headerSize < 40 || size < 40) return nullptr;
        uint16_t bits;
        uint32_t compression, colours;
        std::memcpy(&bits, dib + 14, 2);
        std::memcpy(&compression, dib + 16, 4);
        std::memcpy(&colours, dib + 32, 4);
        // A count of 0 means a full table at 8 bits or fewer: with a 40-byte header and 8 bits the
        // pixels start at 40 + 4 * 256 = 1064. Compression 3, bit fields, adds three 4-byte masks.
        if (colours == 0 && bits <= 8) colours = uint32_t(1) << bits;
        offset = uint64_t(headerSize) + 4 * uint64_t(colours) + (compression == 3 ? 12 : 0);
    }
    return offset <= size ? dib + offset : nullptr;
}
