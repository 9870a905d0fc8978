// The marking animation: a short XOR flash over the objects just marked in one of the sketch's
// marked-object slots, drawn as an overlay of the sketch between refreshes of its views.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"
#include "kernel/sketch.h"

struct DrawPort;
struct GObj;
struct ListenerNode;

// The record of one animation, on the stack of XformAnimPlay and linked as the sketch's top
// overlay while it plays.
struct MarkAnimation {
    Overlay overlay;       // drawn by XformAnimFrame
    SketchRecord* sketch;  // the animated sketch; null once it is destroyed
    int32_t type;          // the slot type, 0 ... 24
    int32_t frameCount;    // 10, or 6 for types 12, 14, 22 and 23
    int32_t halfCount;     // 5, or 3
    int32_t frame;         // the current frame, from 1
    Rect16 frameRect;      // the frame's rectangle, invalidated before and after it
    GObj* objects[3];      // the marked objects
    Rect16 rects[3];       // per object: its bounds or its point (left, top)
    int32_t radius;        // angle types: the rays' inner radius
    double startAngle;     // angle types: the angles the rays sweep between
    double endAngle;
    int32_t angleValid;       // angle types: both angles defined
    ListenerNode* destroyed;  // the sketch's destruction listener
    GObj* listened[3];        // objects whose destruction it listens to; null once destroyed
    ListenerNode* objectNodes[3];
};

// Plays the animation of the slot type over objects (1, 2 or 3 of them by type); nothing for
// types without an animation.
void XformAnimPlay(GObj** objects, int type);
// Prepares the frame's geometry and rectangle (empty when a marked object is undefined).
void XformAnimPrepare(MarkAnimation* anim);
// The overlay callback: draws the current frame in XOR.
void XformAnimFrame(Overlay* overlay, const Rect16* rect, DrawPort* port);
// Draws rings outlines around rect, each 4 pixels larger on every side than the last, as ellipses
// or rectangles, in R2_NOT.
void XformAnimDrawFrame(const Rect16* rect, DrawPort* port, int rings, int ellipse);
