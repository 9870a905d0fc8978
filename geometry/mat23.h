// The 2 by 3 affine matrix of the geometry kernel. A matrix maps (x, y) to
// (a x + b y + c, d x + e y + f); composition and inversion keep that layout.
#pragma once

#include "geometry/geom.h"

struct Mat23 {
    double a, b, c;  // first row: x' = a x + b y + c
    double d, e, f;  // second row: y' = d x + e y + f
};

// out = A after B (B is applied first). out may alias A or B.
void Mat23Multiply(const Mat23* A, const Mat23* B, Mat23* out);
// out = the identity matrix.
void Mat23Identity(Mat23* out);
// Maps n points of src into dst; src and dst may be the same array.
void Mat23TransformPoints(const Mat23* M, const GeomPoint* src, GeomPoint* dst, int n);
// Inverts M into out and returns 1. A determinant of exactly 0 returns 0 and leaves out untouched.
int Mat23Invert(const Mat23* M, Mat23* out);
// 1 when all six entries compare equal.
int Mat23Equal(const Mat23* A, const Mat23* B);
