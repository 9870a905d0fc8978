// The motion records of animate buttons: one record of 8 words per target in the button's value
// list, saying how that target moves; their defaults, the records of new buttons, configuring
// built motions from them, and the 4-byte records of older documents.
#pragma once

#include <cstdint>

#include "kernel/arena.h"

struct FieldDescriptor;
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

// --- The animation page's model ---
//
// The animation slot of the object sheet holds the model: a working copy of the motion list, the
// entry whose settings the controls show, the targets, the option flags of the shown entry, the
// selected entry and the controls' values. Descriptor indexes:
inline constexpr int kAnimCopy = 0;       // ArenaList: the working copy of the records
inline constexpr int kAnimShown = 1;      // the entry the controls show, 1-based, 0 none
inline constexpr int kAnimTargets = 2;    // ArenaList: the button's targets
inline constexpr int kAnimOptions = 3;    // option bits of the shown entry (kMotionOpt...)
inline constexpr int kAnimSelected = 4;   // the selected entry, 1-based
inline constexpr int kAnimDirection = 5;  // 0 forward, 1 backward, 2 both, 3 random
inline constexpr int kAnimSpeed = 6;      // preset index 0 ... 2, 3 custom
inline constexpr int kAnimCustom = 7;     // custom speed (the record's speed / 3)
inline constexpr int kAnimOnce = 8;
inline constexpr int kAnimDiscrete = 9;
inline constexpr int kAnimAmount = 10;  // a parameter's change, in the sketch's units
inline constexpr int kAnimTime = 11;    // seconds
inline constexpr int kAnimLow = 12;     // a parameter's domain, in the sketch's units
inline constexpr int kAnimHigh = 13;
inline constexpr int kAnimFieldCount = 14;

// Option bits of the shown entry: which controls apply.
inline constexpr uint32_t kMotionOptOnceEnabled = 1u << 15;
inline constexpr uint32_t kMotionOptSpeedPresets = 1u << 16;
inline constexpr uint32_t kMotionOptForwardBack = 1u << 17;
inline constexpr uint32_t kMotionOptOnceShown = 1u << 18;
inline constexpr uint32_t kMotionOptCustomSpeed = 1u << 20;
inline constexpr uint32_t kMotionOptContinuity = 1u << 21;
inline constexpr uint32_t kMotionOptAmountPer = 1u << 22;
inline constexpr uint32_t kMotionOptAmountEvery = 1u << 23;
inline constexpr uint32_t kMotionOptRandomEvery = 1u << 24;
inline constexpr uint32_t kMotionOptFreePoint = 1u << 25;
inline constexpr uint32_t kMotionOptClockwise = 1u << 26;
inline constexpr uint32_t kMotionOptIncrease = 1u << 27;
inline constexpr uint32_t kMotionOptDomain = 1u << 28;
inline constexpr uint32_t kMotionOptRandomDomain = 1u << 29;
inline constexpr uint32_t kMotionOptUnitPoint = 1u << 30;
inline constexpr uint32_t kMotionOptDependent = 1u << 31;

// The option bits of the selected entry, by its target's kind and its record in the copy.
uint32_t BtnMotionOptions(const FieldDescriptor* model);
// Moves settings between the copy and the controls' values: when the selected entry is the one
// shown, writes the values that apply into its record and recomputes the options (1 when they
// changed, with the descriptors' states set anew; else 0); otherwise loads the selected entry
// (values in the sketch's units, the options and states) and returns 1.
int BtnMotionUpdateEntry(FieldDescriptor* model);
// The list line of entry index (0-based) into buffer (at most 99 characters and the
// terminator); its length.
int BtnMotionEntryText(int index, char16_t* buffer, const FieldDescriptor* model);
