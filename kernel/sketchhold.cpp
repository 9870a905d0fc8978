// Holding the current sketch across modal loops; see sketchhold.h.
#include "kernel/sketchhold.h"

#include "kernel/sketch.h"

namespace {

// Scopes form a linked stack through one file-level pointer: constructing a scope pushes it
// together with the sketch current at that moment, and destroying it unlinks it. Depending on the
// class, the constructor may switch the current sketch, and the destructor puts the named one back
// or only compares it. Derived destructors run before the base one, so a scope is still on the
// stack, and can still be dropped from, while it restores.
SketchHoldLink* innermost = nullptr;  // the top of the stack

}  // namespace

SketchHoldLink::SketchHoldLink(Kind kind, SketchRecord* named)
    : kind_(kind), named_(named), outer_(innermost) {
    innermost = this;
}

// Scopes end in the reverse order of their start; should one outlive an inner one all the same,
// it is unlinked from wherever it stands, so the stack never names a scope that is gone.
SketchHoldLink::~SketchHoldLink() {
    for (SketchHoldLink** at = &innermost; *at; at = &(*at)->outer_) {
        if (*at == this) {
            *at = outer_;
            break;
        }
    }
}

uint32_t ModalHoldCount = 0;

ModalSketchHold::ModalSketchHold() : SketchHoldLink(Kind::Hold, CurrentSketch) {
    ++ModalHoldCount;
}

ModalSketchHold::~ModalSketchHold() {
    SketchSetCurrent(named_, nullptr);
}

SketchHoldEnter::SketchHoldEnter() : SketchHoldLink(Kind::Enter, CurrentSketch) {
    bool found = false;
    // This scope is already on the stack here, but its kind is Enter, so the search passes over
    // it. A hold whose sketch is null still counts as found, and then no sketch is made current.
    SketchRecord* held = SketchHoldInnermost(&found);
    if (!found || held == CurrentSketch) return;
    SketchSetCurrent(held, nullptr);
    moved_ = true;
}

SketchHoldEnter::~SketchHoldEnter() {
    if (moved_) SketchSetCurrent(named_, nullptr);
}

SketchHoldScope::SketchHoldScope(SketchRecord* sketch)
    : SketchHoldLink(Kind::Scope, CurrentSketch) {
    if (sketch == CurrentSketch) return;
    SketchSetCurrent(sketch, nullptr);
    moved_ = true;
}

SketchHoldScope::~SketchHoldScope() {
    if (moved_) SketchSetCurrent(named_, nullptr);
}

SketchHoldCheck::SketchHoldCheck(const char* name)
    : SketchHoldLink(Kind::Check, CurrentSketch), name_(name) {}

SketchHoldCheck::~SketchHoldCheck() {
    // Dropping a sketch sets named_ to null, so without the lost_ test a sketch destroyed during
    // the call would be reported as a wrong return.
    if (kKernelChecked && !lost_ && CurrentSketch != named_)
        KernelBugStop("shell service %s returned with another sketch current", name_);
}

SketchRecord* SketchHoldInnermost(bool* found) {
    for (SketchHoldLink* link = innermost; link; link = link->outer_) {
        if (link->kind_ != SketchHoldLink::Kind::Hold) continue;
        if (found) *found = true;
        return link->named_;
    }
    if (found) *found = false;
    return nullptr;
}

void SketchHoldDrop(SketchRecord* sketch) {
    if (!sketch) return;
    // The walk goes on past a match, because nested scopes can name the same sketch and each must
    // lose its pointer.
    for (SketchHoldLink* link = innermost; link; link = link->outer_) {
        if (link->named_ != sketch) continue;
        link->named_ = nullptr;
        link->lost_ = true;
    }
}

int SketchHoldNamesDoc(const DocRecord* doc) {
    for (SketchHoldLink* link = innermost; link; link = link->outer_) {
        // A held sketch without a document does not count, even when doc is null.
        if (link->kind_ != SketchHoldLink::Kind::Hold || !link->named_ || !link->named_->doc)
            continue;
        if (!doc || link->named_->doc == doc) return 1;
    }
    return 0;
}

int SketchHoldDepth() {
    int n = 0;
    for (SketchHoldLink* link = innermost; link; link = link->outer_) ++n;
    return n;
}
