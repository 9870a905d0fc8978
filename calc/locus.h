// Loci: finding the chain of constructions from a driver to a traced object, creating the locus
// or image objects, the locus command with its background menu check, the value domains value
// loci start with, and private copies of a locus's chain.
#pragma once

#include <cstdint>

#include "geometry/customxform.h"
#include "geometry/geom.h"
#include "kernel/arena.h"

struct GObj;
struct IdleTask;

// Links, through the objects' chainNext in sketch list order, the driver, every object that
// depends on the driver and on which the traced object depends, and the traced object last.
// Two fresh visit stamps mark the driver's descendants and then the traced object's ancestors
// among them; the first walk does not pass through an existing locus of the same traced object
// and driver. 1 when the traced object depends on the driver (the chain then starts at the
// driver), else 0. With pathMustNotDepend the path must not itself depend on the driver.
int LocusFindPath(GObj* path, GObj* driver, GObj* traced, int pathMustNotDepend);

// Error codes of LocusBuildChain.
inline constexpr int kLocusNoConnection = 0;
inline constexpr int kLocusNoMemory = 1;

// The parent list of a locus of the given construction from the chain LocusFindPath linked from
// the driver: the traced object (the chain's last), the path (when the driver is a point), the
// driver, then the chain objects after the driver in sketch order. 0 with *error set on failure;
// *values (the construction's value list, may be 0) is then freed.
ArenaList LocusBuildChain(GObj* driver, GObj* path, int* error, int construction,
                          ArenaList* values);

// Creates, inserts and computes the locus of a traced object driven along a path (42), or by a
// parameter when the driver is not a point (108), or the image of the path object under a custom
// transformation whose pre-image point is the driver (113 picture, 114 point, 115 others). No
// undo record is made: status (when given) receives GObjCreate's bits for the caller's record.
// Null, with the sketch as before, when the traced object does not depend on the driver, a 42
// path depends on the driver, or memory fails.
GObj* LocusCreate(GObj* path, GObj* traced, GObj* driver, CustomXformRecord* xform,
                  uint16_t* status = nullptr);

// --- Exact points ---

// A locus whose driver moves: constructions 42, 108 and 115.
bool LocusIsDriven(const GObj* obj);
// The first hold of a locus's driver saves its state (SampledCurveHoldDriver); 1 when held (a
// plot or a curve whose holds are all taken is not).
int LocusHoldDriver(GObj* curve);
// The traced point of a point locus with the driver at t (a value locus sets its parameter, in
// its unit; others put the driver at the path's point for t), the chain recomputed; the driver
// is put back when the hold ends. False when the traced point is undefined there.
bool LocusPointAt(GObj* curve, double t, GeomPoint* out);

// Holds a locus's driver for a scope.
class LocusDriverScope {
  public:
    explicit LocusDriverScope(GObj* curve) : curve_(LocusHoldDriver(curve) ? curve : nullptr) {}
    ~LocusDriverScope();
    LocusDriverScope(const LocusDriverScope&) = delete;
    LocusDriverScope& operator=(const LocusDriverScope&) = delete;
    bool held() const { return curve_ != nullptr; }

  private:
    GObj* curve_;
};

// --- The locus command and its menu check ---

// Execute handler 10: 0 "Lokus" and 2 "Lokus…" make the locus of the pair the menu check found
// (alert 113 without one; 2 then opens the property sheet on it: Cancel takes it away, OK keeps
// its domain for the parameter kind); 1 makes the locus of the first selected colour-by-parameter
// object driven by its source point. The new locus is one undo step and the only selection.
void LocusCommand(int32_t argument);
// Called by the locus menu rule: starts (or joins) the background search of the selection for a
// driver and a traced object. The item is updated through MenuItemAssign when the search ends.
void LocusMenuCheckSchedule(int item, int enable);
// The search's idle task (priority 10): one step per idle pass, phase 1 to completion.
int LocusMenuCheckStep(IdleTask* task, int phase);
// The search's outcome: 1 with the pair found for the current selection and sketch state, else
// 0 (none found, or the search has not finished, or the sketch changed since it started).
int LocusMenuCheckResult(GObj** traced, GObj** driver, GObj** path);
// Stops a running search and forgets its items and result (tests, sketch teardown).
void LocusMenuCheckReset();

// The driving object of a colour-by-parameter object: the source of its colour parameter when
// that is a point on an object (kind 17) or a free object (kind 18); else null.
GObj* LocusColourDriver(GObj* obj, int kind);

// --- Value domains of new value loci ---

// Parameter kinds of a value locus.
inline constexpr int kLocusNumberKind = 0;
inline constexpr int kLocusAngleKind = 1;
inline constexpr int kLocusDistanceKind = 2;

// One distance unit in pixels (100 when the unit is pixels): the end of a distance domain.
double LocusValueUnitDomain();
// The domain a new value locus of the kind starts with: the remembered one, a distance
// (-1, -1) standing for [0, LocusValueUnitDomain()].
void LocusValueDomain(int kind, double* minimum, double* maximum);
// Keeps the domain of a value locus as the start of later ones of its parameter kind.
void LocusRememberDomain(GObj* locus);
// Back to [0, 1], [0, 2 pi] and (-1, -1) (tests).
void LocusResetRememberedDomains();

// --- Private copies of a chain ---

// 1 when every object of the locus's chain (after the driver) can be duplicated: its class has
// a duplicate operation and its construction may be repeated on copies.
int LocusChainIsCurrent(GObj* locus);
// A copy of the locus's parent list whose chain objects (and the traced object) are duplicates
// that read each other instead of the originals; the duplicates are not in the sketch. 0 when a
// duplicate cannot be made (every copy made so far is destroyed).
ArenaList LocusChainClone(GObj* locus);
// Destroys the duplicates of a list LocusChainClone gave for the locus and frees the list.
void LocusChainFree(GObj* locus, ArenaList* copy);
