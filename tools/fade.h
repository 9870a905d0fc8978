// The fade animation of objects being hidden or shown: the objects carry the fading display flag
// while one global level steps through 1 ... 20, and the renderers draw them in proportion.
#pragma once

struct GObj;

// Modes: 0 out (hide), 1 out from half-way (the end of script stepping), 3 in (show), 4 out
// slowly (a cropped picture's source).
inline constexpr int kFadeOut = 0;
inline constexpr int kFadeOutFromHalf = 1;
inline constexpr int kFadeIn = 3;
inline constexpr int kFadeOutSlow = 4;

// Runs the fade of the chain (objects linked through chainNext) over its mode's duration on the
// kernel clock: each frame sets the level, runs the due idle tasks (not when fast), invalidates the
// objects and refreshes the views; a late frame skips a level more, an early one waits and skips
// one less. fast halves the step time. Afterwards the objects' chain words, their fading flag and
// the level are as before, except that objects destroyed meanwhile are left out of the chain:
// the result is the chain of those still alive (null when none is).
GObj* ObjFadeRun(GObj* chain, int mode, int fast);
