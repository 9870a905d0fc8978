/*
 * Composes, inverts, compares and applies affine maps kept as six doubles; the third row 0 0 1 is
 * implied, which is why only the c and f terms gain a bare addend.
 */
#include "geometry/mat23.h"

static constexpr Mat23 kIdentity = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};

void Mat23Multiply(const Mat23* A, const Mat23* B, Mat23* out) {
    // Built in a local first so that out may be one of the operands.
    Mat23 r;
    r.a = A->a * B->a + A->b * B->d;
    r.b = A->a * B->b + A->b * B->e;
    r.c = A->a * B->c + A->b * B->f + A->c;
    r.d = A->d * B->a + A->e * B->d;
    r.e = A->d * B->b + A->e * B->e;
    r.f = A->d * B->c + A->e * B->f + A->f;
    *out = r;
}

void Mat23Identity(Mat23* out) {
    *out = kIdentity;
}

void Mat23TransformPoints(const Mat23* M, const GeomPoint* src, GeomPoint* dst, int n) {
    for (int i = 0; i < n; i++) {
        // Both coordinates are read before either is written, which is what lets dst be src.
        double x = src[i].x, y = src[i].y;
        dst[i].x = M->a * x + M->b * y + M->c;
        dst[i].y = M->d * x + M->e * y + M->f;
    }
}

int Mat23Invert(const Mat23* M, Mat23* out) {
    double D = M->a * M->e - M->b * M->d;
    if (D == 0.0) return 0;
    Mat23 r;
    r.a = M->e / D;
    r.b = -M->b / D;
    // The translation becomes minus the inverted 2 by 2 part applied to (c, f).
    r.c = (M->b * M->f - M->e * M->c) / D;
    r.d = -M->d / D;
    r.e = M->a / D;
    r.f = (M->d * M->c - M->a * M->f) / D;
    *out = r;
    return 1;
}

int Mat23Equal(const Mat23* A, const Mat23* B) {
    return A->a == B->a && A->b == B->b && A->c == B->c && A->d == B->d && A->e == B->e &&
           A->f == B->f;
}
