// Where an information balloon goes: each balloon shape at each offered anchor is scored against
// the sketch window, the program's windows that cover it, the other balloons, the balloon a link
// was followed from and the objects, and the lowest score wins (earlier shapes and anchors win
// ties). User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/rect16.h"

// What a candidate box is scored against, all in the view's pixels. Lists may be empty (null with
// count 0); avoid may be null.
struct BalloonScene {
    Rect16 window;           // the sketch window
    const Rect16* covering;  // windows over it, at most 9 are read
    int coveringCount;
    const Rect16* balloons;  // the other balloons' boxes
    int balloonCount;
    const Rect16* avoid;    // the box of the balloon a link was followed from, or null
    const Rect16* objects;  // the screen bounds of the shown objects
    int objectCount;
};

// The score of a candidate box when outside the window shrunk by 10 pixels.
inline constexpr int64_t kBalloonScoreOutside = 2147483646;

// The candidate's score, lower is better; scoring stops once the running score reaches limit (the
// result is then at least limit). Areas and ratios in 64-bit integers, truncated; a rectangle of
// zero area divides nothing.
int64_t BalloonPlacementScore(const Rect16* box, const BalloonScene* scene, int64_t limit);

// The chosen place of a balloon: the shape index, the anchor, the whole box, the body and the
// text origin, in the view's pixels.
struct BalloonPlace {
    int shape;
    Point16 anchor;
    Rect16 box;
    Rect16 body;
    Point16 textOrigin;
    int64_t score;
};

// Tries every shape the balloon geometry accepts for the text size and the tail request, at each
// of the count anchors in order. False when there is no anchor or no shape.
bool BalloonPlaceBest(int textWidth, int textHeight, int tailRequested, const Point16* anchors,
                      int count, const BalloonScene* scene, BalloonPlace* out);
