// Derivatives: deriving a function's program symbolically (or as a central difference), and the
// derivative objects (construction 90) that hold the result.
#pragma once

#include <cstdint>

#include "calc/calctoken.h"
#include "calc/exprparse.h"
#include "kernel/arena.h"

struct GObj;
struct BusyRecord;

// Derives the source function: def gets the source's form and the derived key tokens (kernel
// heap, its previous tokens freed), *parents a new parent list starting with the source (the
// tokens index it). exact 1 rewrites d/dx F(x) to a closed form that keeps powers and products of
// sums whole (n*(u)^(n-1)*u', never an expansion); exact 0 writes the central
// difference (F(x+0.005) - F(x-0.005)) / 0.01. 0, or the rewrite run's error (134, 136, 100;
// 100 also when the list or the program cannot be made; 134 also when a derived constant cannot
// be written with digits that read back exactly) with def and *parents untouched.
int ExprDerive(GObj* source, CalcKeyDef* def, ArenaList* parents, int exact, BusyRecord* busy);

// Re-derives each listed derivative object (ObjRef items) exactly, in order, under a busy record;
// derived objects leave the list. Stops at the first failure and shows its alert (100 as 134);
// returns 0 or that error. The objects not derived keep their approximate definitions.
int CalcRederiveList(ArenaList* list);

// Re-derives, after a change of the sketch's angle unit, every derivative of the current sketch
// whose source reaches a trigonometric function (itself or through calls): exact where the rules'
// closed form holds in the new unit, the central difference where it does not.
void CalcRederiveForAngleUnit();

// Re-derives one derivative object from its parent 0 (exactly when exact and the source has key
// tokens, else as a central difference) and installs the result at once, without undo: genus 58
// for an exact, 59 for an approximate definition. 0, or the derivation's error (134 also when the
// derived tokens do not parse), the object then unchanged.
int CalcRederive(int exact, GObj* obj, BusyRecord* busy);

// The derivative command's batch item: the derivative of selected function `index` (user: the
// command's state), made with the approximate definition; asks alert 144 first when the sketch
// measures degrees and the function uses trigonometry.
GObj* CalcNewDerivative(int index, void* user, uint16_t* status);

// The derivative command: one derivative per selected function in one creation batch, then each
// derived exactly.
void CalcCmdDerivative(int32_t);
