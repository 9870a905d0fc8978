// Holding the current sketch across modal loops. Every loop that runs events (a box, a dialog, a
// busy pump, a pop-up, a file or colour chooser, a clipboard wait) runs idle passes and timer
// steps that leave no sketch current, or another one. A hold, taken at the entry of every such
// loop, names the sketch current at its start and makes it current again at its end, so the code
// that asked the question goes on in its own sketch. An enter scope, taken in every callback from
// inside a loop into the model (a dialog's button, a pick, a pop-up's hot item), makes the
// innermost hold's sketch current and puts back what it found. A plain scope runs code with a
// given sketch current and puts back what it found.
//
// Invariants: the scopes of this module form one stack, innermost last, each naming a live sketch
// or none: SketchDestroy drops a destroyed sketch from every scope (a hold that named it is lost,
// its caller sees no sketch and ends as cancelled; a scope that would put it back puts back none).
// No document closes while a hold names one of its sketches (the shell's close waits).
#pragma once

#include <cstdint>

#include "kernel/check.h"

struct DocRecord;
struct SketchRecord;

// One scope on the module's stack; the classes below are its only users.
class SketchHoldLink {
  public:
    enum class Kind { Hold, Enter, Scope, Check };
    SketchHoldLink(const SketchHoldLink&) = delete;
    SketchHoldLink& operator=(const SketchHoldLink&) = delete;
    // True when the sketch the scope named was destroyed while it lived.
    bool Lost() const { return lost_; }

  protected:
    SketchHoldLink(Kind kind, SketchRecord* named);
    ~SketchHoldLink();

    Kind kind_;
    SketchRecord* named_;  // the held, entered or found sketch; null once destroyed
    bool lost_ = false;    // named_ was destroyed

  private:
    friend void SketchHoldDrop(SketchRecord* sketch);
    friend SketchRecord* SketchHoldInnermost(bool* found);
    friend int SketchHoldNamesDoc(const DocRecord* doc);
    friend int SketchHoldDepth();
    SketchHoldLink* outer_;  // the scope below this one
};

// How many holds have been taken so far: when it moved, a modal loop ran in between (whatever the
// pointer did meanwhile went to that loop's window).
extern uint32_t ModalHoldCount;

// Taken at the entry of a modal loop: the current sketch is held until the scope ends, and is
// then current again (none when it was destroyed meanwhile: Lost()). Counts in ModalHoldCount.
class ModalSketchHold : public SketchHoldLink {
  public:
    ModalSketchHold();
    ~ModalSketchHold();
    // The held sketch, null when none was current or it was destroyed.
    SketchRecord* Sketch() const { return named_; }
};

// Taken in a callback from inside a modal loop into the model: the innermost hold's sketch is
// current for the scope, then the sketch found current is again (none when it was destroyed).
// Without a hold nothing changes.
class SketchHoldEnter : public SketchHoldLink {
  public:
    SketchHoldEnter();
    ~SketchHoldEnter();

  private:
    bool moved_ = false;
};

// Runs with sketch (or none) current for the scope, then the sketch found current is again (none
// when it was destroyed).
class SketchHoldScope : public SketchHoldLink {
  public:
    explicit SketchHoldScope(SketchRecord* sketch);
    ~SketchHoldScope();

  private:
    bool moved_ = false;
};

// Runs f with sketch (or none) current, then puts back the sketch found current.
template <class F>
void SketchHoldRun(SketchRecord* sketch, F f) {
    SketchHoldScope scope(sketch);
    f();
}

// Wraps a shell-service entry: in checked builds the program stops when the entry returns with
// another sketch current than it was entered with, unless that sketch was destroyed meanwhile.
// name (static text) names the entry in the report.
class SketchHoldCheck : public SketchHoldLink {
  public:
    explicit SketchHoldCheck(const char* name);
    ~SketchHoldCheck();

  private:
    const char* name_;
};

// The innermost hold's sketch; *found (may be null) tells whether there is a hold at all.
SketchRecord* SketchHoldInnermost(bool* found);
// Drops sketch from every scope of the stack (SketchDestroy calls it before freeing the sketch).
void SketchHoldDrop(SketchRecord* sketch);
// 1 when a hold names a sketch of doc (of any document for null).
int SketchHoldNamesDoc(const DocRecord* doc);
// The number of scopes on the stack (tests check that none is left).
int SketchHoldDepth();
