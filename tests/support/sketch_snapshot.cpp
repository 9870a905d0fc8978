/*
 * Keeps a test's own sketch current for a scope, copies the object structure of the current sketch
 * into plain containers, and checks its lists, rings and counts against one another. The snapshot
 * and the checker both work on whatever CurrentSketch names, so the sketch under test must be
 * current when they are called. Snapshots hold and compare addresses, so they must be taken of the
 * same live sketch to be equal; the stream operator turns the addresses into list indexes to make
 * a failed comparison readable.
 */
#include "tests/support/sketch_snapshot.h"

#include <memory>
#include <sstream>
#include <vector>

#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/hitlist.h"
#include "kernel/objref.h"
#include "kernel/sketch.h"
#include "tools/hover.h"

// The sketch is created before the body runs, and the switch then stores the sketch that was
// current in previous_ for the destructor.
ScopedSketch::ScopedSketch() : sketch_(SketchCreate(nullptr)), previous_(nullptr) {
    SketchSetCurrent(sketch_, &previous_);
}

ScopedSketch::~ScopedSketch() {
    // The sketch is destroyed while it is still the current one, and the switch back follows.
    // Nested scopes must end in reverse order, or previous_ could name a sketch that is already
    // destroyed.
    SketchDestroy(sketch_);
    SketchSetCurrent(previous_, nullptr);
}

namespace {

// Copies the list in order and keeps duplicates, so an object used twice as a parent appears
// twice.
std::vector<const GObj*> listObjects(ArenaList list) {
    std::vector<const GObj*> out;
    for (int i = 0; i < ArenaCountOf(list); ++i) out.push_back(GObjListAt(list, i));
    return out;
}

}  // namespace

SketchSnapshot TakeSketchSnapshot() {
    SketchSnapshot s;
    SketchRecord* sk = CurrentSketch;
    if (!sk) return s;
    for (GObj* o = sk->firstObject; o && o != kNoLink; o = o->listNext) {
        s.order.push_back(o);
        s.parents[o] = listObjects(o->parents);
        // Children go into a multiset: a change in their order alone leaves snapshots equal, but a
        // change in how often one occurs does not. Parents, copied above as a vector, must keep
        // their order.
        auto kids = listObjects(o->children);
        s.children[o] = std::multiset<const GObj*>(kids.begin(), kids.end());
        s.hidden[o] = o->hidden;
    }
    s.hiddenCount = sk->hiddenCount;
    // The snapshot has room for 12 rings, so kGObjCategoryCount must not exceed 12.
    for (int c = 0; c < kGObjCategoryCount; ++c) {
        GObj* head = sk->rings[c];
        // A ring is circular and ends on coming back to its head. The size cap stops a damaged
        // ring that loops without passing the head again.
        for (GObj* o = head; o;) {
            s.rings[c].push_back(o);
            o = o->ringNext;
            if (o == head || s.rings[c].size() > 1000000) break;
        }
    }
    s.arenaWords = ArenaUsedWords();
    return s;
}

// Objects print as zero-based list indexes, so the first is #0; one that is reached only through a
// parent, child or ring entry prints as "?".
std::ostream& operator<<(std::ostream& os, const SketchSnapshot& s) {
    std::map<const GObj*, int> index;
    for (size_t i = 0; i < s.order.size(); ++i) index[s.order[i]] = int(i);
    auto name = [&](const GObj* o) {
        auto it = index.find(o);
        return it == index.end() ? std::string("?") : "#" + std::to_string(it->second);
    };
    os << "{objects " << s.order.size() << ", hiddenCount " << s.hiddenCount << ", arena words "
       << s.arenaWords;
    for (const GObj* o : s.order) {
        // The at() calls throw on a missing key, so a snapshot needs a hidden, parents and
        // children entry for each object in its order, as TakeSketchSnapshot makes them.
        os << "; " << name(o) << " hidden " << s.hidden.at(o) << " parents(";
        for (const GObj* p : s.parents.at(o)) os << name(p) << ' ';
        os << ") children(";
        for (const GObj* c : s.children.at(o)) os << name(c) << ' ';
        os << ')';
    }
    for (int c = 0; c < 12; ++c) {
        if (s.rings[c].empty()) continue;
        os << "; ring " << c << ':';
        for (const GObj* o : s.rings[c]) os << ' ' << name(o);
    }
    return os << '}';
}

// Gathers faults in err and goes on, so one call can report several. Only a missing current sketch
// or an object list beyond the cap returns at once.
std::string SketchCheckInvariants() {
    SketchRecord* sk = CurrentSketch;
    if (!sk) return "no current sketch";
    std::ostringstream err;
    std::vector<GObj*> listed;
    GObj* prev = nullptr;
    for (GObj* o = sk->firstObject; o && o != kNoLink; o = o->listNext) {
        if (o->listPrev != prev) err << "list back link broken; ";
        if (!o->ref || ObjRefDeref(o->ref) != o) err << "object without its handle; ";
        listed.push_back(o);
        prev = o;
        if (listed.size() > 10000000) return "object list does not end";
    }
    // For an empty list prev is still null, so lastObject must be null too.
    if (sk->lastObject != prev) err << "lastObject is not the last object; ";
    int hidden = 0;
    std::map<GObj*, int> ringOf;
    for (int c = 0; c < kGObjCategoryCount; ++c) {
        GObj* head = sk->rings[c];
        if (!head) continue;
        GObj* o = head;
        // The test stands after the step because the head is both the first object and the end
        // mark. An object met in a second ring keeps the later ring's number in ringOf.
        do {
            if (o->ringNext->ringPrev != o) err << "ring " << c << " links disagree; ";
            if (ringOf.count(o)) err << "object in two rings; ";
            ringOf[o] = c;
            o = o->ringNext;
        } while (o != head && ringOf.size() < 10000000);
    }
    for (GObj* o : listed) {
        // Only the value 1 counts towards hiddenCount; other non-zero values do not.
        if (o->hidden == 1) ++hidden;
        auto it = ringOf.find(o);
        if (it == ringOf.end())
            err << "listed object in no ring; ";
        else if (it->second != GObjCategory(o))
            err << "object in ring " << it->second << " of category " << GObjCategory(o) << "; ";
        for (int i = 0; i < ArenaCountOf(o->parents); ++i) {
            GObj* p = GObjListAt(o->parents, i);
            // Counts the link from both sides, since one object may be a parent more than once: if
            // o names p twice, p must list o twice.
            int asParent = 0, asChild = 0;
            for (int k = 0; k < ArenaCountOf(o->parents); ++k)
                asParent += GObjListAt(o->parents, k) == p;
            for (int k = 0; k < ArenaCountOf(p->children); ++k)
                asChild += GObjListAt(p->children, k) == o;
            if (asParent != asChild) err << "parent and child lists disagree; ";
        }
        // The loop above starts from parents and cannot see a child entry that has no parent entry
        // to match, so this one starts from the children.
        for (int i = 0; i < ArenaCountOf(o->children); ++i) {
            GObj* c = GObjListAt(o->children, i);
            if (ArenaIndexOf(c->parents, ObjRefOf(o)) < 0) err << "child without the parent; ";
        }
    }
    // Updates and the writer walk the list once: each parent must stand before its children.
    std::map<GObj*, size_t> placeOf;
    // A parent that is not in the list has no place and is passed over by this check.
    for (size_t i = 0; i < listed.size(); ++i) placeOf[listed[i]] = i;
    for (size_t i = 0; i < listed.size(); ++i)
        for (int k = 0; k < ArenaCountOf(listed[i]->parents); ++k) {
            auto at = placeOf.find(GObjListAt(listed[i]->parents, k));
            if (at != placeOf.end() && at->second > i) err << "a parent listed after its child; ";
        }
    // When each listed object has its ring, a larger ringOf can only come from ringed objects
    // outside the list.
    if (ringOf.size() != listed.size()) err << "rings hold objects that are not listed; ";
    for (int c = 0; c < kGObjCategoryCount; ++c) {
        // A null hit list counts as empty and so matches an empty ring. Otherwise the items must
        // be the ring's objects in the same order from the head.
        std::shared_ptr<const HitList> list = HitListOf(sk, c);
        std::vector<GObj*> ring;
        for (GObj* o = sk->rings[c]; o && ring.size() < ringOf.size();) {
            ring.push_back(o);
            o = o->ringNext;
            if (o == sk->rings[c]) break;
        }
        if ((list ? list->items : std::vector<GObj*>()) != ring)
            err << "the hit list of ring " << c << " is not the ring; ";
    }
    if (hidden != sk->hiddenCount)
        err << "hiddenCount " << sk->hiddenCount << " but " << hidden << " hidden; ";
    // No list the sketch keeps names an object out of it.
    const std::set<const GObj*> inSketch(listed.begin(), listed.end());
    size_t n = 0;
    for (GObj* o = sk->selection; o && n <= listed.size(); o = o->selNext, ++n)
        if (!inSketch.count(o)) err << "the selection names an object out of the sketch; ";
    // A sound chain has at most as many links as there are listed objects. With three objects, a
    // loop in the chain leaves n at 4, which is reported below.
    n = 0;
    for (GObj* o = sk->motionChain; o && o != kNoLink && n <= listed.size(); o = o->motionNext, ++n)
        if (!inSketch.count(o)) err << "the motion chain names an object out of the sketch; ";
    if (n > listed.size()) err << "the motion chain does not end; ";
    // The hovered object is asked for without naming a sketch, so it is compared only when this
    // sketch is the front one.
    if (sk == FrontSketch)
        if (GObj* hovered = HoverHovered(); hovered && !inSketch.count(hovered))
            err << "the hover names an object out of the sketch; ";
    return err.str();
}
