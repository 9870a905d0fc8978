// The per-type methods that the rows of MfsNodeType name. Internal to the markup modules: other
// code reaches them through the table.
#pragma once

#include "plat/gdiplus.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

// Row, style span and the containers that share its rules.
int MfsGroupChildCaretPos(MfsNode* node, MfsNode* child);
void MfsGroupRecount(MfsNode* node);
int MfsGroupNeedsParens(MfsNode* node);
void MfsGroupWritePlain(MfsNode* node, MfsWriteState* state);
// Reads the elements of a container body (rows, brackets, radical, fraction, scripts).
int MfsContainerParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
int MfsNeverParens(MfsNode* node);

// Undoes the cut of a text run that a split or an insertion made: right, the run cut off, goes
// back into the run before it and the row the cut put in their place is taken out again, so the
// tree holds the nodes it had. Allocates nothing; nothing happens when right is no such run.
void MfsRejoinRun(MfsNode* right);

// Column.
int MfsColumnInit(MfsNode* node);
void MfsColumnFree(MfsNode* node);
int MfsColumnChildCaretPos(MfsNode* node, MfsNode* child);
void MfsColumnRecount(MfsNode* node);
int MfsColumnNeedsParens(MfsNode* node);
int MfsColumnParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
void MfsColumnWrite(MfsNode* node, MfsWriteState* state);
void MfsColumnWritePlain(MfsNode* node, MfsWriteState* state);
int MfsColumnCopy(MfsNode* to, const MfsNode* from);

// Brackets and radical.
int MfsBracketChildCaretPos(MfsNode* node, MfsNode* child);
void MfsBracketRecount(MfsNode* node);
void MfsBracketWritePlain(MfsNode* node, MfsWriteState* state);
int MfsBracketCopy(MfsNode* to, const MfsNode* from);

// Fraction.
int MfsFractionChildCaretPos(MfsNode* node, MfsNode* child);
void MfsFractionRecount(MfsNode* node);
void MfsFractionWritePlain(MfsNode* node, MfsWriteState* state);

// Style span.
int MfsStyleInit(MfsNode* node);
int MfsStyleParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
void MfsStyleWrite(MfsNode* node, MfsWriteState* state);
int MfsStyleCopy(MfsNode* to, const MfsNode* from);

// Superscript and subscript.
int MfsScriptChildCaretPos(MfsNode* node, MfsNode* child);
void MfsScriptRecount(MfsNode* node);
int MfsScriptNeedsParens(MfsNode* node);
void MfsSuperscriptWritePlain(MfsNode* node, MfsWriteState* state);
void MfsSubscriptWritePlain(MfsNode* node, MfsWriteState* state);

// Text run, empty leaf, foreign element.
int MfsTextLikeInit(MfsNode* node);
void MfsTextLikeFree(MfsNode* node);
void MfsTextRecount(MfsNode* node);
int MfsTextParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
void MfsTextWrite(MfsNode* node, MfsWriteState* state);
void MfsTextWritePlain(MfsNode* node, MfsWriteState* state);
int MfsTextCopy(MfsNode* to, const MfsNode* from);
int MfsTextNeedsParens(MfsNode* node);
void MfsEmptyRecount(MfsNode* node);
int MfsEmptyParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
int MfsForeignParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);

// Symbol.
void MfsAtomRecount(MfsNode* node);
int MfsSymbolParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
void MfsSymbolWrite(MfsNode* node, MfsWriteState* state);
void MfsSymbolWritePlain(MfsNode* node, MfsWriteState* state);
int MfsSymbolCopy(MfsNode* to, const MfsNode* from);
int MfsSymbolNeedsParens(MfsNode* node);

// Argument (parse time only).
int MfsArgumentParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);

// Choice.
int MfsChoiceInit(MfsNode* node);
void MfsChoiceFree(MfsNode* node);
void MfsChoiceRecount(MfsNode* node);
int MfsChoiceParse(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
void MfsChoiceWrite(MfsNode* node, MfsWriteState* state);
void MfsChoiceWritePlain(MfsNode* node, MfsWriteState* state);
int MfsChoiceCopy(MfsNode* to, const MfsNode* from);
int MfsChoiceNeedsParens(MfsNode* node);

// Inline item.
int MfsItemInit(MfsNode* node);
void MfsItemFree(MfsNode* node);
void MfsItemWrite(MfsNode* node, MfsWriteState* state);
void MfsItemWritePlain(MfsNode* node, MfsWriteState* state);
int MfsItemCopy(MfsNode* to, const MfsNode* from);

// Layout, drawing and caret answers of the leaves and style spans.
int MfsTextLikeMeasure(MfsNode* node, MfsRenderContext* rc);
void MfsTextLikeDraw(MfsNode* node, MfsRenderContext* rc);
int MfsTextLikeRequest(MfsNode* node, MfsRequest* request);
int MfsTextLikePointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
int MfsTextLikeEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
int MfsTextSplitAtWidth(MfsNode* node, MfsSplitRequest* request);
int MfsAtomRequest(MfsNode* node, MfsRequest* request);
int MfsAtomPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
int MfsSymbolMeasure(MfsNode* node, MfsRenderContext* rc);
void MfsSymbolDraw(MfsNode* node, MfsRenderContext* rc);
int MfsChoiceMeasure(MfsNode* node, MfsRenderContext* rc);
void MfsChoiceDraw(MfsNode* node, MfsRenderContext* rc);
int MfsChoiceEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
int MfsItemMeasure(MfsNode* node, MfsRenderContext* rc);
void MfsItemDraw(MfsNode* node, MfsRenderContext* rc);
int MfsItemEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
void MfsStyleBeforeChild(MfsNode* node, MfsNode* child, const MfsStyle* inherited, MfsStyle* out);
int MfsStyleMeasure(MfsNode* node, MfsRenderContext* rc);
int MfsStyleRequest(MfsNode* node, MfsRequest* request);
int MfsStylePointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
int MfsStyleEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
MfsNode* MfsStyleNormalize(MfsNode* node, const MfsStyle* inherited);
int MfsStyleSplitAtWidth(MfsNode* node, MfsSplitRequest* request);

// Rows, columns, brackets, fractions and scripts: layout, caret answers and normalisation.
// Stores the metrics; 1 when any changed.
int MfsSetMetrics(MfsNode* node, int width, int overhang, int ascent, int top, int descent,
                  int caretCount);
// Hands a point (relative to node) to a child: the point clamped into the child's box, the
// node's hook style applied, *node set to the child and its point-to-caret answer returned.
int MfsHandPoint(MfsNode** node, MfsRenderContext* rc, MfsNode* child, int x, int y, int* flag);
// The child whose caret range holds the position p (relative to the node), or null.
MfsNode* MfsChildAt(MfsNode* node, int p);
// Frees a node that is a parentless root after taking its only child out; the child is returned.
MfsNode* MfsUnwrapRoot(MfsNode* node);
// The common span rule: spans of one style (with empty leaves) around every child are lifted
// into one span around the node, which is returned; otherwise the node.
MfsNode* MfsLiftCommonStyle(MfsNode* node, const MfsStyle* inherited);
int MfsGroupEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
int MfsRowMeasure(MfsNode* node, MfsRenderContext* rc);
int MfsRowRequest(MfsNode* node, MfsRequest* request);
int MfsRowPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
MfsNode* MfsRowNormalize(MfsNode* node, const MfsStyle* inherited);
int MfsRowSplitAtWidth(MfsNode* node, MfsSplitRequest* request);
int MfsColumnMeasure(MfsNode* node, MfsRenderContext* rc);
int MfsColumnRequest(MfsNode* node, MfsRequest* request);
int MfsColumnPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
MfsNode* MfsColumnNormalize(MfsNode* node, const MfsStyle* inherited);
int MfsColumnEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
int MfsBracketMeasure(MfsNode* node, MfsRenderContext* rc);
void MfsBracketDraw(MfsNode* node, MfsRenderContext* rc);
int MfsBracketRequest(MfsNode* node, MfsRequest* request);
// The five points of a radical's stroke at rc; returns the pen width.
int MfsRadicalPoints(const MfsNode* node, const MfsRenderContext* rc, GpPointF points[5]);
int MfsBracketPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
MfsNode* MfsBracketNewRound(const char* text, MfsNode** first, MfsNode** second, MfsNode** target);
MfsNode* MfsBracketNewSquare(const char* text, MfsNode** first, MfsNode** second, MfsNode** target);
MfsNode* MfsBracketNewCurly(const char* text, MfsNode** first, MfsNode** second, MfsNode** target);
MfsNode* MfsBracketNewBars(const char* text, MfsNode** first, MfsNode** second, MfsNode** target);
MfsNode* MfsRadicalNew(const char* text, MfsNode** first, MfsNode** second, MfsNode** target);
int MfsFractionMeasure(MfsNode* node, MfsRenderContext* rc);
void MfsFractionDraw(MfsNode* node, MfsRenderContext* rc);
int MfsFractionRequest(MfsNode* node, MfsRequest* request);
int MfsFractionPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
int MfsFractionEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
MfsNode* MfsFractionNewForEditor(const char* text, MfsNode** first, MfsNode** second,
                                 MfsNode** target);
int MfsScriptMeasure(MfsNode* node, MfsRenderContext* rc);
int MfsScriptRequest(MfsNode* node, MfsRequest* request);
int MfsScriptPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
int MfsScriptEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent);
void MfsScriptPushStyle(MfsNode* node, MfsNode* child, const MfsStyle* inherited, MfsStyle* out);
MfsNode* MfsScriptNormalize(MfsNode* node, const MfsStyle* inherited);
MfsNode* MfsSuperscriptNew(const char* text, MfsNode** first, MfsNode** second, MfsNode** target);
MfsNode* MfsSubscriptNew(const char* text, MfsNode** first, MfsNode** second, MfsNode** target);

// Writer internals shared by the write methods.
void MfsPutUnit(MfsWriteState* state, uint16_t unit);
void MfsPutAscii(MfsWriteState* state, const char* text);
void MfsPutHex(MfsWriteState* state, uint32_t value);
// Writes one node as an element (or, in plain mode, its plain text).
void MfsWriteNode(MfsNode* node, MfsWriteState* state);
// Puts UTF-16 text in the state's output encoding (UTF-8 in plain mode); sets kMfsWriteLossy
// when the conversion is inexact.
void MfsPutText(MfsWriteState* state, const char16_t* text, int32_t length);
// Units text of length units takes in the output encoding.
int32_t MfsTextOutputLength(MfsWriteState* state, const char16_t* text, int32_t length);

// Converts bytes in a text encoding to UTF-16 into out (capacity units), or with a null out only
// measures. Returns the units; sets *lossy (when given) to 1 on an inexact conversion.
int MfsWidenBytes(int encoding, const char* bytes, int32_t length, char16_t* out, int capacity,
                  int* lossy);
// A run converted from bytes under the parent (an empty leaf for no bytes); null on failure.
MfsNode* MfsNewRunFromBytes(MfsNode* parent, const char* bytes, int32_t length, int encoding,
                            int* lossy);
// Gives a run a new text buffer of length units (terminated) for the caller to fill; null on
// failure, leaving the run as it was.
char16_t* MfsTextTake(MfsNode* node, int32_t length);
