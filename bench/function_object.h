// Calculation and function objects made for a benchmark from key tokens, without the calculator.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "calc/calcobj.h"
#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"

// A class-11 object of the construction (56 calculations, 85 functions) holding the program
// parsed from the tokens over the candidates, of the form and genus; stops the program when that
// cannot be done.
inline GObj* BenchMakeCalc(int construction, int form, const std::vector<CalcToken>& tokens,
                           std::initializer_list<GObj*> candidates = {}, int genus = 0) {
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "bench: %s\n", what);
        std::abort();
    };
    CalcKeyDef def = {form, int32_t(tokens.size()),
                      static_cast<CalcToken*>(KernelAlloc(tokens.size() * 2, 0))};
    if (!def.tokens) fail("out of memory");
    std::memcpy(def.tokens, tokens.data(), tokens.size() * 2);
    ArenaList list = 0;
    for (GObj* c : candidates)
        if (!GObjListAppend(&list, c)) fail("out of memory");
    ExprProgram program = {};
    ArenaList parents = 0;
    int position = 0;
    if (ExprParseTokens(&def, list, nullptr, &program, &parents, &position)) fail("parse error");
    ArenaFree(&list);
    GObjTemplate templ = {};
    templ.constraint = construction;
    templ.objClass = 11;
    templ.genus = genus;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 1, 0, &status, 0);
    if (!obj) fail("an object could not be created");
    CalcObject* c = reinterpret_cast<CalcObject*>(obj);
    c->form = form;
    c->tokenCount = def.count;
    c->tokens = def.tokens;
    c->program = program;
    return obj;
}

// A defined function object (construction 85, genus 54) of the form from key tokens.
inline GObj* BenchMakeFunction(int form, const std::vector<CalcToken>& tokens) {
    GObj* obj = BenchMakeCalc(85, form, tokens, {}, 54);
    obj->defined = 1;
    return obj;
}
