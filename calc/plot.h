// Function plots: sampled curves of a function of one variable in a coordinate system. Construction
// 86 plots one function in its form (y = f(x), x = f(y), r = f(theta), theta = f(r)); 121 plots
// x(t), y(t) and 122 r(t), theta(t). Samples are computed in parts on the worker pool with the
// functions' compiled programs; the result does not depend on the number of parts. This file also
// gives the plot's label text, the domain entries of a form change and dragging a domain end.
//
// Everything here except the part functions runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/objref.h"
#include "kernel/rect16.h"

struct GObj;
struct ExprCompiled;

// Samples per evaluation batch of one function, and per function of a parametric plot.
inline constexpr int kPlotBatch = 1024;
inline constexpr int kPlotBatchXY = 512;

// What every part of a sampling job reads; copied before the job runs and never written during it.
struct PlotSampleShared {
    const ExprCompiled* first;   // the function, or x(t) / r(t)
    const ExprCompiled* second;  // y(t) / theta(t); null for construction 86
    int32_t mode;                // 0 ... 3 the form of a plot of one function; 4 x/y; 5 r/theta
    int32_t count;               // samples
    double minimum;              // the first parameter
    double maximum;              // the last parameter, exactly
    double step;                 // (maximum - minimum) / (count - 1)
    double origin[2];            // the coordinate system's origin, pixels
    double unit[2];              // its units, pixels
    double toAngleUnit;          // form 2: radians to the function's angle unit
    double fromAngleUnit;        // form 3: the function's angle unit to radians
    double rotation[2];          // form 2: cos and sin of the step
    unsigned char* samples;      // sample 0 of the curve
    size_t sampleSize;           // bytes per sample
};

// One part: a range of global sample indices, its screen bounds and scratch for one batch.
struct PlotSampleJob {
    const PlotSampleShared* shared;
    int32_t first;                     // global index of the part's first sample
    int32_t end;                       // one past its last
    int16_t left, top, right, bottom;  // empty: 0x7fff, 0x7fff, -32768, -32768
    double arguments[kPlotBatch];
    double values[kPlotBatch];
    uint8_t defined[kPlotBatch];
};

// The parts requested for n samples: (n >> 10) + 1.
int PlotPartsRequested(int n);
// The parameter of global sample k: minimum + k step, the last exactly the maximum.
double PlotSampleParam(const PlotSampleShared* shared, int k);

// PlotComputeSamples (declared with the sampled curves) is the compute of 86, 121 and 122.
// The worker-pool functions for one function and for two.
void PlotSamplePart(void* part);
void PlotSamplePartXY(void* part);

// The plot's label text into buffer (kLabelTextMax + 1 units, terminated): "y = f(x)" and the
// like, with the axes' labels as the variable names where the system has its own axes.
void PlotEquationTextImpl(char16_t* buffer, GObj* plot);

// Undo entry type 9: the payload's layout.
struct PlotDomainPayload {
    ObjRef curve;
    uint32_t zero;
    double minimum;
    double maximum;
};
static_assert(sizeof(PlotDomainPayload) == 24);
inline constexpr int kUndoPlotDomain = 9;

// For every plot (construction 86) of the function: adds one entry to *entries and the payload's
// bytes to *size; with a cursor also writes the entry holding the plot's domain for the new form
// (the plot keeps its present domain; performing the entry applies the new one).
void PlotDomainForNewForm(GObj* function, uint8_t** cursor, int newForm, size_t* size,
                          int* entries);
// Records the domain {minimum, maximum} of the curve as an undo entry of type 9, committed without
// performing it (undoing exchanges it with the curve's domain); 1, or 0 when the record cannot be
// had.
int PlotRecordDomainUndo(GObj* curve, double minimum, double maximum);
// The handler of entry type 9: exchanges the entry's domain with the curve's and recomputes the
// curve and its dependents. Never fails.
void PlotUndoDomainSwapImpl(void* payload);

// The domain-end handle under the point: 0 none, 1 the start, 2 the final end; its pixel in *end.
int PlotHitDomainEndImpl(Point16 point, GObj* curve, Point16* end);
// True when the curve shows arrows and one of its ends is hit.
bool PlotDomainEndHit(GObj* curve, Point16 point);
// Begins dragging the end under the point: 1, or 0 (nothing begun) when no end is hit, the
// parameter per pixel is zero or not finite, or memory is short.
int PlotDragDomainBeginImpl(GObj* curve, Point16 point);
// Moves the dragged end to follow the point and recomputes the curve and its dependents.
void PlotDragDomainMoveImpl(Point16 point);
// Ends the drag and frees its record. A real end (real 1) that moved the domain records one undo
// step; an aborted drag (real 0) puts the start's domain back, and so does a real end whose undo
// record cannot be had. A drag that did not move the domain records nothing.
void PlotDragDomainEndImpl(int real);
// True while a domain drag is running.
bool PlotDragDomainActive();
