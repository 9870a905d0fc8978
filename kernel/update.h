// Update rectangles and the activity tick: changes add screen rectangles to the current sketch's
// update rectangle, and the shell's view redraws that area later. Nothing is drawn here.
#pragma once

struct GObj;
struct Rect16;
struct SketchRecord;

// For a defined, shown object: adds its bounds and its label's rectangle to the current sketch's
// update rectangle. Nothing without a current sketch.
void SketchInvalidateObject(GObj* obj);
// Adds rect to the current sketch's update rectangle; null sets it to everything
// ({-20000, -20000, 20000, 20000}).
void SketchUnionUpdateRect(const Rect16* rect);
// Stops what the sketch has running before it goes away: sounds and tracking (when it is
// current), motions and its activity tick, and its balloons.
void SketchStopActivity(SketchRecord* sketch);
