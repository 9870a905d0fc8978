// Column operations of the text objects and the editor (wrap width, shrinking, joining rows) and
// the editing operations on caret ranges: word bounds, splitting, inserting, replacing, line
// breaks, alignment, and applying or reading a style over a range. Every editing operation that
// returns 0 leaves the tree as it was. User-interface thread only.
#pragma once

#include "text/mfsnode.h"

// The column of a tree, reached through style spans; null when there is none.
MfsNode* MfsFindColumn(MfsNode* tree);
// Gives the tree a wrap width (0 none, -1 automatic) and mode; a tree that is not a column is
// first wrapped in a new left-aligned column (*tree then names it). 1, or 0 on failure with the
// tree unchanged.
int MfsSetWrapWidth(MfsNode** tree, int width, int mode);
// Lays a wrapping column out at the automatic width (a single row without wrapping when
// singleRowFixed is set) and returns how far its left edge moves: 0 for left alignment, the
// change of the wrap width for right and half of it for centred.
int MfsColumnShrinkToFit(MfsNode* tree, MfsRenderContext* rc, int singleRowFixed);
// Replaces the tree's column by one row of its rows, soft-break characters put back. 1, or 0 on
// failure with the tree unchanged.
int MfsColumnToRow(MfsNode** tree);
// Whether columns wrap during layout (on at start); returns the previous setting.
int MfsSetColumnWrap(int on);

// The word around a position in *start and *end.
void MfsWordAt(MfsNode* tree, MfsRenderContext* rc, int position, int extendOverSpace, int* start,
               int* end);
// Makes the position a node boundary: returns the leaf that ends (*atStart 0) or begins (1) there
// and in *boundary (when given) its position; at the end of the tree the last leaf. Null on
// failure, the tree unchanged.
MfsNode* MfsSplitAtCaret(MfsNode** tree, MfsRenderContext* rc, int position, int* atStart,
                         int* boundary);
// Replaces the range [*start, *end] by the tree to insert (consumed; may be null); the removed
// part is returned in *removed when asked for, else freed. 1, or 0 with the tree unchanged.
int MfsReplaceRange(MfsNode** root, int* start, int* end, MfsRenderContext* rc, MfsNode* insert,
                    MfsNode** removed);
// Inserts a tree (consumed) at *position; with layOut set the result is normalised and laid out.
// A row in *spare (made beforehand) is used where the insertion needs a new one, and *spare is
// then null. 1, or 0 with the tree unchanged.
int MfsInsertAt(MfsNode** root, int* position, MfsRenderContext* rc, MfsNode* tree, int layOut,
                MfsNode** spare = nullptr);
// Breaks the line at the position; breaks inside fractions and scripts only when allowed.
// 1, or 0 with the tree unchanged.
int MfsBreakLine(MfsNode** root, int position, MfsRenderContext* rc, int allowInStructures);
// Every column that contains the range gets the alignment (marked dirty when it changed).
void MfsSetAlignment(MfsNode* tree, int start, int end, MfsRenderContext* rc, int alignment);
// Applies a style to the leaves of a range; 1, or 0 with the tree unchanged.
int MfsApplyStyleToRange(MfsNode** tree, MfsRenderContext* rc, int start, int end,
                         const MfsStyle* style);
// The style common to the leaves of the range (an empty range: the style in force there).
void MfsCommonStyle(MfsNode* tree, MfsRenderContext* rc, int start, int end, MfsStyle* out);
