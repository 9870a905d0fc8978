// The shell's freehand ink, without the toolkit: the pen's packet buffer that the view's stylus
// glue fills, moving packets into the trace, drawing the stroke into the view's ink layer and onto
// its port, and the ink tool's phases, which turn a finished stroke into a picture object.
//
// Invariant: one stroke at a time. Its overlay is on the overlay stack from phase 0 to phase 1;
// the stroke keeps no view pointer: each step asks for the current sketch's primary view afresh
// (InkViewLookupInstall), so a stroke whose view or document has gone ends without touching them.
// The trace's strokeRect is the whole stroke drawn into the ink layer, its updateRect the pending
// part not drawn there yet. User-interface thread only: the toolkit delivers pen events there.
#pragma once

#include <cstdint>

#include "geometry/geom.h"
#include "plat/gdiplus.h"
#include "plat/win_types.h"

struct DrawPort;
struct SketchRecord;
struct TracePoint;
struct ViewCore;

// Fills the disc of the radius around the centre with the brush: an ellipse fill over the square
// centre +- radius, on the port's GDI+ graphics. Nothing on a port without one.
void InkFillDot(float radius, GpBrush* brush, const GeomPoint* centre, DrawPort* port);

// ---- the packet buffer

inline constexpr int kInkPacketCapacity = 10000;

// One pen packet, in window pixels. end marks the end of a stroke; pressure 0 is an ordinary
// light touch.
struct InkPacket {
    float x, y;      // window pixels
    float pressure;  // 0 ... 0.5; 0.5 when the pen reports no pressure
    int32_t end;     // 1: the end-of-stroke mark
};

// A view's pen record: the packets the glue appended and not yet taken, oldest first.
struct InkRecord {
    InkPacket packets[kInkPacketCapacity];
    int32_t count;         // 0 ... kInkPacketCapacity
    int32_t pressureSeen;  // 1: a packet carried pressure since the last take
    int32_t penDown;       // 1: the pen touches (between its press and its release)
};

// What a take hands out: the packets before the first end mark.
struct InkTaken {
    InkPacket packets[kInkPacketCapacity];
    int32_t count;
};

// A new empty record (null when memory runs out); freed with InkRecordFree (null ignored).
InkRecord* InkRecordCreate();
void InkRecordFree(InkRecord* record);
// Appends a packet: with end the end-of-stroke mark, else a point at (x, y) whose pressure is
// axis x 0.5 (axis, the pen's pressure axis 0 ... 1, clamped) with pressure seen set, or 0.5
// without an axis (null). A packet with a non-finite coordinate or axis is dropped. When the
// buffer is full the oldest packet gives way.
void InkAppendPacket(InkRecord* record, double x, double y, const double* axis, bool end);
// Takes the packets before the first end mark into out (all of them without one) and reports
// and clears pressure seen. Mode -1 (a stroke starts) first drops everything up to the last end
// mark. What follows the first end mark stays in the buffer; modes 0 and -1 keep the end mark
// before it, mode 1 drops it. True when an end mark was found.
bool InkTakePackets(InkRecord* record, InkTaken* out, bool* pressureSeen, int mode);

// What the pen did, as the glue reports it.
enum class InkPenAction { Press, Motion, Release, ProximityOut };
// A pen event at window pixel (x, y) with its pressure axis (null: none): a press starts contact
// and appends its point, a motion appends one while in contact, a release or leaving proximity in
// contact appends the end mark and ends contact.
void InkPenEvent(InkRecord* record, InkPenAction action, double x, double y, const double* axis);

// ---- the stroke

// The primary view of a sketch's document, or null (headless, or no view any more). The shell
// installs its own lookup, tests theirs; null installs the headless one. Returns the previous.
using InkViewLookup = ViewCore* (*)(SketchRecord* sketch);
InkViewLookup InkViewLookupInstall(InkViewLookup lookup);

// The stroke's width in pixels from the marker-width preference: 4, or 8 for the wide setting.
float InkStrokeWidth();
// The stroke's colour: the sketch's colour of pictures, which the finished drawing becomes.
COLORREF InkStrokeColour(const SketchRecord* sketch);

// The view's pen point as a trace point: ((pixel + scroll) / zoom per axis) with the pen's
// pressure. False without a view or when the pen pressure is 0.
bool ViewPenPressure(const ViewCore* view, TracePoint* out);
// Moves the view's packets into the trace: false without an ink record. Otherwise the packets
// are taken in the mode; with the automatic marker-ink preference a take that brought packets
// sets the pressure mode to whether they carried pressure; each packet becomes the view's pen
// point and pressure and a trace point in sketch coordinates, counted in the stroke's points.
bool InkPullPackets(ViewCore* view, int mode);
// Draws the pending points into the view's ink layer, with final or in the pressure mode, when
// the layer has a bitmap: the whole-stroke box grows by the pending box and joins the layer's
// dirty area and the sketch's update rectangle, the pending points are cleared, and when not final
// the last of them stays as the start of the next segment. Two points at least are needed unless
// final.
void InkDrawPending(ViewCore* view, bool final);
// Draws the trace on the port's current graphics in GDI+ mode (switched back afterwards): one
// point a dot of radius width x pressure x 0.45; several in the pressure mode discs along each
// segment, one pixel apart, of radius width x interpolated pressure x 0.5; otherwise the Bézier
// path, width x 0.5 wide, clipped miter joins (limit 7 / width), round ends. Colour with opacity.
void InkRenderStroke(DrawPort* port, float width, COLORREF colour, double opacity);
// The move step of a view while the trace collects: a stroke fed by the pen moves the packets
// in and draws them; any other moves the pointer's sketch point in with pressure 0.5 and makes
// the device point the pen point.
void InkViewMoveStep(ViewCore* view, Point16 sketch, int32_t deviceX, int32_t deviceY);
// After the view scrolled to the sketch's origin: while the trace collects (the pen touches), the
// pen point, converted with the new scroll position, joins the trace.
void InkViewScrolled(ViewCore* view);
// The ink tool's phases, for the current sketch: 0 puts the stroke's overlay on the stack; 2 (pen
// down) empties the pending part, pulls the packets of a new stroke and, when none came, starts
// the trace at the pen point; 3 pulls the rest and draws the pending part; 1 draws what is pending
// and turns the whole stroke into one picture object (kind 98, at the stroke's top-left corner,
// one undo record), clearing the ink layer only once it exists (alert 100 when it cannot be made),
// then empties the stroke, stops collecting and takes the overlay off. Without the stroke's sketch
// current or without its view, phase 1 only empties the stroke.
void InkStrokeToolPhaseBody(int phase);
// Points the stroke added to the trace since its pen went down; 1 while its overlay is stacked.
int InkStrokePoints();
int InkStrokeOverlayStacked();
