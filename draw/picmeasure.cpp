// Measures of a picture's pixels for other subsystems: the height profile (the highest opaque point
// of each column strip, in sketch coordinates) and the alpha census (whether a picture has opaque
// and transparent pixels), the census parts run on the worker pool.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/picdata.h"
#include "draw/picture.h"
#include "kernel/pool.h"

namespace {

// Alpha 127 already counts as opaque and 126 does not, in the profile and the census alike.
constexpr uint32_t kOpaqueAlpha = 127;

// Each part sets only its own two flags, so the workers need no locking; PicAlphaCensus combines
// them after the run.
struct CensusPart {
    const PictureLock* lock;
    int32_t firstRow;
    int32_t lastRow;
    int32_t opaque;
    int32_t transparent;
};

void censusPart(void* part) {
    auto* p = static_cast<CensusPart*>(part);
    for (int32_t row = p->firstRow; row <= p->lastRow; row++) {
        const uint32_t* pixel = PicturePixelAddress(p->lock, row, 0);
        for (int32_t column = 0; column < p->lock->width; column++) {
            if (pixel[column] >> 24 >= kOpaqueAlpha)
                p->opaque = 1;
            else
                p->transparent = 1;
        }
        if (p->opaque && p->transparent) return;
    }
}

}  // namespace

// The caller's arrays must hold n entries. A height means something only where filled is 1, and x0
// and step are written only when 1 is returned.
int PicHeightProfile(int n, GObj* obj, int* count, double* heights, int32_t* filled, double* x0,
                     double* step) {
    *count = 0;
    if (n <= 0) return 0;
    std::fill(filled, filled + n, 0);
    if (!obj || obj->objClass != kPicClass || !obj->defined) return 0;
    PicObject* pic = reinterpret_cast<PicObject*>(obj);
    const StoredImage* image = pic->imageIndex ? ImageStoreGet(pic->imageIndex) : nullptr;
    if (!image || !image->picture) return 0;
    double lo = pic->corners[0].x, hi = lo;
    for (const GeomPoint& c : pic->corners) lo = std::min(lo, c.x), hi = std::max(hi, c.x);
    const double extent = hi - lo;
    const Mat23& m = pic->matrix;
    // The horizontal distance in the sketch that one pixel step covers. Strips are made no
    // narrower than this: 200 pixels at a = 0.5 and b = 0 span 100, which gives 200 strips, or n
    // if that is less.
    const double unit = std::max(std::fabs(m.a), std::fabs(m.b));
    // A zero or non-finite unit or extent has no strips (and would divide by zero).
    if (!(unit > 0) || !std::isfinite(unit) || !(extent > 0) || !std::isfinite(extent)) return 0;
    const double strips = std::min(std::trunc(extent / unit), double(n));
    if (!(strips >= 2)) return 0;
    const int k = int(strips);
    PictureLock lock;
    if (!PictureLockPixels(image, &lock)) return 0;
    const int w = std::min<int>(pic->imageWidth, lock.width);
    const int h = std::min<int>(pic->imageHeight, lock.height);
    for (int row = 0; row < h; row++) {
        const uint32_t* pixel = PicturePixelAddress(&lock, row, 0);
        for (int column = 0; column < w; column++) {
            if (pixel[column] >> 24 < kOpaqueAlpha) continue;
            const double px = column + 0.5, py = row + 0.5;
            const double x = m.a * px + m.b * py + m.c, y = m.d * px + m.e * py + m.f;
            const int s = std::clamp(int((x - lo) * k / extent), 0, k - 1);
            // Sketch y grows downwards, so the smallest y is the highest point. The filled flag is
            // tested first because heights is not initialised here.
            if (!filled[s] || y < heights[s]) heights[s] = y;
            filled[s] = 1;
        }
    }
    PictureUnlock(&lock);
    *count = k;
    *x0 = lo;
    *step = extent / k;
    return 1;
}

// One part per 64 rows, twice that for wide images: 512 x 640 gives 20, and a height of 40 still
// gives 1.
int PicCensusParts(int width, int height) {
    int parts = height / 64;
    if (width > 256) parts *= 2;
    return std::max(parts, 1);
}

// The ranges are inclusive and meet without gap or overlap: 10 rows in 3 parts are 0 to 2, 3 to 5
// and 6 to 9. The 64-bit product cannot overflow.
void PicCensusRows(int part, int parts, int height, int32_t* firstRow, int32_t* lastRow) {
    *firstRow = int32_t(int64_t(part) * height / parts);
    *lastRow = int32_t(int64_t(part + 1) * height / parts) - 1;
}

// Both results stay 0 when there is no image or when the lock or the pool fails, so callers can
// tell this from a finished census of a nonempty image.
void PicAlphaCensus(PictureHandle image, int* opaque, int* transparent) {
    *opaque = *transparent = 0;
    PictureLock lock;
    if (!image || !PictureLockPixelsOf(image, &lock)) return;
    PoolJob job{};
    const int granted =
        PoolJobCreate(PicCensusParts(lock.width, lock.height), int(sizeof(CensusPart)), &job);
    if (granted <= 0) {
        PictureUnlock(&lock);
        return;
    }
    // Rows are divided by the granted count, not the requested one, or some would go unread.
    for (int i = 0; i < granted; i++) {
        CensusPart part = {&lock, 0, -1, 0, 0};
        PicCensusRows(i, granted, lock.height, &part.firstRow, &part.lastRow);
        std::memcpy(job.parts + size_t(i) * sizeof(CensusPart), &part, sizeof part);
    }
    PoolRun(censusPart, &job);
    for (int i = 0; i < granted; i++) {
        CensusPart part;
        std::memcpy(&part, job.parts + size_t(i) * sizeof(CensusPart), sizeof part);
        *opaque |= part.opaque;
        *transparent |= part.transparent;
    }
    PoolJobRelease(&job);
    PictureUnlock(&lock);
}
