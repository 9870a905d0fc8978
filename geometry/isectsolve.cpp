// The curve-curve intersection solver; see isectsolve.h.
#include "geometry/isectsolve.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "calc/calcobj.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "geometry/tuplecache.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/rect16.h"

namespace {

// Not owned: the installed record must stay alive until another one, or null, replaces it. It
// affects both the operations lookup and the sampled fill.
const IsectOpsOverride* opsOverride = nullptr;

bool isPlotOrLocus(GObj* obj) {
    return GenusIsA(obj->genus, kGenusFunctionPlot) || GenusIsA(obj->genus, kGenusPointLocus);
}

bool isDrawnOrSimplePath(GObj* obj) {
    return GenusIsA(obj->genus, kGenusDrawnPath) || GenusIsA(obj->genus, kGenusSimplePath);
}

// --- The cache's block callbacks ---

void* allocateBlock(TupleCacheEntry*) {
    return RtAlloc(sizeof(IsectResultBlock));
}

void freeBlock(TupleCacheEntry*, void* block) {
    RtFree(block);
}

void fillBlock(GObj* const* objects, int, void* block) {
    IsectBlockFill(objects, static_cast<IsectResultBlock*>(block));
}

constexpr TupleCacheCallbacks kBlockCallbacks = {
    .allocate = allocateBlock, .free = freeBlock, .fill = fillBlock};

// --- Filling ---

void chordOfSecond(IsectFillContext* ctx, GeomPoint p0, GeomPoint p1, int32_t index) {
    StraightRecord chord = {};
    StraightRecordSet(p0, p1, &chord);
    // The slack is the end tolerance in pixels expressed as a chord parameter, so a chord of
    // extent 200 gets kNumEndTolerance / 200. A chord of no extent gets 0 and avoids the division.
    const double extent = std::fmax(std::fabs(chord.dx), std::fabs(chord.dy));
    ctx->chordSlack = extent > 0 ? kNumEndTolerance / extent : 0;
    // Must be computed before endHit is cleared, since it asks about the previous chord: that
    // chord had a crossing at its end, has the preceding index and ends exactly where this one
    // starts.
    ctx->joinsPrevious = ctx->endHit && ctx->lastIndex >= 0 && index == ctx->lastIndex + 1 &&
                         GeomPointsEqual(p0, ctx->lastEnd);
    ctx->endHit = 0;
    ctx->firstOps->intersectSegment(ctx->first, &chord, ctx, index);
    // Cleared so that results appended outside a chord are not dropped by the join test.
    ctx->joinsPrevious = 0;
    ctx->lastIndex = index;
    ctx->lastEnd = p1;
}

// Stable insertion sort by tA or tB: ties keep their append order, no memory is taken, and the
// usual fills (appended along one of the curves) arrive almost sorted.
void sortEntries(IsectResultBlock* block, bool byB) {
    IsectResultEntry* e = block->entries;
    for (int i = 1; i < block->count; i++) {
        const IsectResultEntry v = e[i];
        const double key = byB ? v.tB : v.tA;
        int j = i;
        while (j > 0 && key < (byB ? e[j - 1].tB : e[j - 1].tA)) {
            e[j] = e[j - 1];
            j--;
        }
        e[j] = v;
    }
}

// In mode 2 the scratch is released after each evaluation, whether it succeeded or not. Mode 2 is
// set only when ops and its release exist, so neither is tested again.
bool evaluateCurve(IsectSolverCurve* c, double t, GeomPoint* p, GeomPoint* d) {
    const bool ok = c->ops && c->ops->evaluate && c->ops->evaluate(c->obj, t, p, d);
    if (c->mode == 2 && c->ops->release) c->ops->release(c->obj, &c->scratch);
    return ok;
}

// The wanted result index is stored as the raw bits of a signed 32-bit integer in the first value;
// memcpy brings the sign back. An object without values asks for result 0.
int valueN(GObj* obj) {
    if (ArenaCountOf(obj->values) < 1) return 0;
    int32_t n;
    const uint32_t item = ArenaItemAt(obj->values, 0);
    std::memcpy(&n, &item, sizeof n);
    return n;
}

}  // namespace

// --- Records ---

const IsectCurveOps* IsectCurveOpsOf(GObj* obj) {
    const IsectCurveOps* ops = nullptr;
    // An override that answers true ends the search even when it leaves ops null, which lets it
    // declare a curve to have no operations.
    if (opsOverride && opsOverride->opsOf && opsOverride->opsOf(opsOverride->context, obj, &ops))
        return ops;
    const CurveClassRow* row = CurveRowOf(obj);
    return row && row->solverOps ? row->solverOps(obj) : nullptr;
}

// Returns the record that was active so the caller can put it back. Result blocks already in the
// cache are not touched.
const IsectOpsOverride* IsectOpsOverrideInstall(const IsectOpsOverride* override) {
    const IsectOpsOverride* previous = opsOverride;
    opsOverride = override;
    return previous;
}

// --- Filling ---

void IsectAppendResult(GeomPoint point, int32_t pieceA, double tA, int32_t pieceB,
                       IsectFillContext* ctx, double tB) {
    IsectResultBlock* block = ctx->block;
    // A full block drops further crossings silently. This happens before sorting, so the ones kept
    // are the first found, not those with the smallest parameters.
    if (block->count >= kIsectBlockCapacity) return;
    // A negative pieceB means tB is no chord parameter, so neither the join test nor the end mark
    // applies.
    if (pieceB >= 0) {
        // A crossing within rounding of the shared point is met by both chords, each accepting it
        // within its slack on either side of the point: the previous chord's keeps it.
        if (ctx->joinsPrevious && tB <= ctx->chordSlack) return;
        if (tB >= 1 - ctx->chordSlack) ctx->endHit = 1;
    }
    IsectResultEntry& e = block->entries[block->count];
    e.x = point.x;
    e.y = point.y;
    const IsectCurveOps* a = ctx->firstOps;
    const IsectCurveOps* b = ctx->secondOps;
    // A crossing is found with a parameter local to a piece; the curve's operations turn it into a
    // parameter of the whole curve, which evaluate needs later. With a negative piece or no
    // mapping function the value is stored as it is.
    e.tA = pieceA >= 0 && a && a->mapPieceParameter ? a->mapPieceParameter(ctx->first, pieceA, tA)
                                                    : tA;
    e.tB = pieceB >= 0 && b && b->mapPieceParameter ? b->mapPieceParameter(ctx->second, pieceB, tB)
                                                    : tB;
    block->count++;
}

// Two plots qualify only when they share the same second parent and their functions have the same
// form, 0 or 1 at most. IsectOrderPair and IsectComputeCurveCurve both rely on this answer.
bool IsectPlotsCompatible(GObj* a, GObj* b) {
    if (a->constraint != kRowFunctionPlot || b->constraint != kRowFunctionPlot) return false;
    if (ArenaCountOf(a->parents) < 2 || ArenaCountOf(b->parents) < 2) return false;
    GObj* fa = GObjListAt(a->parents, 0);
    GObj* fb = GObjListAt(b->parents, 0);
    if (!fa || !fb || GObjListAt(a->parents, 1) != GObjListAt(b->parents, 1)) return false;
    const int form = CalcObjForm(fa);
    return form == CalcObjForm(fb) && form <= 1;
}

void IsectBlockFill(GObj* const* pair, IsectResultBlock* block) {
    IsectFillContext ctx = {};
    ctx.first = pair[0];
    ctx.firstOps = IsectCurveOpsOf(pair[0]);
    ctx.second = pair[1];
    ctx.secondOps = IsectCurveOpsOf(pair[1]);
    ctx.block = block;
    // -1 means that no chord has been seen yet; the zero left by the initialiser would look like a
    // preceding chord of index 0.
    ctx.lastIndex = -1;
    // Set before any route is chosen, so a pair that no route can handle ends as a valid, empty
    // block.
    block->count = 0;
    const bool aSegments = ctx.firstOps && ctx.firstOps->intersectSegment;
    const bool bSegments = ctx.secondOps && ctx.secondOps->intersectSegment;
    if (!aSegments && !bSegments) {
        if (IsectPlotsCompatible(ctx.first, ctx.second)) {
            if (opsOverride && opsOverride->sampled)
                opsOverride->sampled(opsOverride->context, &ctx, ctx.first, ctx.second);
            else
                LocusIntersectSampled(&ctx, ctx.first, ctx.second);
        }
    } else if (aSegments && ctx.secondOps && ctx.secondOps->enumeratePieces) {
        // The roles are fixed: the first curve supplies the segment intersection and the second is
        // cut into chords. The order of the pair therefore matters.
        ctx.secondOps->enumeratePieces(&ctx, chordOfSecond, ctx.second);
    }
    const CurveClassRow* row = CurveRowOf(ctx.first);
    const bool closed = row && row->domain && row->domain(ctx.first) == kCurveDomainClosed;
    // The sorted position is the index that objects store, so the order must stay steady while
    // curves move. On a closed first curve a crossing that slides over the start point would jump
    // from one end of the tA order to the other, hence the sort by tB.
    sortEntries(block, closed);
}

// --- Cache questions ---

IsectResultBlock* IsectLookup(GObj* first, GObj* second) {
    // tA and tB of the entries follow this order, so a caller must read them as belonging to first
    // and second respectively.
    GObj* const pair[2] = {first, second};
    return static_cast<IsectResultBlock*>(TupleCacheLookup(pair, 2, &kBlockCallbacks));
}

int IsectNearestResult(const IsectResultBlock* block, GeomPoint q) {
    int best = -1;
    double bestD = 0;
    for (int i = 0; i < block->count; i++) {
        const double dx = block->entries[i].x - q.x, dy = block->entries[i].y - q.y;
        const double d = dx * dx + dy * dy;
        // The strict comparison keeps the earlier entry on equal distances. An empty block leaves
        // best at -1.
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

// Gives the coordinates stored when the block was filled, without Newton refinement.
bool IsectCachedPoint(GObj* first, GObj* second, GeomPoint q, GeomPoint* out) {
    const IsectResultBlock* block = IsectLookup(first, second);
    if (!block) return false;
    const int i = IsectNearestResult(block, q);
    if (i < 0) return false;
    *out = {block->entries[i].x, block->entries[i].y};
    return true;
}

// Separates no block at all (-1) from a block without crossings (0).
int IsectCountResults(GObj* first, GObj* second) {
    const IsectResultBlock* block = IsectLookup(first, second);
    return block ? block->count : -1;
}

// Turns the place q into a result index, kept as a one-item list that valueN reads back. Without a
// crossing the index is 0. The previous content of *out is overwritten, not released.
int IsectNewPairHandle(ArenaList* out, GObj* first, GObj* second, GeomPoint q) {
    const IsectResultBlock* block = IsectLookup(first, second);
    const int nearest = block ? IsectNearestResult(block, q) : -1;
    const int32_t n = nearest < 0 ? 0 : nearest;
    uint32_t item;
    std::memcpy(&item, &n, sizeof item);
    *out = 0;
    return ArenaAppend(out, item);
}

bool IsectOrderPair(GObj** first, GObj** second) {
    // Exchanged once when the roles do not fit, then tested again. A refused pair may come back
    // exchanged.
    if (!isDrawnOrSimplePath(*first) || !isPlotOrLocus(*second)) std::swap(*first, *second);
    GObj* a = *first;
    GObj* b = *second;
    if (a == b) return false;
    if (!isDrawnOrSimplePath(a) || !isPlotOrLocus(b)) return false;
    // A plot or locus may also count as a path. As the first curve it is accepted only beside a
    // compatible plot, the same condition the compute applies.
    return !isPlotOrLocus(a) || IsectPlotsCompatible(a, b);
}

// --- Newton refinement ---

void IsectSolverSetup(GObj* second, GObj* first, IsectSolver* solver) {
    *solver = {};
    solver->curve[0].obj = first;
    solver->curve[0].ops = IsectCurveOpsOf(first);
    solver->curve[0].mode = 0;
    IsectSolverCurve& b = solver->curve[1];
    b.obj = second;
    b.ops = IsectCurveOpsOf(second);
    // Mode 0 has no scratch to release, mode 1 keeps it for the whole solve, and mode 2 releases
    // it after each evaluation. Mode 2 applies when the first curve is a parent of the second.
    if (!b.ops || !b.ops->release)
        b.mode = 0;
    else
        b.mode = ArenaIndexOf(second->parents, ObjRefOf(first)) >= 0 ? 2 : 1;
    solver->iterationLimit = kNumIsectStepLimit;
    solver->tolerance = kNumIsectTolerance;
}

// Elimination with the largest of the four entries as pivot, to limit rounding; x is written only
// on success. Example: rows (1, 2) and (3, 4) with right side (5, 6) take pivot 4, factor 0.5 and
// rest -0.5, giving x = (-4, 4.5).
bool IsectSolve2x2(const double m[2][2], const double rhs[2], double x[2]) {
    int pr = 0, pc = 0;
    for (int r = 0; r < 2; r++) {
        if (!std::isfinite(rhs[r])) return false;
        for (int c = 0; c < 2; c++) {
            if (!std::isfinite(m[r][c])) return false;
            if (std::fabs(m[r][c]) > std::fabs(m[pr][pc])) pr = r, pc = c;
        }
    }
    const double pivot = m[pr][pc];
    if (pivot == 0) return false;
    const int orow = 1 - pr, ocol = 1 - pc;
    const double factor = m[orow][pc] / pivot;
    const double rest = m[orow][ocol] - factor * m[pr][ocol];
    if (rest == 0) return false;
    double out[2];
    out[ocol] = (rhs[orow] - factor * rhs[pr]) / rest;
    out[pc] = (rhs[pr] - m[pr][ocol] * out[ocol]) / pivot;
    // The zero tests above are exact, so a nearly singular system gets through them; if its
    // solution overflows it is refused here.
    if (!std::isfinite(out[0]) || !std::isfinite(out[1])) return false;
    x[0] = out[0];
    x[1] = out[1];
    return true;
}

bool IsectNewtonStep(double t[2], IsectSolver* solver, double* gap) {
    GeomPoint pa, da, pb, db;
    if (!evaluateCurve(&solver->curve[0], t[0], &pa, &da)) return false;
    if (!evaluateCurve(&solver->curve[1], t[1], &pb, &db)) return false;
    *gap = std::fmax(std::fabs(pb.x - pa.x), std::fabs(pb.y - pa.y));
    // Setting pa + da * d0 equal to pb + db * d1 gives this system for the parameter changes.
    // Parallel tangents make it singular and fail the step, and t then keeps its old values.
    const double m[2][2] = {{-da.x, db.x}, {-da.y, db.y}};
    const double rhs[2] = {pa.x - pb.x, pa.y - pb.y};
    double delta[2];
    if (!IsectSolve2x2(m, rhs, delta)) return false;
    const double next[2] = {t[0] + delta[0], t[1] + delta[1]};
    if (!std::isfinite(next[0]) || !std::isfinite(next[1])) return false;
    t[0] = next[0];
    t[1] = next[1];
    return true;
}

bool IsectRefine(double t[2], IsectSolver* solver) {
    for (int step = 0; step < solver->iterationLimit; step++) {
        double gap = 0;
        if (!IsectNewtonStep(t, solver, &gap)) return false;
        // A NaN gap never converges; the step itself rejected non-finite systems.
        if (gap <= solver->tolerance) return true;
    }
    return false;
}

int IsectSolveNth(int n, IsectSolver* solver, double t[2]) {
    const IsectResultBlock* block = IsectLookup(solver->curve[0].obj, solver->curve[1].obj);
    if (!block || block->count == 0) return -1;
    // A negative N comes only from a damaged document: it is taken as the first result.
    int index = n < 0 ? 0 : n;
    // An index past the end means the last crossing: n = 5 with 3 results uses 2. A point thus
    // survives when its curves lose some of their crossings.
    if (index > block->count - 1) index = block->count - 1;
    // Refinement works on a copy, so a failed solve leaves the caller's t unchanged.
    double u[2] = {block->entries[index].tA, block->entries[index].tB};
    if (!IsectRefine(u, solver)) return -1;
    t[0] = u[0];
    t[1] = u[1];
    return index;
}

// Refinement ends with a step whose parameters have not been evaluated yet. Both curves must
// accept them here, and the point is then taken from the first curve.
bool IsectPointOnBoth(const double t[2], IsectSolver* solver, GeomPoint* out) {
    GeomPoint pa, da, pb, db;
    if (!evaluateCurve(&solver->curve[0], t[0], &pa, &da)) return false;
    if (!evaluateCurve(&solver->curve[1], t[1], &pb, &db)) return false;
    *out = pa;
    return true;
}

void IsectComputeCurveCurve(GObj* obj, const ObjRef* parents) {
    GObj* a = parents ? ObjRefDeref(parents[0]) : nullptr;
    GObj* b = parents ? ObjRefDeref(parents[1]) : nullptr;
    // Curves whose bounds do not overlap cannot meet, so the cache lookup and the solver are
    // skipped.
    if (!a || !b || !Rect16Overlap(&a->bounds, &b->bounds) ||
        (isPlotOrLocus(a) && !IsectPlotsCompatible(a, b))) {
        obj->defined = 0;
        return;
    }
    IsectSolver solver;
    IsectSolverSetup(b, a, &solver);
    IsectSolverCurve& second = solver.curve[1];
    // Scratch is prepared before the first evaluation. In mode 1 it is shared by all evaluations
    // and released once below, whether or not a point was found.
    if (second.mode != 0 && second.ops->prepare) second.ops->prepare(b, &second.scratch);
    double t[2] = {0, 0};
    GeomPoint p = {0, 0};
    const bool found =
        IsectSolveNth(valueN(obj), &solver, t) >= 0 && IsectPointOnBoth(t, &solver, &p);
    if (second.mode == 1) second.ops->release(b, &second.scratch);
    if (found)
        PointObjPlace(obj, p);
    else
        obj->defined = 0;
}
