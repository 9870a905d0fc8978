// Formulas in ordinary windows, without the toolkit: the font number of a face, placing a laid-out
// tree in a rectangle, the fit loop that draws a formula up to three steps smaller until it fits,
// and a formula control's ideal size. The controls (app/mfsctrls.h) paint through these on a port
// made on their device context.
#pragma once

#include "kernel/rect16.h"
#include "text/textsvc.h"

inline constexpr int kMfsFitSteps = 3;     // at most this many steps smaller
inline constexpr int kMfsButtonInset = 4;  // the formula's margin inside a button, each side

// The style's font number of a face: its font table index + 1 (0 for an unknown face).
int MfsPortFontIndex(const char16_t* face);

// Alignment of a formula in its rectangle.
enum MfsAlign { kMfsAlignLeft = 0, kMfsAlignCentre = 1, kMfsAlignRight = 2 };

// Places a laid-out tree in rect: the box (ascent + descent) centred vertically with the baseline
// at its top + ascent; left at the rectangle's left, centred when it fits (else at the left), or
// right edge less the width. Sets the context's x and baseline.
void MfsPortAlignText(const MfsNode* tree, MfsRenderContext* rc, const Rect16& rect, int alignment);

// Lays the tree out in the context's style; while it does not fit width x height and fewer than
// three steps were taken, the style's size steps ("+") rise by one and it is laid out again. The
// number of steps taken (0 to 3); the context's style keeps them, so the caller draws in it and
// restores the steps after.
int MfsPortFit(MfsRenderContext* rc, MfsNode* tree, int width, int height);

// A formula control's ideal size: with a tree, (width + 8, ascent + descent + 8) of its layout in
// the context; without one, 8 x 8.
void MfsPortIdealSize(MfsRenderContext* rc, MfsNode* tree, int* width, int* height);
