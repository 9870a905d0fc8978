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

#include "kernel/arena.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct CaptionText;
struct DrawPort;
struct GObj;
struct MfsNode;
struct MfsParseContext;
struct NodeSlotList;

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
// CaptionSetMode with modes 3 (the described name), 1 (the value only) and 0 (the description).
void CaptionShowName(GObj* obj);
void CaptionShowValueOnly(GObj* obj);
void CaptionShowDescription(GObj* obj);
// The text margins of a caption box.
void CaptionTextMargins(GObj* obj, int* x, int* y);
// Lays the caption tree out and sets the object's box: tree width plus overhang plus twice the
// horizontal margin, tree height plus twice the vertical margin, at the text position.
void CaptionRelayoutBody(GObj* obj);
// Draws the caption tree at the box corner plus the margins, with the object's text style; the
// hovered reference (TextObject::refAnchor) first gets a translucent marquee.
void CaptionDrawBox(GObj* obj, DrawPort* port, float opacity, const Rect16* clip);
// Lays out on port what CaptionDrawBox would lay out as it draws and grows ink by where the text
// may draw (its laid-out box grown by its height: glyphs leave their measured box); true when
// drawing the text then only reads its tree.
bool CaptionPaintPrepare(GObj* obj, DrawPort* port, Rect16* ink);

// The kind a measurement provider's sub-mode shows: 1, 10 the label, 11 the caption, 12 the value,
// 13 the value as a term of a sum.
int CaptionKindOfSubMode(GObj* obj, int subMode);

// --- References ---------------------------------------------------------------------------------
// A reference is a choice node of a text whose creation parameter is sub-mode x 65536 + parent
// number (1-based into the text's parents); its alternative holds the markup of the aspect shown.
// A text's reference list (TextObject::refs) has one slot per reference: {node, parent number,
// sub-mode, change count of the object when the node was built}.

inline constexpr int kCaptionRefParentMask = 0xFFFF;

// Calls visitor for every choice node of the tree, depth first, children before siblings; choice
// nodes are not entered. A visitor answering 0 ends the walk.
using CaptionRefVisitor = int (*)(MfsNode* node, void* user);
void CaptionVisitRefs(MfsNode* tree, CaptionRefVisitor visitor, void* user);
// Over the references whose parent number is valid for parentCount parents: mode 0 counts, 1
// deletes their alternatives, 2 writes {parent, sub-mode, node, 0} into list's slots, 3 stores the
// nodes into list's existing slots. Returns the count.
int CaptionCountRefs(int parentCount, int mode, NodeSlotList* list, MfsNode* tree);
// Fills a reference node from the object's provider: post-processed markup as alternative 1,
// shown. 1, or 0 when the object has no provider or memory runs out.
int CaptionBuildRef(GObj* object, MfsNode* node, int subMode, int first);
// 1 when the object's class gives the markup of a reference to it (every class but iteration
// rules).
int CaptionCanRef(GObj* object);
// Adds the object to the parent list when absent and makes a reference node to it showing the
// sub-mode. Null when out of memory.
MfsNode* CaptionNewRef(ArenaList* parents, GObj* object, int subMode);
// The reference list of a tree for parentCount parents, into *list (null when there is none or it
// cannot be allocated: the references are then counted without a list). Returns the count.
int CaptionRebuildRefList(int parentCount, NodeSlotList** list, MfsNode* tree);
// Rebuilds the references of a text whose objects changed; see the algorithm in caption.cpp.
void CaptionRefreshRefs(GObj* obj);
// The dependency marks of a text (bit-flag mark kLabelRenamedMark, counted in the sketch) through
// which texts quoting a changed text are refreshed once each, in list order: marks the text and
// every object after it in the sketch's list that has a marked parent.
void CaptionMarkTextDependents(GObj* obj);
// Clears that mark from the text and every object after it.
void CaptionMarkClear(GObj* obj);
// The rectangle (sketch pixels) of reference index of a text and its object; 0 when there is
// none or the text is not laid out.
int CaptionRefRect(NodeSlotList* list, int index, GObj* obj, GObj** object, Rect16* rect);
// For a dynamic text of objects (construction 87): the reference under the point. 1 with its
// object and index.
bool CaptionRowsOfKind87(GObj* obj, Point16 point, GObj** object, int* index);
// 1 while the text's references are being refreshed.
int CaptionRefsRefreshing(GObj* obj);
// The pop-up menu row of an aspect: its title followed by its markup. Null for a row the object
// does not offer or when out of memory.
MfsNode* CaptionRowMarkup(int row, GObj* object);
// With two or more rows, shows them in a formula pop-up menu at the point, the first row of
// sub-mode 0 preselected; *state gets the chosen row's sub-mode, or -1. False when no menu was
// shown.
bool CaptionRefMenu(int* state, GObj* object, Point16 point);
// The room of a text's reference nodes in its per-object area: 4 bytes per reference.
int CaptionRefsBytes(GObj* obj);
// The number of references of a text's tree (for its parents).
int CaptionRefsCount(GObj* obj);
// Stores the tree's reference nodes, with the objects they name, into the text's existing
// reference list, in order.
void CaptionRefsStore(GObj* obj);
// Asks every reference's provider for its flags and clears the alternatives of those to be
// rebuilt; the text is then due for a refresh (pendingRecompute).
void CaptionScanRefs(GObj* obj);
