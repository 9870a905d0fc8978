// Rule-driven menu rows: the selection census, the predicates, the rule interpreter (state
// handler 1) and the rule programs of the rows.
//
// A rule program is a sequence of clauses; a clause is its length byte, conditions and a terminal.
// The first clause whose conditions all hold decides; every program ends with an unconditional
// clause, the disabled default. The programs are written in a readable form in menuprograms.h and
// encoded into one blob at compile time; a rule row's argument is its program's offset.
#pragma once

#include <cstdint>

#include "text/textsvc.h"

struct GObj;
struct SketchRecord;

inline constexpr int kCensusGenusCount = 78;  // genera 0 ... 77 are counted

// Census flags (bits of SelectionCensus::flags).
enum CensusFlag : int {
    kCfShift = 0,
    kCfAllTrace = 1,
    kCfSomeColour = 2,
    kCfSomeTrace = 3,
    kCfAllLabelsShown = 4,
    kCfSomeLabel = 5,
    kCfAllLabelable = 6,
    kCfTwoDistinctPoints = 7,
    kCfMotionsRun = 8,
    kCfMotionsPaused = 9,
    kCfMeasuresDefined = 10,
    kCfSomeParents = 11,
    kCfSomeChildren = 12,
    kCfOneCalculation = 13,
    kCfAllCarryText = 14,
    kCfSomeTextStyle = 15,
    kCfGeometricWithTexts = 16,
    kCfAllGeometric = 17,
    kCfColourByParam = 18,
    kCfSomePointOrPath = 19,
    kCfSomeMoving = 20,
    kCfAllMoving = 21,
    kCfSomeAnimatable = 22,
    kCfMotionsAnywhere = 23,
    kCfMotionBarShown = 24,
    kCfSomeFree = 25,
    kCfSomeTraceable = 26,
    kCfSomeUntraceable = 27,
    kCfLocusOrPlot = 28,
    kCfRectangularSystem = 29,
    kCfUnavailable = 30,
};

struct SelectionCensus {
    uint32_t counts[kCensusGenusCount];  // selected objects of genus g or below it (32-bit)
    int32_t selected;                    // selected objects
    int32_t genus;      // nearest common ancestor (1 when genera above 76 differ); 0 for none
    int32_t animGenus;  // common genus of the animatable objects
    uint32_t animCount;
    uint8_t pointStyles[4];  // 1 when some selected object with a point style has that variant
    uint8_t lineDashes[3];
    uint8_t lineWidths[4];
    MfsStyle textStyle;    // the style the selected texts share: words that differ are 0
    uint32_t flags;        // bit f: CensusFlag f
    SketchRecord* sketch;  // the sketch it was taken of, or null
    uint32_t counter;      // that sketch's selection change counter then
    uint32_t statusKey;    // (common genus << 16 | count) xor the sketch's identity
    GObj* first;           // the first two selected objects (selection order), or null
    GObj* second;
};

// The current census.
const SelectionCensus* MenuCensus();
// Takes the census of the current sketch's selection.
void MenuSelectionCensus();
// Answers that stand in for the objects a set census has not got: bit n of predicates is
// predicate n's answer, pairKind the first pair's kind (MenuFirstPairKind).
struct CensusAnswers {
    uint32_t predicates;
    int pairKind;
};
// Sets the census directly (tests, and rows whose objects' owners are not built). With answers,
// the predicates and the first pair's kind give them until the next census is taken or set.
void MenuCensusSet(const SelectionCensus& census, const CensusAnswers* answers = nullptr);
// 1 when value meets the bound byte: below 128 equal; 128-191 at least - 128; 192 up at most - 192.
int MenuRuleCompare(int bound, uint32_t value);
// For two objects: line-line 1 when they meet; line-circle and circle-circle the solutions that
// exist now (0 ... 2), a single one of a bounded object (arc, segment) counting as 2.
int MenuFirstPairKind(GObj* first, GObj* second);
// Predicate n (0 ... 23) for the item.
int MenuPredicate(int n, int item);
// State handler 1: runs the row's program from its offset.
int MenuRowState(int item, int rowArgument, int* text, int* form, int* execute, int32_t* argument);
// The program blob and its size; offsets of the rule rows (-1 for the others).
const uint8_t* MenuRuleBlob(int* size);
int MenuRuleOffset(int row);
