// The curve-curve intersection solver of construction 112 (the N-th intersection of a path with a
// function plot or a locus). Every crossing of the two curves is enumerated once, chord by chord,
// into an IsectResultBlock, sorted along one curve and kept in the tuple cache for the ordered
// pair until either object changes; the compute takes the N-th entry and refines it by Newton
// iteration on the live curves. The same cache tells the tools which intersection lies nearest
// the cursor and how many there are.
//
// Curves take part through their IsectCurveOps record (curve operation 14 of their class, reached
// only through IsectCurveOpsOf). Blocks and cache entries come from the run-time allocator, so
// filling never moves arena lists; an allocation failure reads as "no intersection". Everything
// here runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "geometry/slots.h"
#include "kernel/arena.h"
#include "kernel/objref.h"

struct GObj;
struct IsectFillContext;

// One intersection: the parameters on the first and second curve of the pair, and the point.
struct IsectResultEntry {
    double tA;  // parameter on the first curve
    double tB;  // parameter on the second curve
    double x;   // sketch pixels
    double y;
};

inline constexpr int kIsectBlockCapacity = 1024;

// The intersections of a pair; appends beyond the capacity are dropped.
struct IsectResultBlock {
    IsectResultEntry entries[kIsectBlockCapacity];
    int32_t count;  // 0 ... kIsectBlockCapacity
};

// Room for what a curve's prepare keeps until its release.
struct IsectScratch {
    uint64_t words[8];
};

// Called by enumeratePieces for each straight piece (chord) of a curve, in order.
using IsectPieceFn = void (*)(IsectFillContext* ctx, GeomPoint p0, GeomPoint p1, int32_t index);

// A curve class's operations for the solver; a null slot is absent.
struct IsectCurveOps {
    // Makes the curve ready for evaluation, and undoes that.
    void (*prepare)(GObj* obj, IsectScratch* scratch);
    void (*release)(GObj* obj, IsectScratch* scratch);
    // The point at t and dP/dt; false when t lies outside the curve's domain.
    bool (*evaluate)(GObj* obj, double t, GeomPoint* point, GeomPoint* deriv);
    // Appends every intersection of the curve with the segment through IsectAppendResult, the
    // curve's own parameter as tA (piece -1) and the segment's in [0, 1] as tB on pieceIndex.
    void (*intersectSegment)(GObj* obj, const StraightRecord* segment, IsectFillContext* ctx,
                             int32_t pieceIndex);
    // Calls piece for each chord of the curve with its end points and index.
    void (*enumeratePieces)(IsectFillContext* ctx, IsectPieceFn piece, GObj* obj);
    // The curve's parameter of parameter t in [0, 1] on piece pieceIndex.
    double (*mapPieceParameter)(GObj* obj, int32_t pieceIndex, double t);
};

// What a fill appends to: the pair, their records and the block.
struct IsectFillContext {
    GObj* first;
    const IsectCurveOps* firstOps;  // may be null
    GObj* second;
    const IsectCurveOps* secondOps;  // may be null
    IsectResultBlock* block;
    // Set while the current chord starts exactly where the previous chord ended and that chord
    // appended a crossing within its end slack: a crossing within the start slack of this chord is
    // that same crossing, found again by rounding, and is not appended again.
    int32_t joinsPrevious;
    int32_t endHit;     // the current chord appended a crossing within its end slack
    int32_t lastIndex;  // index of the previous chord, -1 before the first
    GeomPoint lastEnd;  // its end point
    // The current chord's end slack as a parameter: kNumEndTolerance over the chord's larger
    // extent, the reach by which a segment test accepts a crossing beyond either end.
    double chordSlack;
};

// Solver modes of a curve: 0 never prepared; 1 prepared before solving and released after;
// 2 prepared before solving and released after every evaluation.
struct IsectSolverCurve {
    GObj* obj;
    const IsectCurveOps* ops;  // may be null: every evaluation fails
    int32_t mode;
    IsectScratch scratch;
};

struct IsectSolver {
    IsectSolverCurve curve[2];  // the first and the second curve
    int32_t iterationLimit;     // kNumIsectStepLimit
    double tolerance;           // kNumIsectTolerance
};

// --- Records ---

// The solver record of an object: operation 14 of its genus's curve class, or what an installed
// override gives. Null when the object is not a path or its class has no record.
const IsectCurveOps* IsectCurveOpsOf(GObj* obj);

// Stands in for the record dispatch and for the intersection of two sampled curves while
// installed (tests, benchmarks). opsOf returns true with *out set to take over an object's
// record, false to leave it to the curve class; a null sampled leaves the sampled branch to
// LocusIntersectSampled.
struct IsectOpsOverride {
    bool (*opsOf)(void* context, GObj* obj, const IsectCurveOps** out);
    void (*sampled)(void* context, IsectFillContext* ctx, GObj* first, GObj* second);
    void* context;
};
// Installs an override (null: none) and returns the one it replaces.
const IsectOpsOverride* IsectOpsOverrideInstall(const IsectOpsOverride* override);

// --- Filling ---

// Appends one entry unless the block is full: tA mapped through the first curve's
// mapPieceParameter when pieceA >= 0, tB likewise through the second's.
void IsectAppendResult(GeomPoint point, int32_t pieceA, double tA, int32_t pieceB,
                       IsectFillContext* ctx, double tB);
// Fills the block with every intersection of pair[0] (A) and pair[1] (B): A's intersectSegment
// against each chord of B, or, when neither record intersects segments, the sampled
// intersection of two compatible plots. Sorted by tA, or by tB when A is closed (domain 0);
// equal keys keep their append order. The count is always set.
void IsectBlockFill(GObj* const* pair, IsectResultBlock* block);
// 1 when both objects are function plots (construction 86) of the same coordinate system whose
// functions hold the same form number, at most 1.
bool IsectPlotsCompatible(GObj* a, GObj* b);

// --- Cache questions ---

// The block of the ordered pair from the tuple cache, filled and current; null when memory runs
// out.
IsectResultBlock* IsectLookup(GObj* first, GObj* second);
// The index of the entry nearest q (squared distance; the lower index on a tie); -1 when empty.
int IsectNearestResult(const IsectResultBlock* block, GeomPoint q);
// The cached intersection of the pair nearest q: true with its point, false when there is none
// or the cache entry cannot be made.
bool IsectCachedPoint(GObj* first, GObj* second, GeomPoint q, GeomPoint* out);
// The number of cached intersections of the pair; -1 when the cache entry cannot be made.
int IsectCountResults(GObj* first, GObj* second);
// Makes the values list of a new intersection object: one 32-bit item, the index of the cached
// result nearest q (0 when there is none). 1 with *out owned by the caller; 0 with *out 0 when
// memory runs out.
int IsectNewPairHandle(ArenaList* out, GObj* first, GObj* second, GeomPoint q);
// Orders two objects for construction 112: swaps them unless the first is a drawn or simple
// path (genus 84 or 86) and the second a plot or locus (genus 55 or 37). true when, after that,
// they qualify: first a drawn or simple path, second a plot or locus, the first not itself a
// plot or locus unless the two are compatible plots, and not one object twice.
bool IsectOrderPair(GObj** first, GObj** second);

// --- Newton refinement ---

// Fills the solver for first (A) and second (B): first mode 0; second mode 0 without a release
// operation, else 2 when first is one of second's parents, else 1.
void IsectSolverSetup(GObj* second, GObj* first, IsectSolver* solver);
// Solves m x = rhs by full pivoting. false for a non-finite element, a zero pivot, a zero
// remaining element or a non-finite solution.
bool IsectSolve2x2(const double m[2][2], const double rhs[2], double x[2]);
// One Newton step from t = (tA, tB): *gap gets max(|PB.x - PA.x|, |PB.y - PA.y|) before the step.
// false when an evaluation or the system fails; t is unchanged then.
bool IsectNewtonStep(double t[2], IsectSolver* solver, double* gap);
// Newton iteration: true when a successful step starts from a gap within the tolerance (t then
// includes that step); false after a failed step or iterationLimit steps.
bool IsectRefine(double t[2], IsectSolver* solver);
// Refines the n-th cached result of the solver's pair (n clamped to count - 1, negative to 0):
// the index used with t set, or -1 (no block, no entry, no convergence).
int IsectSolveNth(int n, IsectSolver* solver, double t[2]);
// true when both curves are defined at their parameters; *out gets the first curve's point.
bool IsectPointOnBoth(const double t[2], IsectSolver* solver, GeomPoint* out);

// Compute of construction 112: parents A and B, N from item 0 of the values list.
void IsectComputeCurveCurve(GObj* obj, const ObjRef* parents);
