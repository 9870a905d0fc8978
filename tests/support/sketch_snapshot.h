// Test utilities for sketches: a scoped current sketch, a snapshot of the current sketch's object
// structure that compares equal exactly when nothing observable changed, and an invariant
// checker.
//
//   ScopedSketch sketch;                  // a new sketch, current for the scope
//   SketchSnapshot before = TakeSketchSnapshot();
//   ... an operation that fails ...
//   EXPECT_EQ(TakeSketchSnapshot(), before);
//   EXPECT_EQ(SketchCheckInvariants(), "");
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

struct GObj;
struct SketchRecord;

// A new sketch (SketchCreate(null)), made current; the destructor destroys it and makes the
// previous sketch current again.
class ScopedSketch {
  public:
    ScopedSketch();
    ~ScopedSketch();
    ScopedSketch(const ScopedSketch&) = delete;
    ScopedSketch& operator=(const ScopedSketch&) = delete;
    SketchRecord* get() const { return sketch_; }
    SketchRecord* operator->() const { return sketch_; }

  private:
    SketchRecord* sketch_;
    SketchRecord* previous_;
};

// The observable structure of the current sketch. Objects are named by address.
struct SketchSnapshot {
    std::vector<const GObj*> order;                              // the object list
    std::map<const GObj*, std::vector<const GObj*>> parents;     // per listed object
    std::map<const GObj*, std::multiset<const GObj*>> children;  // per listed object
    std::map<const GObj*, int> hidden;                           // per listed object
    int hiddenCount = 0;                                         // the sketch's count
    std::array<std::vector<const GObj*>, 12> rings;              // each ring from its head
    uint32_t arenaWords = 0;                                     // ArenaUsedWords()

    bool operator==(const SketchSnapshot&) const = default;
};

SketchSnapshot TakeSketchSnapshot();
std::ostream& operator<<(std::ostream& os, const SketchSnapshot& s);

// "" when the current sketch is sound, else what is wrong: list links agree both ways; every
// listed object holds a live handle to itself; parent and child lists agree as multisets; each
// listed object is in exactly the ring of its category and every ring is circular and consistent;
// the hidden count equals the listed objects whose hidden is 1.
std::string SketchCheckInvariants();
