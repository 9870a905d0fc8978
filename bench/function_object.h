// A function object made for a benchmark from key tokens, without the calculator.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/calcobj.h"
#include "calc/exprparse.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"

// A function object (construction 85) of the form holding the program parsed from the tokens;
// stops the program when that cannot be done.
inline GObj* BenchMakeFunction(int form, const std::vector<CalcToken>& tokens) {
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "bench: %s\n", what);
        std::abort();
    };
    CalcKeyDef def = {form, int32_t(tokens.size()),
                      static_cast<CalcToken*>(KernelAlloc(tokens.size() * 2, 0))};
    if (!def.tokens) fail("out of memory");
    std::memcpy(def.tokens, tokens.data(), tokens.size() * 2);
    ExprProgram program = {};
    ArenaList parents = 0;
    int position = 0;
    if (ExprParseTokens(&def, 0, nullptr, &program, &parents, &position)) fail("parse error");
    GObjTemplate templ = {};
    templ.constraint = 85;
    templ.objClass = 11;
    templ.genus = 54;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 1, 0, &status, 0);
    if (!obj) fail("no function");
    CalcObject* c = reinterpret_cast<CalcObject*>(obj);
    c->form = form;
    c->tokenCount = def.count;
    c->tokens = def.tokens;
    c->program = program;
    obj->defined = 1;
    return obj;
}
