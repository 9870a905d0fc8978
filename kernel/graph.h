// The dependency graph of the current sketch: objects point to their parents through their
// parents lists, and parents back to them through their children lists. The object list stays in
// an order in which every parent stands before all of its children; this module keeps that order
// when objects get new parents, numbers the list, hands out mark generations, tests reachability
// and visits ancestors and descendants.
//
// One field serves two uses: after GraphRenumberList each listed object's visitMark is its
// position (from 0) and the sketch's markGeneration is the number of objects, so every later
// generation lies above every order number. An object carries mark m when its visitMark equals m.
// Every new generation is taken through GraphReserveGenerations, which renumbers the list rather
// than let the counter wrap (a wrapped generation would equal old marks).
//
// Every walk runs on an explicit stack (walkstack.h) and keeps the order the recursive definition
// gives, so chains of any length are walked in constant native stack.
#pragma once

#include <cstdint>

struct GObj;

// --- Generations and order numbers ---

// Order numbers 0 ... n-1 in list order; markGeneration = n.
void GraphRenumberList();
// Makes room for count new generations: when markGeneration + count would pass 0xFFFFFFFF the
// list is renumbered first. Returns the current generation g; g + 1 ... g + count are then free.
// The counter itself does not change.
uint32_t GraphReserveGenerations(uint32_t count);
// Takes count new mark generations (reserving them first) and returns the first; the counter
// ends at the last.
uint32_t GraphTakeGenerations(uint32_t count);
// Takes one new mark generation and returns it.
uint32_t GraphNewGeneration();

// --- Order of the object list ---

// Moves obj from its place to just after target, which must stand later in the list, and
// renumbers the range that shifted: obj's old successor takes obj's old number, each following
// object the next, obj the last. Other numbers do not change. Adds 1 to the structure counter.
void GraphRelinkAfter(GObj* obj, GObj* target);
// When the listed parent of obj with the largest order number stands after obj, moves obj just
// behind it and returns 1; else 0. The order numbers must be current.
int GraphMoveAfterLastParent(GObj* obj);
// Restores the order below obj: each child (children-list order) that GraphMoveAfterLastParent
// moves has its own children restored in turn. The order numbers must be current.
void GraphReorderDescendants(GObj* obj);
// For an object whose parents changed while it stayed in place: moves obj behind the last of its
// parents that stands after it, renumbers the list and restores the order below obj. Nothing
// happens when no parent stands after obj. Every parent's visitMark ends as 0 or its order number.
void GObjMoveAfterParents(GObj* obj);

// --- Reachability and visitors ---

// 1 when candidate is reachable from obj through parent links (obj itself is not compared).
// Takes a new generation; every ancestor searched is left with it. Also 1 when the walk runs out
// of memory, so that a caller guarding against cycles refuses rather than builds one.
int GraphIsAncestor(GObj* obj, GObj* candidate);

// A visitor callback: nonzero continues below obj, 0 stops the walk below it.
using GraphVisitFn = int (*)(GObj* obj, uintptr_t context);

// Install the ancestor (descendant) visitor, then visit from obj itself (includeSelf 1) or from
// each of its parents (children) in item order. Each visit calls the callback before it reads the
// object's parents (children) and, unless it answers 0, goes on to them from the last item to the
// first. The installed visitor stays until the next installation. A walk that runs out of memory
// stops.
void GraphSetAncestorVisitor(GraphVisitFn callback, uintptr_t context, int includeSelf, GObj* obj);
void GraphSetDescendantVisitor(GraphVisitFn callback, uintptr_t context, int includeSelf,
                               GObj* obj);
// Visit from obj with the installed visitor.
void GraphVisitAncestors(GObj* obj);
void GraphVisitDescendants(GObj* obj);
// A visitor callback that visits every object once per mark: 0 when obj already carries mark,
// else gives it the mark and returns 1.
int GraphMarkVisited(GObj* obj, uintptr_t mark);
