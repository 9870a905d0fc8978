#include "draw/softstrip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/heap.h"

int SoftStripResize(SoftStripTarget* target, int width, int height, float left, float top) {
    if (width <= 0 || height <= 0 || width > kSoftStripMaxSide || height > kSoftStripMaxSide)
        return 0;
    if (size_t(width) > std::numeric_limits<size_t>::max() / 4 / size_t(height)) return 0;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes != target->bytes || !target->pixels) {
        void* grown = RtRealloc(target->pixels, bytes);
        if (!grown) return 0;
        target->pixels = static_cast<uint8_t*>(grown);
        target->bytes = bytes;
    }
    target->width = width;
    target->height = height;
    target->left = left;
    target->top = top;
    target->pending = 0;
    return 1;
}

void SoftStripClear(SoftStripTarget* target) {
    if (target->pixels) std::memset(target->pixels, 0, target->bytes);
}

void SoftStripFree(SoftStripTarget* target) {
    RtFree(target->pixels);
    *target = SoftStripTarget{};
}

namespace {

uint8_t channel(uint32_t rgba, int i) {
    return uint8_t(rgba >> (8 * i));
}

// (one, one minus source alpha) on 8-bit channels.
void blend(uint8_t* dst, const double src[4]) {
    const double keep = 1.0 - src[3] / 255.0;
    for (int i = 0; i < 4; ++i) {
        const double v = src[i] + dst[i] * keep;
        dst[i] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
}

}  // namespace

void SoftStripTriangle(SoftStripTarget* t, const float sx[3], const float sy[3],
                       const uint32_t rgba[3]) {
    if (!t->pixels) return;
    // Window coordinates: x from the frame's left, y from its top; the rows read back start at
    // y = 0, and y grows upwards in the rules below as it does in OpenGL's window.
    double x[3], y[3];
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        x[i] = double(sx[i]) - t->left;
        y[i] = double(sy[i]) - t->top;
    }
    double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0 || !std::isfinite(area)) return;
    if (area < 0) {  // counter-clockwise from here on
        std::swap(order[1], order[2]);
        area = -area;
    }
    double X[3], Y[3];
    double C[3][4];
    for (int i = 0; i < 3; ++i) {
        X[i] = x[order[i]];
        Y[i] = y[order[i]];
        for (int c = 0; c < 4; ++c) C[i][c] = channel(rgba[order[i]], c);
    }
    // Edge k runs from vertex k + 1 to vertex k + 2; its function is the weight of vertex k.
    // A pixel centre on an edge belongs to the triangle when the edge is a top edge (level, the
    // inside below it) or a left edge (the inside to its right).
    bool owns[3];
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        const bool top = Y[a] == Y[b] && X[b] < X[a];
        const bool left = Y[b] < Y[a];
        owns[k] = top || left;
    }
    const double minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const double minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const int i0 = std::max(0, int(std::ceil(minX - 0.5)));
    const int i1 = std::min(t->width - 1, int(std::floor(maxX - 0.5)));
    const int j0 = std::max(0, int(std::ceil(minY - 0.5)));
    const int j1 = std::min(t->height - 1, int(std::floor(maxY - 0.5)));
    for (int j = j0; j <= j1; ++j) {
        const double py = j + 0.5;
        for (int i = i0; i <= i1; ++i) {
            const double px = i + 0.5;
            double w[3];
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const int a = (k + 1) % 3, b = (k + 2) % 3;
                w[k] = (X[b] - X[a]) * (py - Y[a]) - (Y[b] - Y[a]) * (px - X[a]);
                inside = w[k] > 0 || (w[k] == 0 && owns[k]);
            }
            if (!inside) continue;
            double src[4];
            for (int c = 0; c < 4; ++c) {
                const double v = (w[0] * C[0][c] + w[1] * C[1][c] + w[2] * C[2][c]) / area;
                src[c] = double(std::clamp(std::lround(v), 0L, 255L));
            }
            blend(t->pixels + (size_t(j) * size_t(t->width) + size_t(i)) * 4, src);
        }
    }
}

namespace {

void sinkBegin(void* context) {
    static_cast<SoftStripTarget*>(context)->pending = 0;
}

void sinkVertex(void* context, float x, float y, uint32_t rgba) {
    auto* t = static_cast<SoftStripTarget*>(context);
    if (t->pending >= 2) {
        const float xs[3] = {t->vx[0], t->vx[1], x};
        const float ys[3] = {t->vy[0], t->vy[1], y};
        const uint32_t cs[3] = {t->vc[0], t->vc[1], rgba};
        SoftStripTriangle(t, xs, ys, cs);
        t->vx[0] = t->vx[1];
        t->vy[0] = t->vy[1];
        t->vc[0] = t->vc[1];
        t->vx[1] = x;
        t->vy[1] = y;
        t->vc[1] = rgba;
        return;
    }
    t->vx[t->pending] = x;
    t->vy[t->pending] = y;
    t->vc[t->pending] = rgba;
    ++t->pending;
}

void sinkEnd(void* context) {
    static_cast<SoftStripTarget*>(context)->pending = 0;
}

}  // namespace

StripSink SoftStripSink(SoftStripTarget* target) {
    return {sinkBegin, sinkVertex, sinkEnd, target};
}
