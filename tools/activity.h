// The activity word: which long-running activities are under way, and ending them in one place.
// Each activity is ended by its owner, which clears its bit.
#pragma once

#include <cstdint>

struct SketchRecord;

inline constexpr uint32_t kActivityToolGesture = 0x01;
inline constexpr uint32_t kActivityMotions = 0x02;
inline constexpr uint32_t kActivityMotionsPaused = 0x04;
inline constexpr uint32_t kActivityTextEdit = 0x08;
inline constexpr uint32_t kActivityBalloons = 0x10;
inline constexpr uint32_t kActivityInkStroke = 0x20;

// Ends one activity, with the front sketch current for the call; other values do nothing.
void ActivityEnd(uint32_t bit);
// Commits the in-place text edit of sketch, if it has one, with sketch current for the call.
void ActivityEndTextEditOf(SketchRecord* sketch);
// The body of the ActivityEndExcept entry: ends each set bit not in keep, lowest first, reading
// the word again after each end (an end may end others) and stopping once it is 0.
void ActivityEndExceptBody(uint32_t keep);
