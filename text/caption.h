// Captions of measurements and calculations: the caption template language ("%N" name part, "%C"
// value part, "%V" number, "%u" and "%U" units, "%=", the measure prefix "%M"/"%m" and the
// separator "%-"), the caption modes, the caption slot list through which a recompute rewrites
// only the number, the unit and the value choice, the text margins, the relayout and drawing of a
// caption box.
//
// The slot list lives in the object's TextObject::refs: entry 0 the name node, 1 the unit choice,
// 2 the value choice, 4 ... 6 the number's value slot, 7 a parameter's extra node. The list names
// nodes of the object's caption tree and is replaced together with it. User-interface thread only.
#pragma once

#include <cstdint>

#include "text/textsvc.h"

struct CaptionText;
struct DrawPort;
struct GObj;
struct MfsNode;
struct MfsParseContext;
struct Rect16;

inline constexpr int kCaptionSlotName = 0;
inline constexpr int kCaptionSlotUnit = 1;
inline constexpr int kCaptionSlotValue = 2;
inline constexpr int kCaptionSlotNumber = 4;
inline constexpr int kCaptionSlotExtra = 7;
inline constexpr int kCaptionSlotCount = 8;

// The argument callback of caption templates; other arguments go to DescrArgCallback. The
// context's callerData is the object's caption parse record (made by the caption code).
int CaptionArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                       MfsParseContext* context);
// Builds the caption tree "<H<%N><%1xC>>" and its slot list; on success they replace the old
// ones and the sketch's units are cached. 1, or 0 with the old caption kept.
int CaptionBuildNameValue(GObj* obj);
// The name part (mode 1: the label text as a text node; else "%N"), appended to parent when given.
MfsNode* CaptionBuildName(GObj* obj, MfsNode* parent);
// After a recompute: rebuilds when the units changed or there is no slot list, then writes the
// value (a pi fraction for a pure angle in radians, "nedefinirano" when undefined).
void CaptionRefreshValue(GObj* obj);
// The precision setting for a value of these exponents: angle only, distance only, else other.
int CaptionSketchUnit(int distance, int angle);
// A new measurement's caption record of the kind; 0 when out of memory.
int CaptionInitFormat(int kind, CaptionText* out);
// Sets the caption mode: the second tree is freed (a caller setting mode 2 stores its own tree
// afterwards); a changed mode clears the slots and rebuilds the caption; then the label change is
// passed on.
void CaptionSetMode(GObj* obj, int mode);
// The text margins of a caption box.
void CaptionTextMargins(GObj* obj, int* x, int* y);
// Lays the caption tree out and sets the object's box: tree width plus overhang plus twice the
// horizontal margin, tree height plus twice the vertical margin, at the text position.
void CaptionRelayoutBody(GObj* obj);
// Draws the caption tree at the box corner plus the margins, with the object's text style.
void CaptionDrawBox(GObj* obj, DrawPort* port, float opacity, const Rect16* clip);

// The kind a measurement provider's sub-mode shows: 1, 10 the label, 11 the caption, 12 the value,
// 13 the value as a term of a sum.
int CaptionKindOfSubMode(GObj* obj, int subMode);
