// The motion records of animate buttons: one record of 8 words per target in the button's value
// list, saying how that target moves; their defaults, the records of new buttons, configuring
// built motions from them, and the 4-byte records of older documents.
#pragma once

#include <cstdint>

#include "kernel/arena.h"

struct GObj;
struct RunningMotion;

inline constexpr int kMotionRecordWords = 8;

// Flag bits of word 0.
inline constexpr uint32_t kMotionRecOnce = 0x80000000u;
inline constexpr uint32_t kMotionRecDirection = 0x70000000u;  // 0 forward, 1 back, 2 both, 3 random
inline constexpr int kMotionRecDirectionShift = 28;
inline constexpr uint32_t kMotionRecRandom = 0x40000000u;
inline constexpr uint32_t kMotionRecDiscrete = 0x08000000u;
inline constexpr uint32_t kMotionRecAngle = 0x04000000u;
inline constexpr uint32_t kMotionRecDistance = 0x02000000u;
inline constexpr uint32_t kMotionRecCustom = 0x01000000u;

// The speed presets 1.0, 3.0 and 5.0 of indexes 0 ... 2.
extern const double kMotionSpeedPresets[3];

// Flags 0, speed 3.0, time 0, low 0, high 100, words 5 ... 7 zero.
void BtnMotionDefaults(uint32_t* record);
// The parameter's own animation settings (in internal units).
void BtnMotionFromParam(GObj* parameter, uint32_t* record);
// The preset index of a stored speed: the first preset packing to it exactly, else 3 (custom).
int BtnMotionPresetIndex(uint32_t packedSpeed);
// The default records of a new animate button over the targets (chain linked by chainNext), one
// per target in chain order: points on open paths both ways, parameters their own settings.
// 0 when memory runs out.
ArenaList MotionRecordsFromTargets(GObj* targets);
// Refills the record of each parameter target whose unit bits no longer fit its genus; clears
// the once bit of records that go both ways.
void BtnMotionRefreshFlags(GObj* button);
// Configures a built motion from a record.
void MotionApplyRecord(RunningMotion* motion, const uint32_t* record);
// Configures each motion of a built list (linked by next) from the button's record of its object:
// the target of the same index first, else the first equal target.
void MotionApplyRecords(RunningMotion* list, GObj* button);
// The 4-byte records of older documents from full ones, and back; 0 when memory runs out.
ArenaList BtnMotionRecordsNarrow(ArenaList records);
ArenaList BtnMotionRecordsWiden(ArenaList records, int count);
