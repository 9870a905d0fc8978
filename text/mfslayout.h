// Laying out, drawing and caret geometry of markup trees: the dirty-driven layout pass, the draw
// pass with its clip test, the caret box, selection highlight, point to caret, the position
// request walker that editing runs on, and the wrap split. Every walk goes through the methods
// of MfsNodeType. Positions are computed in int and stored in 16 bits with saturation.
// User-interface thread only: the colour opacity and the font selection are global state of the
// drawing services.
#pragma once

#include <cstdint>

#include "plat/win_types.h"
#include "text/mfsnode.h"

// Request kinds.
enum MfsRequestKind : int32_t {
    kMfsReqHighlight = 0,
    kMfsReqWordBounds = 1,
    kMfsReqCaretBox = 2,
    kMfsReqSplitAtCaret = 3,
    kMfsReqApplyStyle = 4,
    kMfsReqSetAlignment = 5,
    kMfsReqMoveRange = 6,
    kMfsReqInsert = 7,
    kMfsReqLineBreak = 8,
    kMfsReqCommonStyle = 9,
};

// What a request method or visit returns: go on with the walk, or end it at once.
enum MfsWalk : int { kMfsWalkGo = 0, kMfsWalkStop = 1 };

// A position request. The walk offsets rc to each visited node's origin.
struct MfsRequest {
    MfsRenderContext rc;
    int32_t caretBase;   // position at which the visited node begins
    int32_t rangeStart;  // first caret position of the request
    int32_t rangeEnd;    // last; [p, p] visits what lies at p
    int32_t kind;        // MfsRequestKind
    // Called for each child the range touches; the default calls the child's request method.
    int (*visit)(MfsNode* node, MfsRequest* request);
    int32_t wordStart, wordEnd;  // kind 1 results
    int32_t extendOverSpace;     // kind 1 flag
    POINT* caretTop;             // kind 2 outputs
    POINT* caretBottom;
    MfsNode* foundNode;  // kinds 3 and 7
    int32_t foundBefore;
    MfsNode* insertion;         // kind 7
    MfsNode* spareRow;          // kind 7: an unlinked row the insertion takes instead of a new one
    MfsNode* cutOff;            // kind 3: the run a split cut off at the position, or null
    int32_t allowInStructures;  // kind 8
    int32_t wholeNodes;         // kind 0
    void* target;               // kind 6: the receiving node; kinds 5 and 9: the value
    int32_t movedCount;         // kind 6
    MfsNode* leftPiece;         // kind 8 and splits
    MfsNode* rightPiece;
    int32_t failed;  // set until an editing kind has completed
    const Rect16* clip;
};

// A wrap split.
struct MfsSplitRequest {
    DrawPort* port;
    MfsStyle style;
    int32_t width;       // target, relative to the node's origin; -1 the first break
    int32_t mustFit;     // take the last break before the target
    char16_t breakChar;  // the break character found
    MfsNode* left;       // pieces (new trees)
    MfsNode* right;
    int32_t fontSelected;  // 1 when the split selected a font
};

// Lays the tree out at opacity 1.0 with the port in its measuring mode.
void MfsLayout(MfsRenderContext* rc, MfsNode* tree);
// Lays out one node (its dirty children first); 1 when its geometry changed.
int MfsLayoutNode(MfsNode* node, MfsRenderContext* rc);
// True when drawing the tree lays nothing out: no node is dirty and no selected alternative of a
// choice waits for its layout (the tree may then be drawn on several threads at once).
bool MfsTreePaintReady(const MfsNode* tree);
// Draws the tree with its origin at rc's x and baseline; nothing when its box misses the clip.
void MfsDraw(MfsRenderContext* rc, MfsNode* tree, const Rect16* clip);
// Highlights the caret range [start, end]; with wholeNodes a node entirely inside is one box.
void MfsDrawHighlight(MfsNode* tree, MfsRenderContext* rc, int start, int end, int wholeNodes);
// The caret's top and bottom points at a position.
void MfsCaretBox(MfsNode* tree, MfsRenderContext* rc, int position, POINT* top, POINT* bottom);
// The caret after the last leaf reached from node through the last children of end-in-last-child
// types, node's origin at rc.
void MfsCaretAtEnd(MfsNode* node, const MfsRenderContext* rc, POINT* top, POINT* bottom);
// The caret position nearest the point; *out (when given) the node that answered.
int MfsPointToCaret(MfsNode* tree, MfsRenderContext* rc, POINT point, MfsNode** out);
// The style of the spans from the node down to its first leaf (atEnd 0) or its last (1).
void MfsStyleAtEdge(MfsNode* node, int atEnd, MfsStyle* out);
// Breaks a copy of the tree for wrapping at width; 1 with the two new pieces, else 0 and nulls.
int MfsSplitAtWidth(MfsNode* tree, int width, int mustFit, MfsRenderContext* rc, MfsNode** left,
                    MfsNode** right, char16_t* breakChar);
// Where the node begins among its whole tree's caret positions.
int MfsPositionInTree(MfsNode* node);
// Runs a request from the root (rc, range and kind set by the caller); the walk status.
int MfsRunRequest(MfsNode* root, MfsRequest* request);
// The default visit: the child's request method.
int MfsVisitChild(MfsNode* node, MfsRequest* request);
// The common container walk: visits each child the range touches at its offset.
int MfsContainerRequest(MfsNode* node, MfsRequest* request);
// The common container draw: each child at its offset, those outside the clip skipped.
void MfsContainerDraw(MfsNode* node, MfsRenderContext* rc);
// The clip rectangle of the draw walk in progress, or null.
const Rect16* MfsCurrentDrawClip();
// Over-mark height (real) for style and width.
double MfsOverMarkHeight(const MfsStyle* style, int width);
// Draws a run's or symbol's over-mark after the node is drawn at rc.
void MfsDrawOverMark(MfsNode* node, MfsRenderContext* rc);

// Stores an int in 16 bits, clamped.
int16_t MfsClamp16(int v);

// Test probe: measure calls per node type since the last reset.
extern int MfsMeasureCalls[kMfsTypeCount];
void MfsResetMeasureCalls();
