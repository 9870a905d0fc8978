// Angle marks (object class 18): the arcs or squares drawn at the vertex of an angle of three
// points P, V, Q, with one to four rings and an optional direction arrow.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"

struct TextArgRow;

// The class data of an angle mark, after the object header.
struct AngleMark {
    GObj obj;             // the common header
    int32_t arcs;         // rings drawn, 0 ... 4
    int32_t arrow;        // bit 0: direction arrow on the outermost ring
    double vertex[2];     // x, y of the vertex V, sketch pixels
    double startDir;      // direction of the start arm, radians
    double endDir;        // direction of the end arm, radians
    double sweep;         // signed sweep, radians
    double startMeasure;  // direction measure of the start arm, [0, 8)
    double endMeasure;    // direction measure of the end arm
    int32_t rightAngle;   // 1 when |sweep| is pi/2 within 1e-12
    double baseRadius;    // radius of the innermost ring, pixels
    double spacing;       // distance between neighbouring rings, pixels
};

inline constexpr int kMarkRecordSize = 12;  // the stored record
inline constexpr int kMarkMaxArcs = 4;
inline constexpr uint32_t kMarkShiftMask = 0x23;  // modifier bits that keep the default count

// Defaults of new marks.
extern int32_t MarkDefaultArcs;   // 1
extern int32_t MarkDefaultArrow;  // 0

void MarkCompute(GObj* obj, const ObjRef* parents);
void MarkDrawNormal(DrawPort* port, GObj* obj);
void MarkDrawHighlighted(DrawPort* port, GObj* obj);
// At print scale: base radius, spacing and vertex scaled by the print factor (the vertex moved by
// the page origin first) for the drawing, then restored bit for bit.
void MarkDrawScaled(DrawPort* port, GObj* obj);
// The rings (or squares of a right angle) in the colour *colour, the innermost filled with the
// object's opacity, an arrow on the outermost ring unless highlighted. Nothing for an undefined
// mark, no rings or a sweep of 0.
void MarkDraw(GObj* obj, DrawPort* port, const uint32_t* colour);
int MarkHitTest(Point16 pt, GObj* obj);
int MarkHitRect(const Rect16* r, GObj* obj);
// With data, arcs and arrow are taken from data[0] and data[1] (two int32); without, from the
// defaults. Returns 1. A null object releases nothing.
int MarkInitData(GObj* obj, void* data);
// The stored record's arcs (limited to 4) and arrow bit; 39 when fewer than 12 bytes are given.
int MarkRecordCodec(const uint8_t* bytes, int size, int32_t* arcs, int32_t* arrow);
// The 12-byte stored record of arcs and arrow.
void MarkRecordEncode(int32_t arcs, int32_t arrow, uint8_t* bytes);
int MarkStreamRecord(PickleContext* ctx);
// 0.25.
float MarkDefaultOpacity(GObj* obj);
// 0x52 when the mark draws no ring, else 0x5a.
uint32_t MarkPropertyMask(GObj* obj);
// The text arguments of a mark: two forms, showing the name by default; the kind normalised to 1,
// 10 (the mark's own label, made first when it has none) or 11 (the object description).
const TextArgRoutines* MarkTextProvider(GObj* obj);
int MarkTextArgs(GObj* obj, const TextArgRow** rows);
void MarkTextDefaults(GObj* obj, int form, int* showName, int* showValue, int* unused);
int MarkTextKind(int kind);
MfsNode* MarkTextBuild(GObj* obj, int kind, int* reparse, int* plainCopy, int* styled,
                       MfsStyle* style, int* keep, int withStyle);
// 13.
int MarkColourCategory(GObj* obj);
// The point on the bisector at half the base radius (returns 1), or with outer on the outermost
// ring (returns 0); rounded and limited to +-30000.
int MarkAnchorPoint(GObj* obj, int outer, Point16* out);
// One more ring, 4 wrapping to 1; without a Shift bit the count becomes the default. Recomputes
// the mark and its dependents and marks the current document modified.
void MarkCycleArcs(GObj* obj, uint32_t modifiers);
// 0 when the object's label text begins with the angle sign, a Greek letter or 'a' to 'z' (then
// *isAngleSign, when given, is 1 only for the angle sign); 1 otherwise or without label text.
int MarkLabelIsAngleName(GObj* obj, int* isAngleSign);
// The vertex point (second parent) of an angle mark of kinds 116 to 119 with at least two
// parents; otherwise null.
GObj* MarkAngleVertex(GObj* obj);
