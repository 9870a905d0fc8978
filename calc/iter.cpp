// Iterations (object class 14) and iterated images (object class 15).
#include "calc/iter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/measure.h"
#include "calc/table.h"
#include "docfile/docsvc.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/viewclass.h"
#include "kernel/arena.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/nesting.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/textsvc.h"

// State shared between calls: a run of failed buffer requests counted across calls of
// IterImageCount, and the changes that IterSetProperty gathers between properties 4 and 5.
IterGlobalState IterGlobals = {};

// Drops an open batch along with the failure count; changes gathered in that batch are then not
// refreshed.
void IterResetGlobals() {
    IterGlobals = {};
}

namespace {

constexpr int kRowIterationTable = 106;  // the value table of an iteration
constexpr int kGenusValue = 28;

// An unchecked cast: the caller must know the class already, or test it with isIteration first.
IterObject* iterOf(GObj* obj) {
    return reinterpret_cast<IterObject*>(obj);
}

IteratedImage* imageOf(GObj* obj) {
    return reinterpret_cast<IteratedImage*>(obj);
}

bool isIteration(const GObj* obj) {
    return obj && obj->objClass == kClassIterRule;
}

bool isImage(const GObj* obj) {
    return obj && obj->objClass == kClassIterImage;
}

// The floor of 1 keeps a zero or negative preference from forbidding every copy.
int64_t maxCopies() {
    return std::max<int64_t>(1, KernelPrefs.maxIterationSamples);
}

// Keeps a scope inside a raised nesting counter.
struct Nested {
    // Raised here and lowered in the destructor, so that the early return of IterRebuild restores
    // the counter too.
    Nested() { KernelNestingCounter++; }
    ~Nested() { NestingLower(); }
    // A copy would lower the counter a second time for one raise.
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
};

// Where the parts of an iteration's parent list begin.
struct Layout {
    // With a depth parameter, 2 pre-images and 3 maps, the parameter is entry 0, the pre-images
    // are 1 and 2, the map images 3 to 8 in blocks of 2 for each map, and dependents start at 9.
    int first;  // the first pre-image
    int n;      // pre-images
    int b;      // maps
    int dependents;
    int count;  // parents
    bool valid;
};

Layout layoutOf(GObj* obj) {
    const IterObject* it = iterOf(obj);
    Layout l{};
    // An iteration to depth keeps its depth parameter in entry 0, which shifts everything else by
    // one.
    l.first = obj->constraint == kRowIterationToDepth ? 1 : 0;
    l.n = it->preImageCount;
    l.b = it->mapCount;
    l.count = ArenaCountOf(obj->parents);
    l.dependents = l.first + l.n * (1 + std::max(l.b, 0));
    // The list must hold the parameter, the pre-images and every map's block in full; having no
    // dependents is allowed. The record stores both counts in 16 bits, hence 0xffff.
    l.valid = l.n > 0 && l.b > 0 && l.n <= 0xffff && l.b <= 0xffff && l.dependents <= l.count;
    return l;
}

GObj* parentAt(GObj* obj, int i) {
    return GObjListAt(obj->parents, i);
}

// The state an iteration moves in a pre-image: defined, then a point's coordinates or a value.
struct State {
    // For a point a and b are x and y and valueDefined is unused; for a value a holds the number
    // and b is unused.
    int32_t defined;
    int32_t valueDefined;
    double a;
    double b;
};

// An object that is neither a point nor has a value part yields its defined flag alone.
State stateOf(GObj* obj) {
    State s{obj->defined, 0, 0, 0};
    if (obj->objClass == kClassPoint) {
        const GeomPoint p = PointObjPosition(obj);
        s.a = p.x;
        s.b = p.y;
    } else if (CalcValuePart* v = CalcValueOf(obj)) {
        s.valueDefined = v->valueDefined;
        s.a = v->value;
    }
    return s;
}

// Writes the fields directly and recomputes nothing, so whatever depends on the object is stale
// until recomputeDependents runs.
void setState(GObj* obj, const State& s) {
    obj->defined = s.defined;
    if (obj->objClass == kClassPoint) {
        auto* p = reinterpret_cast<PointObject*>(obj);
        p->x = s.a;
        p->y = s.b;
    } else if (CalcValuePart* v = CalcValueOf(obj)) {
        v->valueDefined = s.valueDefined;
        v->value = s.a;
    }
}

// The view record of an image brought up to date with its buffer; null without copies. With
// scratch the image's own record is only read and scratch, a copy of it, is brought up to date:
// paint bands drawing one image at once write nothing they share.
ViewClassRecord* imageView(GObj* obj, ViewClassRecord* scratch = nullptr) {
    IteratedImage* img = imageOf(obj);
    const int row = img->viewClass;
    if (!img->copies || !img->view || row < 0 || row >= kViewClassCount) return nullptr;
    GObj* source = parentAt(obj, 0);
    if (!source) return nullptr;
    int first = 0, size = 0;
    // The size is asked of the source each time, because the source may need a larger record than
    // it did when the buffer was made.
    ViewClassTable[row].recordSize(0, source, &first, &size);
    const int colour = img->colourCopies ? 4 : 0;
    // The record and its optional 4 colour bytes must fit in one slot of the buffer. When they no
    // longer do, the image has no view until IterImageResize makes a buffer with the new size.
    if (size <= 0 || size + colour > img->copySize) return nullptr;
    // Without scratch the shared record is written below, which must not happen while several
    // bands paint.
    if (!scratch) PoolCheckNotInBand("iterated image view");
    ViewClassRecord* view = scratch ? scratch : img->view;
    if (scratch) *scratch = *img->view;
    view->row = row;
    view->context.mode = 0;
    view->context.recordSize = size;
    // The stride is the rounded slot size and can exceed recordSize, so readers must step by
    // stride and not by recordSize.
    view->context.stride = img->copySize;
    view->context.copyColours = img->colourCopies;
    return view;
}

void drawImage(DrawPort* port, GObj* obj, int mode) {
    IteratedImage* img = imageOf(obj);
    // A paint band only reads: the cull took the pending flag and brought the record up to date
    // (IterImagePaintPrepare), and the band draws through its own copy of the record.
    const bool band = PoolInPaintBand();
    ViewClassRecord scratch{};
    if (!band) img->pending = 0;
    // A view class that is not drawn in bands gets no scratch record even inside a band, so
    // imageView then runs its band check.
    ViewClassRecord* view =
        imageView(obj, band && ViewClassDrawnInBands(img->viewClass) ? &scratch : nullptr);
    if (!port || !view) return;
    const ViewClassRow& row = ViewClassTable[view->row];
    const ViewClassDrawFn draw = mode == 0   ? row.draw
                                 : mode == 1 ? row.drawSelected
                                             : row.drawScaled;
    // The view class draws through IterImageWalk, which hands it the recorded copies one by one
    // and decides which of them show.
    if (draw) draw(port, obj, view, IterImageWalk, obj);
}

bool isIterationTable(const GObj* obj) {
    return obj && obj->objClass == kClassTable && obj->constraint == kRowIterationTable;
}

// The iteration's children of a kind that name it as their parent at slot, each once: its
// iterated images (slot 1) or its value tables (slot 0).
std::vector<GObj*> childrenOf(GObj* iteration, bool (*kind)(const GObj*), int slot) {
    std::vector<GObj*> out;
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(iteration->children, &count);
    for (int i = 0; i < count; i++) {
        GObj* c = ObjRefDeref(items[i]);
        // The slot test leaves out children that use the iteration in another role, and the search
        // keeps an object listed twice from being resized or filled twice.
        if (kind(c) && parentAt(c, slot) == iteration &&
            std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return out;
}

std::vector<GObj*> imagesOf(GObj* iteration) {
    return childrenOf(iteration, isImage, 1);
}

std::vector<GObj*> tablesOf(GObj* iteration) {
    return childrenOf(iteration, isIterationTable, 0);
}

}  // namespace

// --- Depth rule ---

int64_t IterPowerSum(int64_t b, int64_t k) {
    // Adds b + b^2 + ... + b^k, the number of copies in a tree of b maps and k levels: for b = 3
    // and k = 3 that is 3 + 9 + 27 = 39.
    if (k <= 0 || b <= 0) return 0;
    // One map adds one copy at each level. The shortcut also spares a loop over a depth that can
    // be large.
    if (b == 1) return k;
    int64_t sum = 0, term = 1;
    for (int64_t i = 0; i < k; i++) {
        // Both tests run before the arithmetic, so a sum that is too large comes back as INT64_MAX
        // and still compares as over any smaller limit.
        if (term > INT64_MAX / b) return INT64_MAX;
        term *= b;
        if (sum > INT64_MAX - term) return INT64_MAX;
        sum += term;
    }
    return sum;
}

// Gives the greatest depth, up to the one asked for, whose copies fit in maxCopies.
int IterDepthLimit(int maps, int64_t depth, int64_t maxCopies) {
    if (depth <= 0) return 0;
    maxCopies = std::max<int64_t>(1, maxCopies);
    // With one map the depth is also the number of copies, so the smallest limit decides.
    if (maps < 2) return int(std::min<int64_t>({depth, maxCopies, INT32_MAX}));
    // Branching trees are capped first and then lowered level by level. Two maps at depth 4 with
    // room for 20 copies need 30, so the depth becomes 3, which needs 14. The loop stops at 1, so
    // depth 1 stays even when the maps alone exceed the limit.
    int d = int(std::min<int64_t>(depth, kIterMaxBranchDepth));
    while (d > 1 && IterPowerSum(maps, d) > maxCopies) d--;
    return d;
}

// An undefined, negative, infinite or NaN parameter gives depth 0, which means no copies.
int IterDepthFromParam(GObj* value, int maps) {
    if (!value || !value->defined) return 0;
    const CalcValuePart* v = CalcValueOf(value);
    if (!v || !v->valueDefined) return 0;
    const double x = v->value;
    if (!std::isfinite(x) || x < 0) return 0;
    const int64_t limit = maxCopies();
    // The comparison is made in double before the cast, because converting a double outside the
    // range of int64_t is undefined. The cast truncates, so 3.9 gives depth 3.
    int64_t d = x >= double(limit) ? limit : int64_t(x);
    // Applies the branch cap alone; fitting the copies of the whole tree under the limit is left
    // to IterImageCount.
    if (maps >= 2) d = std::min<int64_t>(d, kIterMaxBranchDepth);
    return int(d);
}

// Sizes the image buffers and tables for a depth and lowers the depth until they fit. The depth
// reached goes to the object and back through the argument; the result is true when it is the one
// asked for and nothing failed.
bool IterImageCount(GObj* iteration, int* depth) {
    IterObject* it = iterOf(iteration);
    const int b = std::max(1, it->mapCount);
    const int requested = std::max(0, *depth);
    int d = IterDepthLimit(b, requested, maxCopies());
    for (;;) {
        const int count = int(IterPowerSum(b, d));
        bool failed = false;
        // An iteration with another toolIndex gets its count and depth below, but no storage.
        if (iteration->toolIndex == -1) {
            // Images that already have the right count keep their buffer. After a failure the
            // next, lower count is applied to all of them again, so images resized before the
            // failure do not keep the larger one.
            for (GObj* img : imagesOf(iteration))
                if (imageOf(img)->copyCount != count && !IterImageResize(img, count)) failed = true;
            // Only a rebuild that is the only one in progress fills tables, and the rebuild
            // raises the counter after this count: reserving inside another rebuild would empty
            // a table that nothing refills.
            if (KernelNestingCounter == 0)
                for (GObj* table : tablesOf(iteration))
                    if (!TableReserveRows(table, count + 1)) failed = true;
        }
        // At depth 0 there is nothing left to lower: a table whose rows could not be reserved
        // stays empty.
        if (!failed || d <= 0) {
            it->imageCount = count;
            it->depth = d;
            // The failure count outlives the call and is cleared by a success, so after repeated
            // failures a later call reaches the shallow depths sooner.
            if (!failed) IterGlobals.countFailures = 0;
            *depth = d;
            return d == requested && !failed;
        }
        IterGlobals.countFailures++;
        // Steps down one level at a time, then jumps to 2 after the third failure. Starting from a
        // clear count, a request for 6 that keeps failing tries 6, 5, 4, 2, 1 and 0.
        d = IterGlobals.countFailures > 2 && d > 2 ? 2 : d - 1;
    }
}

// --- The iteration ---

uint32_t IterNewSeed() {
    // The two draws are separate statements because the operands of one expression have no fixed
    // evaluation order; this way a given generator state yields one seed.
    const uint32_t first = uint32_t(GeomNextRandom());
    const uint32_t second = uint32_t(GeomNextRandom());
    return (first << 16) | second;
}

namespace {

// One run of a rebuild: the parts of the parent list, the children and the saved pre-images.
struct Generation {
    GObj* iteration;
    Layout layout;
    int depth;
    std::vector<GObj*> images;
    std::vector<GObj*> tables;  // value tables to fill: empty inside another rebuild
    // Doubles as the row number in the value tables, where row 0 holds the starting values.
    int copies;                 // substitutions made so far
    std::vector<GObj*> random;  // points on paths among the dependents
    // Runs parallel to images, with null for an image that cannot record.
    std::vector<ViewClassCopier> copiers;
    // One entry for each pre-image, used by substitute when it must read everything before
    // writing.
    std::vector<State> scratch;
    bool useRandom;
};

GObj* preImage(const Generation& g, int i) {
    return parentAt(g.iteration, g.layout.first + i);
}

// Maps count from 0, and the 1 in the sum skips the pre-images. With first = 1 and n = 2, map 1
// and i = 0 give entry 1 + 2 * 2 + 0 = 5.
GObj* imageUnder(const Generation& g, int map, int i) {
    return parentAt(g.iteration, g.layout.first + g.layout.n * (1 + map) + i);
}

// Works in the order of the parent list, which must place an object after those it depends on. Map
// images built from the pre-images are among these dependents, so this also prepares the images
// for the next substitution.
void recomputeDependents(const Generation& g) {
    for (int i = g.layout.dependents; i < g.layout.count; i++)
        if (GObj* d = parentAt(g.iteration, i)) GObjRecompute(d, nullptr, 0);
}

// Random points: mode 0 counts the saved doubles, 1 saves the parameters, 2 draws a random place
// on each path, 3 writes the saved parameters back; 2 and 3 recompute the points.
int randomPoints(Generation& g, int mode) {
    IterObject* it = iterOf(g.iteration);
    int at = 0;
    for (GObj* p : g.random) {
        uint32_t* items = ArenaItems(p->values);
        // At most four 32-bit words are kept for each point, which is what its two saved doubles
        // hold.
        const int n = std::min(ArenaCountOf(p->values), 4);
        if (mode == 0) {
            at += 2;
            continue;
        }
        if (at + 2 > it->randomSaveCount) break;
        double* save = it->randomSaves + at;
        at += 2;
        if (mode == 1) {
            // Zeroed first, so a point with fewer than four words still saves defined bits.
            uint32_t words[4] = {};
            if (n > 0) std::memcpy(words, items, sizeof(uint32_t) * size_t(n));
            // The doubles serve as raw storage: bits are copied, not numbers converted, so they
            // must not be read as values.
            std::memcpy(save, words, sizeof words);
            continue;
        }
        if (mode == 2) {
            GObj* path = parentAt(p, 0);
            const CurveClassRow* row = path && path->defined ? CurveRowOf(path) : nullptr;
            // A point whose path is undefined or offers no random place keeps its parameter.
            if (!row || !row->randomPoint) continue;
            CurveParamBlock block{};
            double param = 0;
            GeomPoint out{};
            row->randomPoint(path, 0, nullptr, &block, &param, &out);
            if (n > 0) std::memcpy(items, block.items, sizeof(uint32_t) * size_t(n));
        } else {
            uint32_t words[4];
            std::memcpy(words, save, sizeof words);
            if (n > 0) std::memcpy(items, words, sizeof(uint32_t) * size_t(n));
        }
        // Brings the position in line with the new parameter, before anything built on the point
        // is recomputed.
        GObjRecompute(p, nullptr, 0);
    }
    return at;
}

// Substitutes the images of map m for the pre-images. When an image is a pre-image that an
// earlier substitution of this map overwrites, every image is read into a snapshot first.
void substitute(Generation& g, int m) {
    const int n = g.layout.n;
    bool snapshot = false;
    // If a map swaps A and B, then B's image is A, which the first assignment has already
    // overwritten, so a snapshot is needed. If A takes B and B takes C, B is read before it
    // changes and direct copying works.
    for (int i = 0; i < n && !snapshot; i++) {
        GObj* im = imageUnder(g, m, i);
        for (int j = 0; j < i; j++)
            if (im == preImage(g, j)) snapshot = true;
    }
    if (snapshot) {
        // The reads finish before the first write, so no pre-image sees a value from this same
        // substitution.
        for (int i = 0; i < n; i++) g.scratch[size_t(i)] = stateOf(imageUnder(g, m, i));
        for (int i = 0; i < n; i++) setState(preImage(g, i), g.scratch[size_t(i)]);
        return;
    }
    for (int i = 0; i < n; i++) {
        GObj* im = imageUnder(g, m, i);
        GObj* pre = preImage(g, i);
        // A pre-image that the map leaves fixed already holds its own image.
        if (im == pre) continue;
        // The class's own copier is used when both objects share the class; otherwise the plain
        // State fields are carried over.
        const ObjIterateFn copy = GObjClassRows[pre->objClass].iterate;
        if (copy && im->objClass == pre->objClass)
            copy(im, pre);
        else
            setState(pre, stateOf(im));
    }
}

// Appends one copy of each image's source.
void recordCopies(Generation& g) {
    for (size_t k = 0; k < g.images.size(); k++) {
        GObj* obj = g.images[k];
        IteratedImage* img = imageOf(obj);
        GObj* source = parentAt(obj, 0);
        // An image without a source, buffer or copier records nothing, and its copiesMade stays 0.
        if (!source || !img->copies || !g.copiers[k]) continue;
        // An undefined source adds nothing to the rectangles but still takes its slot below.
        // IterImageWalk computes tree positions from the slot index, so a skipped slot would shift
        // all later copies.
        if (source->defined) {
            img->pendingDefined = 1;
            Rect16Union(&img->pendingBounds, &source->bounds);
            Rect16Union(&img->pendingExtent, &source->bounds);
            if (ObjClassTable[source->objClass].secondRectExtent) {
                // The extent also covers what is drawn outside the bounds, a label for instance,
                // so that repaints and erasures reach it.
                Rect16Union(&img->pendingExtent, &source->extent);
                Rect16 label;
                if (LabelGetRect(source, &label)) Rect16Union(&img->pendingExtent, &label);
            }
        }
        // The rectangles above go on growing after the buffer is full; what stops here is the
        // writing past its end.
        if (img->copiesMade >= img->copyCount) continue;
        auto* record = static_cast<char*>(img->copies) + size_t(img->copiesMade) * img->copySize;
        img->copiesMade++;
        // The copier receives a local context, so anything it changes there does not carry over to
        // the next copy.
        ViewClassContext context = img->view->context;
        g.copiers[k](&context, source, record);
        if (img->colourCopies)
            std::memcpy(record + context.recordSize, &source->colour, sizeof(uint32_t));
    }
}

// One substitution by map m, made at level L, giving copies of level + 1.
void step(Generation& g, int m, int level) {
    // The order matters: the pre-images move first, then random points pick their places, then the
    // dependents follow both, and only then are the sources and table values fit to be recorded.
    substitute(g, m);
    if (g.useRandom) randomPoints(g, 2);
    recomputeDependents(g);
    recordCopies(g);
    g.copies++;
    // The count has just been raised, so the first substitution, made at level 0, fills row 1 with
    // level 1.
    for (GObj* table : g.tables) TableFillRow(table, g.copies, level + 1);
}

// Depth-first generation of a tree of two or more maps from level L.
bool generateTree(Generation& g, int level) {
    // Copies come out parent before children: two maps at depth 2 give map 0, its two children,
    // map 1, its two children, six in all. IterImageWalk relies on this order.
    const int n = g.layout.n, b = g.layout.b;
    std::vector<State> later;
    if (level < g.depth) {
        // Going down into one branch overwrites the map images, so those of maps 1 to b - 1 are
        // saved for this node. Map 0 is used at once and needs no saving.
        later.resize(size_t(n) * size_t(b - 1));
        for (int m = 1; m < b; m++)
            for (int i = 0; i < n; i++)
                later[size_t(m - 1) * size_t(n) + size_t(i)] = stateOf(imageUnder(g, m, i));
    }
    for (int m = 0; m < b; m++) {
        // Puts back the map's images as they stood at this node, undoing what the previous branch
        // did to them.
        if (m > 0)
            for (int i = 0; i < n; i++)
                setState(imageUnder(g, m, i), later[size_t(m - 1) * size_t(n) + size_t(i)]);
        step(g, m, level);
        // The pre-images and map images are now those of the new copy, which is exactly the start
        // its children need. The recursion goes no deeper than g.depth.
        if (level + 1 < g.depth) generateTree(g, level + 1);
    }
    return true;
}

}  // namespace

// Regenerates all copies by really moving the pre-images through the maps, recording the sources
// after each move, and then putting every object back where it was.
void IterRebuild(GObj* obj) {
    IterObject* it = iterOf(obj);
    // The count comes before Nested raises the counter, since table rows are reserved at counter
    // 0. A nested rebuild keeps the buffers it has, except with a depth parameter, whose value may
    // have changed in the meantime.
    if (KernelNestingCounter == 0 || obj->constraint == kRowIterationToDepth) {
        int d = it->depth;
        IterImageCount(obj, &d);
    }
    Nested nested;
    // An inverted rectangle, which is empty. The iteration itself stays undefined and without
    // area; its images carry what is shown.
    obj->bounds = {0x7fff, 0x7fff, int16_t(0x8000), int16_t(0x8000)};
    obj->defined = 0;
    Generation g{};
    g.iteration = obj;
    g.layout = layoutOf(obj);
    g.depth = it->depth;
    g.images = imagesOf(obj);
    const Layout& l = g.layout;
    bool usable = l.valid;
    // Each parent up to the dependents must exist and share the class of its pre-image. The
    // remainder finds that pre-image: with first = 1 and n = 2, entry 5 gives (5 - 1) % 2 = 0, so
    // entry 1.
    for (int i = l.first; usable && i < l.dependents; i++) {
        GObj* p = parentAt(obj, i);
        GObj* pre = p ? parentAt(obj, l.first + (i - l.first) % l.n) : nullptr;
        usable = p && pre && p->objClass == pre->objClass;
    }
    for (GObj* img : g.images) {
        IteratedImage* image = imageOf(img);
        // Done before the usable test returns, so that an iteration that cannot run leaves its
        // images with no copies and undefined instead of showing old ones.
        image->pending = 1;
        image->pendingDefined = 0;
        Rect16SetEmpty(&image->pendingBounds);
        Rect16SetEmpty(&image->pendingExtent);
        image->copiesMade = 0;
        ViewClassRecord* view = imageView(img);
        GObj* source = parentAt(img, 0);
        ViewClassCopier copier = nullptr;
        if (view && ViewClassTable[view->row].snapshot)
            copier = ViewClassTable[view->row].snapshot(&view->context, source);
        image->prepared = copier != nullptr;
        // A null copier is pushed too, since recordCopies finds copiers by the index of the image.
        g.copiers.push_back(copier);
    }
    // From here on objects get moved; no return may come before the restoring steps at the end.
    if (!usable) return;

    // The random points, their saved parameters and the generator's seed.
    uint32_t kernelSeed = GeomRandomSeed();
    // Without images the random points are not collected and stay where they are, even when value
    // tables are filled.
    if (!g.images.empty()) {
        for (int i = l.dependents; i < l.count; i++) {
            GObj* d = parentAt(obj, i);
            if (d && d->constraint == kRowPointOnPath) g.random.push_back(d);
        }
        const int words = randomPoints(g, 0);
        // The save buffer is replaced when the number of points changes. If the allocation fails
        // the count stays 0, and this rebuild goes on without moving random points.
        if (words != it->randomSaveCount) {
            KernelFree(it->randomSaves);
            it->randomSaves = nullptr;
            it->randomSaveCount = 0;
            if (words > 0) {
                it->randomSaves =
                    static_cast<double*>(KernelAlloc(sizeof(double) * size_t(words), kAllocZero));
                if (it->randomSaves) it->randomSaveCount = words;
            }
        }
    }
    const bool saves = it->randomSaves && !g.random.empty();
    g.useRandom = saves && it->randomPoints;
    if (saves) {
        // Starting from the iteration's own seed makes each rebuild draw the same places, so
        // random images do not jump when something else moves. The kernel's seed is put back at
        // the end.
        GeomSetRandomSeed(it->seed);
        randomPoints(g, 1);
    }

    std::vector<State> start(size_t(l.n));
    // Saved after the random parameters and before the first step, these are the values the sketch
    // must show again afterwards.
    for (int i = 0; i < l.n; i++) start[size_t(i)] = stateOf(preImage(g, i));
    g.scratch.resize(size_t(l.n));
    // Entry 0 holds the starting values; each substitution then fills one entry. Rebuilds inside
    // another one (nested iterations, temporary moves) leave the tables as they are.
    if (KernelNestingCounter < 2) g.tables = tablesOf(obj);
    // The raise made by Nested counts too, so an outermost rebuild sees a counter of 1 and is the
    // one that has tables here.
    for (GObj* table : g.tables) TableFillRow(table, 0, 0);
    if (g.depth > 0) {
        // One map runs as a loop, because its depth may reach the copy limit and recursion would
        // use stack for each level.
        if (l.b == 1) {
            for (int level = 0; level < g.depth; level++) step(g, 0, level);
        } else {
            generateTree(g, 0);
        }
    }
    // With one map the sources still stand at the last copy, so their final position must be read
    // before the pre-images are put back.
    if (l.b == 1) {
        for (GObj* img : g.images) {
            GObj* source = parentAt(img, 0);
            if (!source || source->objClass != kClassPoint) continue;
            IteratedImage* image = imageOf(img);
            const GeomPoint p = PointObjPosition(source);
            image->finalDefined = g.depth > 0 && source->defined;
            image->finalX = p.x;
            image->finalY = p.y;
        }
    }
    // Restoring goes in the order of dependence: pre-images here, then the random points'
    // parameters, then all dependents.
    for (int i = 0; i < l.n; i++) setState(preImage(g, i), start[size_t(i)]);
    // The map images were overwritten by the tree's saved states; the recompute below restores
    // them with every other dependent.
    if (saves) {
        randomPoints(g, 3);
        GeomSetRandomSeed(kernelSeed);
    }
    recomputeDependents(g);
}

// The depth must be set before IterRebuild, which reads it and sizes the buffers for this kind of
// iteration even inside another rebuild.
void IterCompute(GObj* obj, const ObjRef*) {
    IterObject* it = iterOf(obj);
    it->depth = IterDepthFromParam(parentAt(obj, 0), it->mapCount);
    IterRebuild(obj);
}

void IterDraw(DrawPort*, GObj*) {}

int IterHitTest(Point16, GObj*) {
    return 0;
}

// Fills in a new object from an IterInitData, unlike the overload above, which only limits a
// depth. Without data the counts stay 0, and layoutOf then reports the layout as invalid.
int IterDepthLimit(GObj* obj, void* data) {
    if (!obj) return 1;
    IterObject* it = iterOf(obj);
    IterInitData init{};
    if (data) std::memcpy(&init, data, sizeof init);
    it->preImageCount = std::max(0, init.preImageCount);
    it->mapCount = std::max(0, init.mapCount);
    it->finalOnly = init.finalOnly != 0;
    it->randomPoints = init.randomPoints != 0;
    it->seed = init.seed;
    it->depth = IterDepthLimit(it->mapCount, init.depth, maxCopies());
    it->imageCount = int(IterPowerSum(std::max(1, it->mapCount), it->depth));
    // Set without freeing, so this must not run on an object that already owns a save buffer.
    it->randomSaves = nullptr;
    it->randomSaveCount = 0;
    return 1;
}

// Clearing the pointer and count together keeps randomPoints from writing to a freed buffer.
void IterFree(GObj* obj) {
    IterObject* it = iterOf(obj);
    KernelFree(it->randomSaves);
    it->randomSaves = nullptr;
    it->randomSaveCount = 0;
}

// The fields are little-endian at fixed offsets, and the bytes between them stay zero. The counts
// keep their low 16 bits, which covers every layout that layoutOf accepts.
void IterRecordEncode(const IterObject* it, uint8_t* bytes) {
    std::memset(bytes, 0, kIterRecordSize);
    StoreLe(bytes + 2, it->randomPoints ? 1 : 0, 2);
    StoreLe(bytes + 4, it->finalOnly ? 1 : 0, 2);
    StoreLe(bytes + 6, uint16_t(it->preImageCount), 2);
    StoreLe(bytes + 8, uint16_t(it->mapCount), 2);
    StoreLe(bytes + 12, it->seed, 4);
    StoreLe(bytes + 16, uint32_t(it->depth), 4);
}

// A record that is too short changes nothing in the object. A longer one is decoded from its known
// part and reported as kPickleLong. The save buffer is not touched.
int IterRecordDecode(const uint8_t* bytes, int size, IterObject* it) {
    if (!bytes || size < kIterRecordSize) return kPickleBadRecord;
    it->randomPoints = LoadLe(bytes + 2, 2) != 0;
    it->finalOnly = LoadLe(bytes + 4, 2) != 0;
    it->preImageCount = int32_t(LoadLe(bytes + 6, 2));
    it->mapCount = int32_t(LoadLe(bytes + 8, 2));
    it->seed = uint32_t(LoadLe(bytes + 12, 4));
    uint32_t depth = uint32_t(LoadLe(bytes + 16, 4));
    // The field at offset 0 is consulted when the one at 16 is zero. The encoder leaves offset 0
    // at zero, so a depth of 0 written by it still reads as 0.
    if (depth == 0) depth = uint32_t(LoadLe(bytes, 4));
    // A depth from a file is clamped before any copy buffer is sized by it.
    it->depth = IterDepthLimit(it->mapCount, int64_t(depth), maxCopies());
    it->imageCount = int(IterPowerSum(std::max(1, it->mapCount), it->depth));
    return size > kIterRecordSize ? kPickleLong : 0;
}

int IterStreamRecord(PickleContext* ctx) {
    PickleSide& src = ctx->source;
    PickleSide& dst = ctx->destination;
    if (ctx->pass == kPicklePassMeasure) {
        dst.size = kIterRecordSize;
        return 0;
    }
    // Swaps the object's settings with the buffer's, whichever side the object is on; the cursors
    // do not move.
    if (ctx->pass == kPicklePassExchange) {
        GObj* obj = dst.kind == kPickleSideObject ? dst.obj : src.obj;
        uint8_t* bytes = dst.kind == kPickleSideObject ? src.cursor : dst.cursor;
        if (!obj || !bytes) return kPickleNoData;
        uint8_t own[kIterRecordSize];
        // The current settings are encoded first, because decoding overwrites them.
        IterRecordEncode(iterOf(obj), own);
        if (int r = IterRecordDecode(bytes, kIterRecordSize, iterOf(obj))) return r;
        std::memcpy(bytes, own, kIterRecordSize);
        return 0;
    }
    int result = 0;
    // The transfer passes through a local record, so objects and buffers can stand on either side
    // in any combination.
    uint8_t bytes[kIterRecordSize];
    if (src.kind == kPickleSideObject) {
        if (!src.obj) return kPickleNoData;
        IterRecordEncode(iterOf(src.obj), bytes);
    } else {
        if (!src.cursor || src.size < kIterRecordSize) return kPickleBadRecord;
        std::memcpy(bytes, src.cursor, kIterRecordSize);
        if (src.size > kIterRecordSize && src.kind == kPickleSideRecord) result = kPickleLong;
    }
    if (dst.kind == kPickleSideObject) {
        if (!dst.obj) return kPickleNoData;
        IterRecordDecode(bytes, kIterRecordSize, iterOf(dst.obj));
    } else {
        if (!dst.cursor) return kPickleNoData;
        // A negative size skips this check, so the caller must then provide room for a full record
        // itself.
        if (dst.size >= 0 && dst.size < kIterRecordSize) return kPickleAbort;
        std::memcpy(dst.cursor, bytes, kIterRecordSize);
    }
    if (ctx->advance) {
        // Cursors advance by the fixed record size even when the source is longer; an object side
        // has no cursor to move.
        if (src.kind != kPickleSideObject) src.cursor += kIterRecordSize;
        if (dst.kind != kPickleSideObject) dst.cursor += kIterRecordSize;
    }
    return result;
}

// The iteration draws nothing, so it offers no drawing properties; IterImagePropertyMask answers
// for its images.
uint32_t IterPropertyMask(GObj*) {
    return 0;
}

int IterColourCategory(GObj*) {
    return 6;
}

// The depth parameter must be a value. A pre-image or map image is a point or a value according to
// what the given parent is, while dependents and bad indexes get 1.
int IterParentGenus(GObj* iteration, int i, GObj* parent) {
    if (!isIteration(iteration) || i < 0) return 1;
    const Layout l = layoutOf(iteration);
    if (l.first == 1 && i == 0) return kGenusValue;
    if (i >= l.first && i < l.dependents)
        return parent && GenusIsA(parent->genus, kGenusPoint) ? kGenusPoint : kGenusValue;
    return 1;
}

int IterTerminalPoint(GObj* obj, GeomPoint* out) {
    if (isIteration(obj)) {
        // The first image of a point decides, even when it has no final position; later images are
        // not tried.
        for (GObj* img : imagesOf(obj)) {
            GObj* source = parentAt(img, 0);
            if (source && source->objClass == kClassPoint) return IterTerminalPoint(img, out);
        }
        return 0;
    }
    if (!isImage(obj)) return 0;
    const IteratedImage* img = imageOf(obj);
    // Set for iterations with one map, since a branching tree has no single last point.
    if (!img->finalDefined) return 0;
    if (out) *out = {img->finalX, img->finalY};
    return 1;
}

// --- Creation ---

GObj* IterDependentsOf(GObj* seeds, GObj** conflict) {
    if (conflict) *conflict = nullptr;
    SketchRecord* s = CurrentSketch;
    if (!s || !seeds) return nullptr;
    // The generation mark spreads from the seeds to their dependents, so one parent test finds
    // direct and indirect dependents alike.
    const uint32_t mark = GraphNewGeneration();
    for (GObj* o = seeds; o; o = o->chainNext) o->visitMark = mark;
    auto isSeed = [&](GObj* obj) {
        for (GObj* o = seeds; o; o = o->chainNext)
            if (o == obj) return true;
        return false;
    };
    GObj* first = nullptr;
    GObj** tail = &first;
    // One pass is enough provided the sketch lists parents before children. With seed A, M built
    // on A and C built on M, M is marked in time for C to be found.
    for (GObj* obj = s->firstObject; obj; obj = obj->listNext) {
        int count = 0;
        const uint32_t* items = ArenaCountAndPointer(obj->parents, &count);
        bool hit = false;
        for (int i = 0; i < count && !hit; i++) {
            const GObj* p = ObjRefDeref(items[i]);
            hit = p && p != obj && p->visitMark == mark;
        }
        if (!hit) continue;
        // A seed that depends on another seed cannot be moved independently. Null is returned with
        // conflict set, which tells it from the plain null of having no dependents.
        if (isSeed(obj)) {
            if (conflict) *conflict = obj;
            return nullptr;
        }
        obj->visitMark = mark;
        // The result uses the same chainNext links as the seed chain, so it lasts until the next
        // pass that links objects this way.
        obj->chainNext = nullptr;
        *tail = obj;
        tail = &obj->chainNext;
    }
    return first;
}

namespace {

// Destroys an object after adding the area it was drawn over (every copy of an image, their labels
// included) to the update rectangle, so that the next repaint takes it off the screen.
void destroyDrawn(GObj* obj) {
    // Both rectangles are added before GObjDestroy, while the object still has them.
    SketchInvalidateObject(obj);
    if (obj->defined && obj->hidden == 0 && ObjClassTable[obj->objClass].secondRectExtent)
        SketchUnionUpdateRect(&obj->extent);
    GObjDestroy(obj, 1, 1);
}

}  // namespace

void IterDestroyWithImages(GObj* iteration) {
    if (!iteration) return;
    if (GObj** order = GObjUpdateOrderArray(iteration)) {
        int n = 0;
        while (order[n]) n++;
        // The array ends with null and is walked backwards, so that dependents go before the
        // objects they depend on.
        for (int i = n - 1; i >= 0; i--) destroyDrawn(order[i]);
        KernelFree(order);
        return;
    }
    // Without room for the order: the children an iteration makes, then the iteration.
    for (GObj* table : tablesOf(iteration)) destroyDrawn(table);
    for (GObj* img : imagesOf(iteration)) destroyDrawn(img);
    destroyDrawn(iteration);
}

namespace {

// Prunes the dependents part of the iteration's parent list to the objects that an image of a
// map or a child's source needs. False when out of memory (the list then stays).
bool pruneDependents(GObj* iteration, const std::vector<GObj*>& children) {
    const Layout l = layoutOf(iteration);
    // Marks climb from the map images and child sources to their ancestors. If C is built on M and
    // has an image, both stay; H, built on M but used by no child, is dropped.
    const uint32_t mark = GraphNewGeneration();
    auto visit = [&](GObj* obj) {
        if (obj) GraphSetAncestorVisitor(GraphMarkVisited, mark, 1, obj);
    };
    for (int i = l.first + l.n; i < l.dependents; i++) visit(parentAt(iteration, i));
    for (GObj* c : children) {
        if (isImage(c)) {
            visit(parentAt(c, 0));
        } else {
            int count = ArenaCountOf(c->parents);
            // Entry 0 of a table is the iteration itself, so its sources begin at 1.
            for (int i = 1; i < count; i++) visit(parentAt(c, i));
        }
    }
    ArenaList kept = 0;
    for (int i = 0; i < l.count; i++) {
        GObj* p = parentAt(iteration, i);
        // Entries before the dependents are kept unconditionally, because layoutOf finds them by
        // position.
        if (i >= l.dependents && (!p || p->visitMark != mark)) continue;
        if (!GObjListAppend(&kept, p)) {
            ArenaFree(&kept);
            return false;
        }
    }
    // The old list is held until the new one is accepted, so that a failure can link the iteration
    // to its former parents again.
    ArenaList old = iteration->parents;
    GObjUnlinkFromParents(iteration);
    iteration->parents = 0;
    if (!GObjSetParents(iteration, kept)) {
        ArenaFree(&kept);
        iteration->parents = 0;
        GObjSetParents(iteration, old);
        return false;
    }
    ArenaFree(&old);
    return true;
}

}  // namespace

// Builds the iteration, an image for each copyable dependent and, on request, one value table. The
// mapping holds the pre-images first, then each map's images: with n = 2 and two maps, entries
// 0-1, 2-3 and 4-5. A failure after creation destroys what was made and returns null.
GObj* IterSeedImage(int maps, int preImageCount, GObj* const* mapping, GObj* depthParam, int depth,
                    int finalOnly, int omitPointImages, int tabulate, int randomPoints, int preview,
                    int* hasPointImages, int* hasOtherImages, int* hasValues) {
    int points = 0, others = 0, values = 0;
    auto report = [&]() {
        if (hasPointImages) *hasPointImages = points;
        if (hasOtherImages) *hasOtherImages = others;
        if (hasValues) *hasValues = values;
    };
    // Clears the three outputs at once, so the early returns below leave them defined.
    report();
    const int n = preImageCount;
    if (maps < 1 || n < 1 || !mapping || !CurrentSketch) return nullptr;
    GObj* seeds = nullptr;
    // Runs backwards so that the chain ends up in the order of the mapping.
    for (int i = n - 1; i >= 0; i--) {
        if (!mapping[i]) return nullptr;
        mapping[i]->chainNext = seeds;
        seeds = mapping[i];
    }
    GObj* conflict = nullptr;
    GObj* dependents = IterDependentsOf(seeds, &conflict);
    if (conflict) return nullptr;
    ArenaList parents = 0;
    bool ok = !depthParam || GObjListAppend(&parents, depthParam);
    for (int i = 0; ok && i < n * (1 + maps); i++)
        ok = mapping[i] && GObjListAppend(&parents, mapping[i]);
    for (GObj* d = dependents; ok && d; d = d->chainNext) {
        // Dependents with a free constraint are left out of the parent list and so get neither an
        // image nor a table entry.
        if (GObjValidRow(d->constraint) && (ConstraintTable[d->constraint].flags & kConstraintFree))
            continue;
        ok = GObjListAppend(&parents, d);
    }
    if (!ok) {
        ArenaFree(&parents);
        return nullptr;
    }
    // A parameter overrides the depth argument.
    if (depthParam) depth = IterDepthFromParam(depthParam, maps);
    IterInitData init = {n, maps, depth, finalOnly != 0, randomPoints != 0, IterNewSeed()};
    uint16_t status = 0;
    GObj* iteration = GObjCreate(depthParam ? kRowIterationToDepth : kRowIteration, 0, parents,
                                 &init, 0, 1, 0, &status);
    if (!iteration) return nullptr;
    iteration->preview = preview ? 1 : 0;

    std::vector<GObj*> children;
    ArenaList tableParents = 0;  // [iteration, values...] once a value is met
    const Layout l = layoutOf(iteration);
    for (int i = l.dependents; i < l.count; i++) {
        GObj* d = parentAt(iteration, i);
        if (!d) continue;
        const int view = ObjClassTable[d->objClass].viewClass;
        // Texts are copied only when merged, and hidden == 1 excludes a dependent while other
        // hidden states do not.
        const bool copyable = d->hidden != 1 && view < kViewClassCount &&
                              (view != kViewTexts || d->constraint == kRowMergedText);
        if (!copyable) {
            if (d->hidden == 0 && d->constraint != kRowDynamicText && TableSourceAllowed(d)) {
                // Set even when no table is wanted, so the caller learns that there are values to
                // tabulate.
                values = 1;
                // The iteration goes in first, because tablesOf recognises a table by its parent
                // at slot 0.
                if (tabulate && !tableParents && !GObjListAppend(&tableParents, iteration)) {
                    ArenaFree(&tableParents);
                    IterDestroyWithImages(iteration);
                    report();
                    return nullptr;
                }
                if (tabulate && !GObjListAppend(&tableParents, d)) {
                    ArenaFree(&tableParents);
                    IterDestroyWithImages(iteration);
                    report();
                    return nullptr;
                }
            }
            continue;
        }
        if (d->objClass == kClassPoint) {
            // Reported before the omission is applied, so the caller can tell points left out from
            // points that do not exist.
            points = 1;
            if (omitPointImages) continue;
        } else {
            others = 1;
        }
        ArenaList imageParents = 0;
        GObj* image = nullptr;
        // Source at slot 0 and iteration at slot 1: imagesOf, the drawing code and
        // IterImageCompute all depend on this order.
        if (GObjListAppend(&imageParents, d) && GObjListAppend(&imageParents, iteration))
            image =
                GObjCreate(kRowIteratedImage, d->hidden, imageParents, nullptr, 0, 1, 0, &status);
        else
            ArenaFree(&imageParents);
        if (!image) {
            ArenaFree(&tableParents);
            IterDestroyWithImages(iteration);
            report();
            return nullptr;
        }
        image->preview = preview ? 1 : 0;
        children.push_back(image);
    }
    report();
    if (tableParents) {
        GObj* table = GObjCreate(kRowIterationTable, 0, tableParents, nullptr, 0, 1, 0, &status);
        if (!table) {
            IterDestroyWithImages(iteration);
            return nullptr;
        }
        table->preview = preview ? 1 : 0;
        children.push_back(table);
    }
    // With all children in place the buffers are sized together. A depth lowered for lack of room
    // is accepted, not treated as a failure.
    IterImageCount(iteration, &iterOf(iteration)->depth);
    // A preview keeps its full parent list and makes no undo record.
    if (preview) return iteration;
    if (!pruneDependents(iteration, children)) {
        IterDestroyWithImages(iteration);
        return nullptr;
    }
    // Undo detaches the record's objects first to last and redo puts them back last first: the
    // images, newest first, come before the iteration they depend on, so that a redo gives the
    // iteration back its images in their order.
    GObj* chain = nullptr;
    GObj** tail = &chain;
    for (auto c = children.rbegin(); c != children.rend(); ++c) {
        *tail = *c;
        tail = &(*c)->chainNext;
    }
    *tail = iteration;
    iteration->chainNext = nullptr;
    const UndoDescriptor d = {kUndoActionConstruct, -1, 0, nullptr};
    if (UndoRecordObjectList(&d, chain, 0) != 0) {
        IterDestroyWithImages(iteration);
        return nullptr;
    }
    return iteration;
}

// --- Properties ---

void IterRefreshImages(GObj* iteration, int recompute) {
    // Nothing is refreshed for an iteration with another toolIndex.
    if (!iteration || iteration->toolIndex != -1) return;
    if (recompute) {
        GObjUpdateFrom(iteration);
        return;
    }
    for (GObj* img : imagesOf(iteration)) SketchInvalidateObject(img);
}

// Properties 0 to 3 are depth, final copies only, seed and random points; 4 opens a batch and 5
// closes it with at most one refresh. A value equal to the present one does nothing.
void IterSetProperty(int64_t value, int property, GObj* iteration) {
    IterGlobalState& gs = IterGlobals;
    if (property == 4) {
        gs.batch = 1;
        gs.batchRecompute = 0;
        gs.batchRedraw = 0;
        gs.batchIteration = iteration;
        return;
    }
    if (property == 5) {
        // The gathered flags are taken and the batch is closed before the refresh runs.
        const int recompute = gs.batchRecompute, redraw = gs.batchRedraw;
        GObj* target = iteration ? iteration : gs.batchIteration;
        gs.batch = 0;
        gs.batchRecompute = gs.batchRedraw = 0;
        gs.batchIteration = nullptr;
        if (target && (recompute || redraw)) IterRefreshImages(target, recompute);
        return;
    }
    if (!isIteration(iteration)) return;
    IterObject* it = iterOf(iteration);
    int recompute = 0, redraw = 0;
    switch (property) {
        case 0: {
            if (value < 0 || value == it->depth) return;
            int d = int(std::min<int64_t>(value, INT32_MAX));
            // The depth reached may be lower than the one asked for when the copies do not fit.
            IterImageCount(iteration, &d);
            recompute = redraw = 1;
            break;
        }
        case 1:
            if ((value != 0) == (it->finalOnly != 0)) return;
            it->finalOnly = value != 0;
            // Changing this setting needs no recompute: all copies are recorded either way and
            // IterImageWalk picks those to show.
            redraw = 1;
            break;
        case 2: {
            // A value of 0 asks for a new seed, so 0 cannot be set as a seed here.
            const uint32_t seed = value == 0 ? IterNewSeed() : uint32_t(value);
            if (seed == it->seed) return;
            it->seed = seed;
            // A seed has an effect only while random points are switched on and an earlier rebuild
            // found some.
            recompute = it->randomPoints && it->randomSaves;
            break;
        }
        case 3:
            if ((value != 0) == (it->randomPoints != 0)) return;
            it->randomPoints = value != 0;
            recompute = it->randomSaves != nullptr;
            break;
        default:
            return;
    }
    if (gs.batch) {
        gs.batchRecompute |= recompute;
        gs.batchRedraw |= redraw;
        // The batch remembers the first iteration changed; closing it refreshes that one unless
        // another is passed in.
        if (!gs.batchIteration) gs.batchIteration = iteration;
        return;
    }
    if (recompute || redraw) IterRefreshImages(iteration, recompute);
}

GObj* IterationsOfSelection(int* count) {
    int n = 0;
    GObj* first = nullptr;
    GObj** tail = &first;
    SketchRecord* s = CurrentSketch;
    if (s) {
        const uint32_t mark = GraphNewGeneration();
        for (GObj* o = s->selection; o; o = o->selNext) {
            // An image names its iteration at slot 1 and a value table at slot 0; other selected
            // objects contribute nothing.
            GObj* it = isImage(o)                            ? parentAt(o, 1)
                       : o->constraint == kRowIterationTable ? parentAt(o, 0)
                                                             : nullptr;
            // The mark lists an iteration once even when several of its images are selected.
            if (!isIteration(it) || it->visitMark == mark) continue;
            it->visitMark = mark;
            it->chainNext = nullptr;
            *tail = it;
            tail = &it->chainNext;
            n++;
        }
    }
    if (count) *count = n;
    return first;
}

bool IterSelectionHasIteration(int any) {
    // Iterations driven by a depth parameter do not count. Unless any is set, the depth must
    // exceed 1, so that it can be lowered and still leave a copy.
    for (GObj* it = IterationsOfSelection(nullptr); it; it = it->chainNext)
        if (it->constraint == kRowIteration && (any || iterOf(it)->depth > 1)) return true;
    return false;
}

bool IterStepSelected(int property, int delta) {
    bool changed = false;
    std::vector<GObj*> list;
    // Copied out of the chain first, because passes over the graph reuse chainNext while the
    // iterations are being refreshed.
    for (GObj* it = IterationsOfSelection(nullptr); it; it = it->chainNext) list.push_back(it);
    for (GObj* obj : list) {
        IterObject* it = iterOf(obj);
        if (property == 0) {
            if (obj->constraint != kRowIteration) continue;
            // Added in 64 bits so that it cannot overflow. A step to 0 or below is ignored, so
            // stepping leaves at least depth 1.
            const int64_t want = int64_t(it->depth) + delta;
            if (want <= 0) continue;
            int d = int(std::min<int64_t>(want, INT32_MAX));
            const int before = it->depth;
            IterImageCount(obj, &d);
            // When the copies do not fit, the depth can fall back to where it was: 3 asked to
            // become 4 may end at 3, which counts as no change.
            if (it->depth == before) continue;
            IterRefreshImages(obj, 1);
            changed = true;
        } else if (property == 2) {
            // With random points already on, a step draws a new seed; otherwise the first step
            // switches them on with the seed at hand.
            if (it->randomPoints) {
                const uint32_t seed = IterNewSeed();
                if (seed == it->seed) continue;
                it->seed = seed;
                if (it->randomSaves) IterRefreshImages(obj, 1);
            } else {
                it->randomPoints = 1;
                IterRefreshImages(obj, 1);
            }
            changed = true;
        } else {
            // IterSetProperty returns nothing, so a copy of the object shows whether it changed
            // something. Here delta is passed as the value itself.
            const IterObject before = *it;
            IterSetProperty(delta, property, obj);
            changed = changed || before.depth != it->depth || before.finalOnly != it->finalOnly ||
                      before.seed != it->seed || before.randomPoints != it->randomPoints;
        }
    }
    // A step is no undo record, as a depth typed in the iteration's properties is none, but the
    // document has changed: saving offers it and closing asks.
    if (changed) {
        if (CurrentDoc) DocSetModified(CurrentDoc, 1);
        if (SketchIsFront) ScheduleCommandUpdate(0);
    }
    return changed;
}

// --- Iterated images ---

int IterImageCopySize(int row, GObj* source, int colourCopies) {
    if (row < 0 || row >= kViewClassCount || !source) return 0;
    int first = 0, size = 0;
    ViewClassTable[row].recordSize(0, source, &first, &size);
    if (size <= 0) return 0;
    if (colourCopies) size += 4;
    // Rounds up to a multiple of 8, keeping each slot's offset aligned to 8 bytes: a record of 24
    // with colour is 28 and takes 32.
    return (size + 7) & ~7;
}

void IterImageCompute(GObj* obj) {
    IteratedImage* img = imageOf(obj);
    // The first compute after a rebuild publishes the gathered rectangles; later ones leave the
    // rectangles alone and only derive whether the image is defined.
    if (img->pending) {
        img->pending = 0;
        GObj* iteration = parentAt(obj, 1);
        const bool anyCopies = isIteration(iteration) && iterOf(iteration)->depth > 0;
        obj->defined = anyCopies && img->pendingDefined;
        obj->bounds = img->pendingBounds;
        obj->extent = img->pendingExtent;
        // A final point counts only while the image itself is defined.
        img->finalDefined = img->finalDefined && obj->defined;
        return;
    }
    obj->defined = img->pendingDefined && img->copiesMade > 0;
}

// Must run before the bands start, because it does the writing to the shared record that they may
// not do. An image with nothing to draw also answers true, since it cannot hinder the bands.
bool IterImagePaintPrepare(GObj* obj) {
    IteratedImage* img = imageOf(obj);
    img->pending = 0;
    const ViewClassRecord* view = imageView(obj);
    return !view || ViewClassDrawnInBands(view->row);
}

void IterImageDraw(DrawPort* port, GObj* obj) {
    drawImage(port, obj, 0);
}

void IterImageDrawSelected(DrawPort* port, GObj* obj) {
    drawImage(port, obj, 1);
}

void IterImageDrawScaled(DrawPort* port, GObj* obj) {
    drawImage(port, obj, 2);
}

int IterImageHitTest(Point16 pt, GObj* obj) {
    // While pending, the published rectangles belong to the copies before the rebuild, so nothing
    // is hit.
    if (imageOf(obj)->pending || !obj->defined) return 0;
    ViewClassRecord* view = imageView(obj);
    if (!view || !ViewClassTable[view->row].hitTest) return 0;
    return ViewClassTable[view->row].hitTest(pt, obj, view, IterImageWalk, obj);
}

int IterImageHitRect(const Rect16* r, GObj* obj) {
    if (!r || imageOf(obj)->pending || !obj->defined) return 0;
    ViewClassRecord* view = imageView(obj);
    if (view && ViewClassTable[view->row].rectTest)
        return ViewClassTable[view->row].rectTest(r, obj, view, IterImageWalk, obj);
    const Rect16& b = obj->bounds;
    // Without a test of its own the image is inside when the bounds of all copies together are,
    // edges included.
    return b.left >= r->left && b.right <= r->right && b.top >= r->top && b.bottom <= r->bottom;
}

// Prepares a new image, whose parents must already be linked. It returns 0 when memory runs out;
// an image whose source has no view class succeeds without a buffer.
int IterImageInstall(GObj* obj, void* data) {
    (void)data;
    if (!obj) return 1;
    IteratedImage* img = imageOf(obj);
    GObj* source = parentAt(obj, 0);
    GObj* iteration = parentAt(obj, 1);
    img->copyCount = isIteration(iteration) ? std::max(0, iterOf(iteration)->imageCount) : 0;
    // Colours are stored for each copy when the source's colour follows a parameter and so can
    // differ between copies.
    img->colourCopies = source && source->constraint == kRowParamColour;
    const int row = source ? ObjClassTable[source->objClass].viewClass : kViewClassCount;
    img->viewClass = row < kViewClassCount ? row : -1;
    img->copySize = IterImageCopySize(img->viewClass, source, img->colourCopies);
    img->pending = 0;
    img->copies = nullptr;
    img->copiesMade = 0;
    img->view = nullptr;
    if (img->viewClass < 0 || img->copySize <= 0) {
        img->copyCount = 0;
        return 1;
    }
    const ViewClassRow& vr = ViewClassTable[img->viewClass];
    img->view = vr.allocRecord ? vr.allocRecord() : ViewClassAllocRecord();
    if (!img->view) return 0;
    // While a document or clip is read, or a clip or tool built, the buffer waits for the first
    // image count: a depth from a file allocates nothing before the rebuild that uses it.
    const int mode = CurrentSketch ? CurrentSketch->loadMode : kLoadInteractive;
    const bool deferred = mode == kLoadDocumentRead || mode == kLoadClipRead ||
                          mode == kLoadToolBuild || mode == kLoadClipBuild;
    if (deferred || img->copyCount <= 0) {
        // A count of 0 makes IterImageCount see a mismatch later and allocate the buffer then.
        if (deferred) img->copyCount = 0;
        return 1;
    }
    const int count = img->copyCount;
    // Held at 0 until the buffer exists, so copyCount does not promise slots that are absent.
    img->copyCount = 0;
    if (!IterImageResize(obj, count)) {
        IterImageFree(obj);
        return 0;
    }
    return 1;
}

void IterImageFree(GObj* obj) {
    IteratedImage* img = imageOf(obj);
    // Freed before the count is cleared, since the release needs the row, count and slot size of
    // the allocation.
    if (img->copies)
        ViewClassFreeSamples(img->viewClass, img->copies, img->copyCount, img->copySize);
    img->copies = nullptr;
    img->copyCount = 0;
    img->copiesMade = 0;
    if (img->view) {
        const int row = img->viewClass;
        // The record goes back through the view class that allocated it, or through the common
        // routine when the class has none.
        if (row >= 0 && row < kViewClassCount && ViewClassTable[row].freeRecord)
            ViewClassTable[row].freeRecord(img->view);
        else
            ViewClassFreeRecord(img->view);
    }
    img->view = nullptr;
}

bool IterImageResize(GObj* obj, int count) {
    IteratedImage* img = imageOf(obj);
    const int row = img->viewClass;
    GObj* source = parentAt(obj, 0);
    // A source without a copy record (another image, say) gives nothing to hold: no room is
    // wanted, and the iteration's depth stays as it is.
    if (row < 0 || !source) return true;
    const int size = IterImageCopySize(row, source, img->colourCopies);
    if (size <= 0) return true;
    void* buffer = nullptr;
    if (count > 0) {
        if (int64_t(count) > maxCopies()) return false;
        // The new buffer is obtained before the old one is released, so a failure leaves the image
        // as it was.
        buffer = ViewClassAllocSamples(row, count, size);
        if (!buffer) return false;
    }
    if (img->copies) ViewClassFreeSamples(row, img->copies, img->copyCount, img->copySize);
    img->copies = buffer;
    img->copyCount = count > 0 ? count : 0;
    img->copySize = size;
    // Old copies are not carried over; the image stays empty until a rebuild fills it.
    img->copiesMade = 0;
    return true;
}

int IterImageWalk(void* user, bool (*visit)(void* state, void* copy, int index), void* state) {
    GObj* obj = static_cast<GObj*>(user);
    IteratedImage* img = imageOf(obj);
    if (!img->copies) return 1;
    // A rebuild may have recorded fewer copies than there are slots, and the rest hold nothing to
    // show.
    const int made = std::min(img->copiesMade, img->copyCount);
    auto copy = [&](int i) { return static_cast<char*>(img->copies) + size_t(i) * img->copySize; };
    GObj* iteration = parentAt(obj, 1);
    const IterObject* it = isIteration(iteration) ? iterOf(iteration) : nullptr;
    if (!it || !it->finalOnly) {
        // The visitor can stop the walk by returning false, which makes the result 0; a completed
        // walk gives 1.
        for (int i = 0; i < made; i++)
            if (!visit(state, copy(i), i)) return 0;
        return 1;
    }
    const int b = it->mapCount, d = it->depth;
    if (b <= 1) {
        // With one map the last slot is the deepest copy. It is shown if the rebuild got that far,
        // and under index 0 because it is the only one.
        const int last = img->copyCount - 1;
        if (last >= 0 && last < made && !visit(state, copy(last), 0)) return 0;
        return 1;
    }
    if (d < 1 || d > kIterMaxBranchDepth) return 1;
    int digits[kIterMaxBranchDepth + 1] = {};
    // Visits just the deepest copies of a tree stored parent first. The leftmost of them sits
    // behind its d - 1 ancestors, and siblings at that level are adjacent. For two maps at depth 3
    // the groups start at 2, 5, 9 and 12.
    int pos = d - 1, index = 0;
    for (;;) {
        for (int j = 0; j < b; j++, pos++) {
            if (pos >= made) return 1;
            if (!visit(state, copy(pos), index++)) return 0;
        }
        int k = d - 1;
        // Counts in base b over the levels above the last one, carrying upward when a level is
        // used up; a carry past level 1 ends the walk.
        for (;;) {
            if (k < 1) return 1;
            if (++digits[k] < b) break;
            digits[k] = 0;
            k--;
        }
        // Skips the new ancestors between the branch that changed and the next group. At depth 3,
        // after slots 5 and 6, pos is 7 and the carry reaches k = 1, so 3 - 1 = 2 gives slot 9.
        pos += d - k;
    }
}

int IterImageSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle,
                      int32_t*) {
    // Only phase 0 can refuse. An image cannot be stored when its source's view class rejects the
    // file format.
    if (phase != 0) return 0;
    GObj* source = parentAt(obj, 0);
    const ViewClassRow* row = source ? ViewClassRowOf(source) : nullptr;
    const int format = desc ? desc->fileKind : 0;
    if (row && row->predicate && !row->predicate(source, format)) return kPickleCannotStore;
    return 0;
}

// The image shows the opacity of its source's class, or is opaque when there is none.
float IterImageOpacity(GObj* obj) {
    GObj* source = parentAt(obj, 0);
    if (!source || !ObjClassTable[source->objClass].defaultOpacity) return 1.0f;
    return ObjClassTable[source->objClass].defaultOpacity(source);
}

uint32_t IterImagePropertyMask(GObj* obj) {
    GObj* source = parentAt(obj, 0);
    if (!source || !ObjClassTable[source->objClass].propertyMask) return 0;
    uint32_t mask = ObjClassTable[source->objClass].propertyMask(source);
    // For a source of this genus the width and edge properties are withheld from its images.
    if (GenusIsA(source->genus, 15)) mask &= ~(kObjPropWidth | kObjPropEdges);
    return mask;
}

int IterImageColourCategory(GObj*) {
    return 9;
}
