// Shaded triangle strips drawn on the processor with OpenGL's rules, for machines without an
// OpenGL context: pixel centres at +0.5, a pixel on an edge covered by one side only (top-left
// convention in the target's own y-up coordinates), colours interpolated linearly and rounded to 8
// bits, blended with (one, one minus source alpha) on 8-bit channels. The target is RGBA bytes with
// the frame's top row first, as the OpenGL read-back gives them before its swap to blue first.
#pragma once

#include <cstddef>
#include <cstdint>

// The three calls a mesh's strips are drawn through: by OpenGL immediate mode, by the software
// target, or by a test's recorder. rgba is red in the low byte.
struct StripSink {
    void (*begin)(void* context);
    void (*vertex)(void* context, float x, float y, uint32_t rgba);
    void (*end)(void* context);
    void* context;
};

// The largest side of a target, as OpenGL's software rasteriser allows for a renderbuffer.
inline constexpr int kSoftStripMaxSide = 16384;

struct SoftStripTarget {
    int width = 0, height = 0;
    float left = 0, top = 0;    // the sketch point at the target's top-left corner
    uint8_t* pixels = nullptr;  // 4 x width x height, RGBA, top row first; kernel heap
    size_t bytes = 0;
    // The strip being drawn: its last two vertices.
    int pending = 0;
    float vx[2] = {}, vy[2] = {};
    uint32_t vc[2] = {};
};

// Sizes the target for a frame of width x height whose top-left sketch point is (left, top); the
// pixels are kept when the size is unchanged. 0 when a side is not positive or above the largest,
// or memory is short.
int SoftStripResize(SoftStripTarget* target, int width, int height, float left, float top);
// Every pixel to (0, 0, 0, 0).
void SoftStripClear(SoftStripTarget* target);
void SoftStripFree(SoftStripTarget* target);
// A sink drawing into the target.
StripSink SoftStripSink(SoftStripTarget* target);
// One triangle, vertices in sketch coordinates.
void SoftStripTriangle(SoftStripTarget* target, const float x[3], const float y[3],
                       const uint32_t rgba[3]);
