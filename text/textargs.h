// The routines through which the text engine asks an object for the values of the placeholders
// of its texts (object class slot 27).
#pragma once

#include <cstdint>

#include "text/textsvc.h"

// One aspect a reference to the object may show: its sub-mode and the string-table entry of its
// title.
struct TextArgRow {
    int32_t subMode;
    int32_t group;
    int32_t item;
};

struct TextArgRoutines {
    // The aspects the object offers: *rows (when given) points at count constant rows (null for
    // none); returns the count.
    int (*forms)(GObj* obj, const TextArgRow** rows);
    // Refresh flags of an aspect: a the aspect changes with the object, b clear the node's
    // alternatives before a rebuild, c the object cannot be shown now.
    void (*formFlags)(GObj* obj, int subMode, int* a, int* b, int* c);
    // The markup of an aspect (the caller's) and how to post-process it: reparse, plain copy,
    // styled with *style, keep the markup; withStyle asks for the object's style (outputs may be
    // null).
    MfsNode* (*formTree)(GObj* obj, int subMode, int* reparse, int* plainCopy, int* styled,
                         MfsStyle* style, int* keep, int withStyle);
};
