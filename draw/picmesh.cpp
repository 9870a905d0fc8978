// The image mesh of a picture under a point-to-point map: grid, tolerance classes, the sampling
// compute on the worker pool, guide lines, print scaling of quads, hit tests and the view-class
// row 7 hooks.
#include "draw/picmesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "calc/locus.h"
#include "calc/sampled.h"
#include "draw/picdata.h"
#include "draw/picture.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/heap.h"
#include "kernel/nesting.h"
#include "kernel/objref.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"

namespace {

// Kept below 32767 so that an accepted point still fits int16 after rounding; points farther out
// make their quads invalid.
constexpr double kCoordLimit = 30000.0;
constexpr int kChunk = 64;
// The mesh's parent list has fixed slots: 0 the image point, 1 the picture, 2 the driver point,
// and from 3 on the objects at which LocusRecomputeChain is told to start.
constexpr int kDriverIndex = 2;
constexpr int kChainStart = 3;

// Negative means no limit; 0 asks the pool for nothing and runs the one part on the calling
// thread.
int grantLimit = -1;
std::atomic<uint32_t> colourSamplings{0};

PicObject* pictureOf(GObj* mesh) {
    GObj* p = SampledParentAt(mesh, 1);
    return p && p->objClass == kPicClass ? reinterpret_cast<PicObject*>(p) : nullptr;
}

// The cast relies on view standing first in PicMeshRecord, because PicMeshAllocRecord hands out
// the address of that member.
PicMeshRecord* recordOf(GObj* mesh) {
    return static_cast<PicMeshRecord*>(SampledAsCurve(mesh)->viewRecord);
}

uint32_t packPoint(int16_t x, int16_t y) {
    Point16 p = {x, y};
    uint32_t word;
    std::memcpy(&word, &p, sizeof word);
    return word;
}

Point16 unpackPoint(uint32_t word) {
    Point16 p;
    std::memcpy(&p, &word, sizeof p);
    return p;
}

// COLORREF 0x00BBGGRR made opaque ARGB 0xFFRRGGBB.
uint32_t opaqueArgb(uint32_t colourRef) {
    return 0xFF000000u | ((colourRef & 0xFFu) << 16) | (colourRef & 0xFF00u) |
           ((colourRef >> 16) & 0xFFu);
}

// Averages each byte channel apart so that no carry reaches the next one, and truncates: 255, 255,
// 0 and 0 give 127.
uint32_t averageColour(const uint32_t c[4]) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; k++) sum += (c[k] >> shift) & 0xFFu;
        out |= ((sum >> 2) & 0xFFu) << shift;
    }
    return out;
}

struct MeshVertex {
    double x, y;      // the image point, sketch pixels
    uint32_t packed;  // rounded int16 x (low), y
    uint32_t colour;  // ARGB
    int32_t valid;
};

// Shared by every part; read-only while the pool runs.
struct MeshJob {
    int columns;
    double columnStep;
    double rowStep;
    Mat23 matrix;
    double tolerance;
    int sampleColours;
    const PictureLock* lock;
    // The array is written while the pool runs, but each part writes only the quad rows assigned
    // to it.
    MeshQuad* quads;
    int totalRows;
    double width;
    double height;
};

struct MeshPart {
    const MeshJob* job;
    ArenaList chain;  // the part's parent list: the mesh's own for part 0, else a copy
    GObj* driver;
    GObj* image;
    int firstRow;  // global grid row of the part's first quad row
    int rows;      // quad rows of the part
    Rect16 bounds;
    // Stays 0 when the part could not get its row buffers; PicMeshCompute then leaves the mesh
    // undefined.
    int32_t finished;
};

// Moves the part's driver to the picture point (x, y) and recomputes its chain; the image point's
// position, or false when it is undefined.
bool mapPoint(MeshPart* part, double x, double y, double* ox, double* oy) {
    const Mat23& m = part->job->matrix;
    PointObjSetValue(part->driver, m.a * x + m.b * y + m.c, m.d * x + m.e * y + m.f, 1, nullptr, 0);
    LocusRecomputeChain(part->chain, part->image, kChainStart, 0);
    if (!part->image->defined) return false;
    const GeomPoint p = PointObjPosition(part->image);
    *ox = p.x;
    *oy = p.y;
    return std::isfinite(p.x) && std::isfinite(p.y);
}

void growBounds(Rect16* r, int16_t x, int16_t y) {
    if (r->left > r->right) {
        *r = {x, y, x, y};
        return;
    }
    r->left = std::min(r->left, x);
    r->top = std::min(r->top, y);
    r->right = std::max(r->right, x);
    r->bottom = std::max(r->bottom, y);
}

// |(c - min) / (max - min) - 0.5| > t over the corners' range; a flat range wants c on it.
bool tornAxis(double c, double a, double b, double p, double q, double t) {
    // The image of a cell's centre should lie near the middle of the corners' range. With corners
    // from 10 to 20, a centre at 15 gives 0 and one at 19 gives 0.4, which is torn for t 0.25 but
    // not for 0.6.
    const double lo = std::min(std::min(a, b), std::min(p, q));
    const double hi = std::max(std::max(a, b), std::max(p, q));
    if (hi == lo) return c != lo;
    return std::fabs((c - lo) / (hi - lo) - 0.5) > t;
}

// The last row is exactly the picture height, free of rounding in the product. A row shared by two
// parts gets the same y in both, since it depends on the global index alone.
double sourceRowY(const MeshJob* job, int globalRow) {
    return globalRow == job->totalRows ? job->height : globalRow * job->rowStep;
}

// Walks the part's vertex rows from top to bottom and keeps just two. The row in below is mapped,
// the quads between above and below are written, then the two swap, so a part maps each of its
// grid vertices once. There is one more vertex row than quad rows, and the first only fills the
// buffer. Neighbouring parts both map the row on their border, so neither has to wait for the
// other.
void resamplePart(void* data) {
    auto* part = static_cast<MeshPart*>(data);
    const MeshJob* job = part->job;
    const int columns = job->columns;
    auto* above = static_cast<MeshVertex*>(RtAlloc(sizeof(MeshVertex) * size_t(columns + 1)));
    auto* below = static_cast<MeshVertex*>(RtAlloc(sizeof(MeshVertex) * size_t(columns + 1)));
    if (!above || !below) {
        RtFree(above);
        RtFree(below);
        return;
    }
    const bool imageColoured = part->image->constraint == kRowParamColour;
    PictureRowSampler sampler = {};
    for (int j = 0; j <= part->rows; j++) {
        const int globalRow = part->firstRow + j;
        const double y = sourceRowY(job, globalRow);
        if (job->sampleColours) PictureSampleRows(&sampler, job->lock, y);
        for (int c = 0; c <= columns; c++) {
            MeshVertex& v = below[c];
            const double x = c == columns ? job->width : c * job->columnStep;
            // The buffers are reused, so a vertex that fails to map must not keep the validity and
            // colour of an earlier row.
            v = {};
            double px = 0, py = 0;
            if (mapPoint(part, x, y, &px, &py) && std::fabs(px) <= kCoordLimit &&
                std::fabs(py) <= kCoordLimit) {
                v.valid = 1;
                v.x = px;
                v.y = py;
                const auto ix = int16_t(std::floor(px + 0.5)), iy = int16_t(std::floor(py + 0.5));
                v.packed = packPoint(ix, iy);
                growBounds(&part->bounds, ix, iy);
            }
            // An image point on row kRowParamColour overrides the picture's pixels. Its colour is
            // read right after mapping, while the chain still stands at this vertex.
            if (imageColoured) {
                v.colour = opaqueArgb(part->image->colour);
            } else if (job->sampleColours) {
                PictureSampleAt(&sampler, &v.colour, x);
            }
        }
        if (j > 0) {
            const int quadRow = globalRow - 1;
            const bool even = (quadRow & 1) == 0;
            MeshQuad* out = job->quads + size_t(quadRow) * size_t(columns);
            for (int i = 0; i < columns; i++) {
                MeshQuad& q = out[i];
                const MeshVertex& u0 = above[i];
                const MeshVertex& u1 = above[i + 1];
                const MeshVertex& l0 = below[i];
                const MeshVertex& l1 = below[i + 1];
                q.valid = u0.valid && u1.valid && l0.valid && l1.valid;
                // When neither source applies, q.colour is left alone and keeps the average from
                // an earlier compute; PicMeshCompute decides when that is allowed.
                if (job->sampleColours || imageColoured) {
                    const uint32_t colours[4] = {u0.colour, u1.colour, l1.colour, l0.colour};
                    q.colour = averageColour(colours);
                }
                // The check costs one more chain recompute per quad, for the middle of the cell,
                // so it is made only when the corners are valid and the tolerance is above 0.
                if (q.valid && job->tolerance > 0) {
                    double cx = 0, cy = 0;
                    const double sx = (i + 0.5) * job->columnStep, sy = y - job->rowStep / 2;
                    if (!mapPoint(part, sx, sy, &cx, &cy) ||
                        tornAxis(cx, u0.x, u1.x, l0.x, l1.x, job->tolerance) ||
                        tornAxis(cy, u0.y, u1.y, l0.y, l1.y, job->tolerance))
                        q.valid = 0;
                }
                // Even rows start at the upper left and odd rows at the lower left, so a vertex
                // shared by two rows has the same slot in both quads: the lower edge of row 0 is
                // in slots 3 and 2, and so is the upper edge of row 1. The parity comes from the
                // global row, or parts starting on an odd row would disagree. upperOf and lowerOf
                // undo this order.
                const uint32_t words[4] = {
                    even ? u0.packed : l0.packed, even ? u1.packed : l1.packed,
                    even ? l1.packed : u1.packed, even ? l0.packed : u0.packed};
                for (int k = 0; k < 4; k++) q.corners[k] = unpackPoint(words[k]);
                if (words[0] == words[1] && words[1] == words[2] && words[2] == words[3])
                    q.valid = 0;
            }
        }
        std::swap(above, below);
    }
    RtFree(above);
    RtFree(below);
    part->finished = 1;
}

// A copy of the chain for one part, with a private driver that the copies read.
ArenaList cloneChain(GObj* mesh, GObj* driver, GObj** driverCopy) {
    *driverCopy = nullptr;
    ArenaList copy = LocusChainClone(mesh);
    if (!copy) return 0;
    const ObjDuplicateFn duplicate = ObjClassTable[driver->objClass].duplicate;
    GObj* dup = duplicate ? duplicate(nullptr, driver) : nullptr;
    if (!dup) {
        LocusChainFree(mesh, &copy);
        return 0;
    }
    const ObjRef original = ObjRefOf(driver);
    const int count = ArenaCountOf(copy);
    // The cloned objects still name the mesh's own driver as a parent. Such references are turned
    // to the duplicate, or the part would read a point that another thread is moving.
    for (int i = kChainStart; i < count; i++) {
        GObj* o = GObjListAt(copy, i);
        int n = 0;
        uint32_t* items = ArenaCountAndPointer(o->parents, &n);
        for (int k = 0; k < n; k++)
            if (items[k] == original) items[k] = ObjRefOf(dup);
    }
    ArenaItems(copy)[kDriverIndex] = ObjRefOf(dup);
    *driverCopy = dup;
    return copy;
}

// The chain goes before the driver copy, since its objects name that copy as a parent.
void freeChain(GObj* mesh, ArenaList* copy, GObj* driverCopy) {
    LocusChainFree(mesh, copy);
    if (driverCopy) GObjDestroy(driverCopy, 0, 1);
}

}  // namespace

// ---- grid and tolerance

int PicMeshGridOf(int width, int height, int count, int* columns, int* rows) {
    *columns = *rows = 1;
    if (width <= 0 || height <= 0 || count <= 0) return 0;
    // The side of a square cell that would give count quads: 400 x 300 with 1200 quads gives 10,
    // so 40 columns and 30 rows. The rows are rounded down from count / columns, which keeps
    // columns * rows within count and so within the sample array.
    const double cell = std::sqrt(double(width) * double(height) / double(count));
    // Square cells of a picture far wider than high would ask for more columns than quads.
    *columns = std::clamp(int(double(width) / cell), 1, count);
    *rows = std::max(1, count / *columns);
    return 1;
}

int PicMeshGrid(GObj* mesh, int* columns, int* rows) {
    *columns = *rows = 1;
    const PicObject* pic = mesh ? pictureOf(mesh) : nullptr;
    if (!pic || !mesh->defined || !pic->obj.defined) return 0;
    return PicMeshGridOf(pic->imageWidth, pic->imageHeight,
                         SampledAsCurve(mesh)->domain.sampleCount, columns, rows);
}

// The tolerance is a double kept in two 32-bit words of the values; a shorter list reads as 0,
// which turns the torn-quad check off.
double PicMeshTolerance(GObj* mesh) {
    double t = 0;
    if (mesh && ArenaCountOf(mesh->values) >= 2)
        std::memcpy(&t, ArenaItems(mesh->values), sizeof t);
    return t;
}

// Zero has to be tested first, as it would otherwise pass the 0.001 test and become class 0. The
// four values of PicGridDensityValue each map back to their own class.
int PicGridDensityClassOf(double tolerance) {
    if (tolerance == 0) return 3;
    if (tolerance <= 0.001) return 0;
    if (tolerance <= 0.25) return 1;
    return 2;
}

int PicGridDensityClass(GObj* mesh) {
    return PicGridDensityClassOf(PicMeshTolerance(mesh));
}

double PicGridDensityValue(int densityClass) {
    static constexpr double kValues[4] = {0.001, 0.25, 0.6, 0.0};
    return densityClass >= 0 && densityClass < 4 ? kValues[densityClass] : 0;
}

int PicGridDensitySet(GObj* mesh, int densityClass) {
    const double t = PicGridDensityValue(densityClass);
    uint32_t words[2];
    std::memcpy(words, &t, sizeof words);
    // The list is rebuilt through a local handle whose address ArenaAppend takes; the mesh gets
    // the handle only once both words are in.
    if (ArenaCountOf(mesh->values) < 2) {
        ArenaList values = mesh->values;
        ArenaSetCount(values, 0);
        if (!ArenaAppend(&values, words[0]) || !ArenaAppend(&values, words[1])) return 0;
        mesh->values = values;
        return 1;
    }
    std::memcpy(ArenaItems(mesh->values), words, sizeof words);
    return 1;
}

// ---- compute

int PicMeshPartsRequested(int count, int sampleColours, int chainCurrent) {
    // One part per 1024 quads: 5000 quads ask for 4. The last count below 132096 already gives
    // 128, so the cap joins on without a step. Colour sampling, or a chain that is not current,
    // keeps the work in one part.
    if (sampleColours || !chainCurrent || count < 1024) return 1;
    if (count < 132096) return count / 1024;
    return 128;
}

void PicMeshSetGrantLimit(int limit) {
    grantLimit = limit;
}

uint32_t PicMeshColourSamplings() {
    return colourSamplings.load();
}

// Returns the mesh's own array, not a copy. The count is that of the samples, which can exceed
// columns * rows; PicMeshCompute marks the surplus invalid.
MeshQuad* PicMeshQuads(GObj* mesh, int* count) {
    *count = 0;
    if (!mesh || mesh->objClass != kClassSampled || mesh->constraint != kRowPictureImage)
        return nullptr;
    SampledCurve* c = SampledAsCurve(mesh);
    if (!c->samples || c->sampleSize != sizeof(MeshQuad)) return nullptr;
    *count = c->domain.sampleCount;
    return static_cast<MeshQuad*>(c->samples);
}

void PicMeshCompute(GObj* obj) {
    // Cleared first so that each early return below leaves the mesh undefined instead of showing
    // outdated quads.
    obj->defined = 0;
    int count = 0;
    MeshQuad* quads = PicMeshQuads(obj, &count);
    PicObject* pic = pictureOf(obj);
    GObj* image = SampledParentAt(obj, 0);
    GObj* driver = SampledParentAt(obj, kDriverIndex);
    PicMeshRecord* record = recordOf(obj);
    if (!quads || count <= 0 || !pic || !pic->obj.defined || !image || !record || !driver ||
        driver->objClass != kClassPoint || image->objClass != kClassPoint)
        return;
    const StoredImage* stored = pic->imageIndex ? ImageStoreGet(pic->imageIndex) : nullptr;
    if (!stored || !stored->picture) return;
    // Colours read from the picture depend on the quad count and the picture's generation, not on
    // where the mapped points fall, so a change of the map alone reuses the colours already in the
    // quads.
    const bool sampleColours =
        count != record->cachedCount || pic->imageGeneration != record->cachedGeneration;
    PictureLock lock = {};
    if (sampleColours && !PictureLockPixelsOf(stored->picture, &lock)) return;

    int columns = 1, rows = 1;
    PicMeshGridOf(pic->imageWidth, pic->imageHeight, count, &columns, &rows);
    MeshJob job = {};
    job.columns = columns;
    job.columnStep = double(pic->imageWidth) / columns;
    job.rowStep = double(pic->imageHeight) / rows;
    job.matrix = pic->matrix;
    job.tolerance = PicMeshTolerance(obj);
    job.sampleColours = sampleColours;
    job.lock = &lock;
    job.quads = quads;
    job.totalRows = rows;
    job.width = pic->imageWidth;
    job.height = pic->imageHeight;

    int requested = PicMeshPartsRequested(count, sampleColours, LocusChainIsCurrent(obj));
    // With no more parts than rows, share below is at least 1 and no part is left without a quad
    // row.
    requested = std::min(requested, rows);
    if (grantLimit >= 0) requested = std::min(requested, grantLimit);
    PoolJob pool = {};
    const int granted = requested > 0 ? PoolJobCreate(requested, int(sizeof(MeshPart)), &pool) : 0;
    const int parts = granted > 0 ? granted : 1;
    MeshPart single = {};
    auto partAt = [&](int k) {
        return granted > 0 ? reinterpret_cast<MeshPart*>(pool.parts + size_t(k) * sizeof(MeshPart))
                           : &single;
    };

    bool ok = true;
    {
        LocusDriverScope hold(obj);
        NestingScope nested;
        std::vector<GObj*> driverCopies(size_t(parts), nullptr);
        const int share = rows / parts;
        for (int k = 0; k < parts; k++) {
            MeshPart* part = partAt(k);
            *part = {};
            part->job = &job;
            part->firstRow = k * share;
            // The last part takes the remainder: 10 rows in 4 parts are 2, 2, 2 and 4.
            part->rows = k == parts - 1 ? rows - k * share : share;
            part->bounds = {0x7fff, 0x7fff, -32768, -32768};
            // Part 0 works on the mesh's own objects and needs no copy. The others need private
            // ones because mapping moves the driver point, and parts sharing it would overwrite
            // each other's position.
            if (k == 0) {
                part->chain = obj->parents;
                part->driver = driver;
                part->image = image;
            } else if (ok) {
                part->chain = cloneChain(obj, driver, &driverCopies[size_t(k)]);
                ok = part->chain != 0;
                if (ok) {
                    part->driver = driverCopies[size_t(k)];
                    part->image = GObjListAt(part->chain, 0);
                }
            }
        }
        if (ok) {
            if (granted > 0) {
                PoolRun(resamplePart, &pool);
            } else {
                resamplePart(&single);
            }
        }
        // Runs after a failed clone too, to free the copies made before it. Part 0 is left out
        // because its chain belongs to the mesh.
        for (int k = 1; k < parts; k++) {
            MeshPart* part = partAt(k);
            if (part->chain) freeChain(obj, &part->chain, driverCopies[size_t(k)]);
        }
        Rect16 bounds = {0x7fff, 0x7fff, -32768, -32768};
        for (int k = 0; ok && k < parts; k++) {
            const MeshPart* part = partAt(k);
            if (!part->finished) ok = false;
            if (!Rect16IsEmpty(&part->bounds)) Rect16Union(&bounds, &part->bounds);
        }
        if (granted > 0) PoolJobRelease(&pool);
        if (ok && !Rect16IsEmpty(&bounds)) {
            obj->bounds = bounds;
            obj->defined = 1;
            for (size_t i = size_t(columns) * size_t(rows); i < size_t(count); i++)
                quads[i].valid = 0;
        }
    }
    if (sampleColours) {
        // The cache key is stored only after success; otherwise the next compute would reuse
        // colours that may not have been fully written.
        if (obj->defined) {
            record->cachedCount = count;
            record->cachedGeneration = pic->imageGeneration;
            colourSamplings++;
        }
        PictureUnlock(&lock);
    }
}

// ---- guide lines

namespace {

// Remembers whether a stroke is open on the builder. Op 0 goes out before a stroke's first point,
// 1 with each point and 2 when the stroke ends.
struct Line {
    GfxPolyline* builder;
    bool open;
};

void lineBreak(Line* line) {
    if (line->open) line->builder->op(2, line->builder, 0, 0, 0);
    line->open = false;
}

void linePoint(Line* line, double x, double y) {
    if (!line->open) line->builder->op(0, line->builder, 0, 0, 4);
    line->open = true;
    line->builder->op(1, line->builder, float(x), float(y), 0);
}

Point16 upperOf(const MeshQuad& q, int row, int k) {
    // k 0 the left (U(i)), 1 the right (U(i + 1)).
    return (row & 1) == 0 ? q.corners[k] : q.corners[3 - k];
}

Point16 lowerOf(const MeshQuad& q, int row, int k) {
    return (row & 1) == 0 ? q.corners[3 - k] : q.corners[k];
}

GeomPoint between(Point16 a, Point16 b, double f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

// A line along grid row r at fraction f between its upper and lower edges.
void rowLine(const MeshQuad* quads, int columns, int r, double f, GfxPolyline* builder) {
    Line line = {builder, false};
    for (int i = 0; i < columns; i++) {
        const MeshQuad& q = quads[size_t(r) * size_t(columns) + size_t(i)];
        // An invalid quad ends the stroke, so the line shows a gap and starts afresh at the left
        // edge of the next valid quad.
        if (!q.valid) {
            lineBreak(&line);
            continue;
        }
        const GeomPoint left = between(upperOf(q, r, 0), lowerOf(q, r, 0), f);
        const GeomPoint right = between(upperOf(q, r, 1), lowerOf(q, r, 1), f);
        // Later quads of a stroke add only their right end, because their left end is the point
        // just added.
        if (!line.open) linePoint(&line, left.x, left.y);
        linePoint(&line, right.x, right.y);
    }
    lineBreak(&line);
}

// A line down grid column c at fraction f between its left and right edges.
void columnLine(const MeshQuad* quads, int columns, int rows, int c, double f,
                GfxPolyline* builder) {
    Line line = {builder, false};
    for (int r = 0; r < rows; r++) {
        const MeshQuad& q = quads[size_t(r) * size_t(columns) + size_t(c)];
        if (!q.valid) {
            lineBreak(&line);
            continue;
        }
        const GeomPoint top = between(upperOf(q, r, 0), upperOf(q, r, 1), f);
        const GeomPoint bottom = between(lowerOf(q, r, 0), lowerOf(q, r, 1), f);
        if (!line.open) linePoint(&line, top.x, top.y);
        linePoint(&line, bottom.x, bottom.y);
    }
    lineBreak(&line);
}

}  // namespace

void PicMeshDrawGridMarks(GObj* mesh, GfxPolyline* builder, int all) {
    int columns = 0, rows = 0, count = 0;
    const MeshQuad* quads = PicMeshQuads(mesh, &count);
    if (!quads || !builder || !PicMeshGrid(mesh, &columns, &rows)) return;
    if (size_t(columns) * size_t(rows) > size_t(count)) return;
    rowLine(quads, columns, 0, 0, builder);
    rowLine(quads, columns, rows - 1, 1, builder);
    // The inner lines pair a row with a fraction of it. For 9 rows they are row 4 at 0.5, row 2 at
    // 0.25 and row 6 at 0.75, that is 4.5, 2.25 and 6.75: exactly a half, a quarter and three
    // quarters. For other counts the row is rounded down and a line can be off by less than one
    // row.
    if (all && rows > 2) rowLine(quads, columns, (rows - 1) / 2, 0.5, builder);
    if (all && rows > 5) {
        rowLine(quads, columns, (rows - 1) / 4, 0.25, builder);
        rowLine(quads, columns, int((rows - 1) * 0.75), 0.75, builder);
    }
    columnLine(quads, columns, rows, 0, 0, builder);
    columnLine(quads, columns, rows, columns - 1, 1, builder);
    if (all && columns > 2) columnLine(quads, columns, rows, (columns - 1) / 2, 0.5, builder);
    if (all && columns > 5) {
        columnLine(quads, columns, rows, (columns - 1) / 4, 0.25, builder);
        columnLine(quads, columns, rows, int((columns - 1) * 0.75), 0.75, builder);
    }
}

// ---- print scaling

void PicMeshScaleQuad(MeshQuad* quad) {
    // Scales in place, adding the origin before the factor is applied, so a second call would
    // scale twice. The corners of an invalid quad are left as they are.
    if (!quad->valid) return;
    for (Point16& p : quad->corners) {
        p.x = ViewScaleValue(double(p.x) + PrintScale.origin.x, PrintScale.factor);
        p.y = ViewScaleValue(double(p.y) + PrintScale.origin.y, PrintScale.factor);
    }
}

// ---- hit tests

namespace {

// Tests quads in runs of kChunk. The box round a run's valid corners is tried first, and the quads
// themselves are looked at only when it answers, so boxHit has to accept each box that could hold
// a hit. The first hit ends the search.
template <typename Hit, typename Box>
int hitQuads(GObj* mesh, Hit hit, Box boxHit) {
    int count = 0;
    const MeshQuad* quads = PicMeshQuads(mesh, &count);
    if (!quads || !mesh->defined) return 0;
    for (int start = 0; start < count; start += kChunk) {
        const int end = std::min(count, start + kChunk);
        Rect16 box = {0x7fff, 0x7fff, -32768, -32768};
        for (int i = start; i < end; i++) {
            if (!quads[i].valid) continue;
            for (const Point16& p : quads[i].corners) growBounds(&box, p.x, p.y);
        }
        if (Rect16IsEmpty(&box) || !boxHit(box)) continue;
        for (int i = start; i < end; i++)
            if (quads[i].valid && hit(quads[i])) return 1;
    }
    return 0;
}

}  // namespace

int PicMeshHitPoint(Point16 pt, GObj* mesh) {
    return hitQuads(
        mesh, [&](const MeshQuad& q) { return GeomPointInPolygon16(pt, q.corners, 4) != 0; },
        [&](const Rect16& box) {
            return pt.x >= box.left && pt.x <= box.right && pt.y >= box.top && pt.y <= box.bottom;
        });
}

int PicMeshHitRect(const Rect16* r, GObj* mesh) {
    if (!r) return 0;
    return hitQuads(
        mesh,
        [&](const MeshQuad& q) {
            for (int k = 0; k < 4; k++)
                if (Rect16HitsSegment(r, q.corners[k], q.corners[(k + 1) & 3])) return true;
            return false;
        },
        [&](const Rect16& box) { return Rect16Overlap(r, &box) != 0; });
}

// ---- view-class row 7

void PicMeshRecordSize(int, GObj*, int* firstValue, int* recordSize) {
    *firstValue = 2;
    *recordSize = int(sizeof(MeshQuad));
}

ViewClassRecord* PicMeshAllocRecord() {
    auto* r = static_cast<PicMeshRecord*>(KernelAlloc(sizeof(PicMeshRecord), kAllocZero));
    if (!r) return nullptr;
    // No mesh has -1 quads, so the first PicMeshCompute finds a mismatch and samples the colours.
    r->cachedCount = -1;
    return &r->view;
}

void PicMeshFreeRecord(void* record) {
    KernelFree(record);
}

namespace {

// Stores nothing, which leaves PicMeshRestore nothing to put back; it answers 0.
void meshSnapshot(const ViewClassContext*, GObj*, void*) {}

}  // namespace

ViewClassCopier PicMeshSnapshotKind(ViewClassContext* context, GObj*) {
    if (context) context->mode = 4;
    return meshSnapshot;
}

int PicMeshRestore(const ViewClassContext*, GObj*, const void*) {
    return 0;
}

void PicMeshDrawRow(DrawPort* port, GObj* owner, ViewClassRecord*, ViewClassEnumerator, void*) {
    ViewClassDrawImageMesh(port, owner);
}

void PicMeshDrawRowSelected(DrawPort* port, GObj* owner, ViewClassRecord*, ViewClassEnumerator,
                            void*) {
    ViewClassDrawImageMeshSelected(port, owner);
}

void PicMeshDrawRowScaled(DrawPort* port, GObj* owner, ViewClassRecord*, ViewClassEnumerator,
                          void*) {
    ViewClassDrawImageMeshInstances(port, owner);
}

// Like the other row functions, this one only adapts the signature: the record, enumerator and
// last argument are unused, because the quads are reached through the owner.
int PicMeshHitRow(Point16 pt, GObj* owner, ViewClassRecord*, ViewClassEnumerator, void*) {
    return PicMeshHitPoint(pt, owner);
}

int PicMeshRectRow(const Rect16* r, GObj* owner, ViewClassRecord*, ViewClassEnumerator, void*) {
    return PicMeshHitRect(r, owner);
}
