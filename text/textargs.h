// The routines through which the text engine asks an object for the values of the placeholders
// of its texts (object class slot 27).
#pragma once

#include "text/textsvc.h"

struct TextArgRoutines {
    // The forms the object offers, listed into *list; returns their count.
    int (*forms)(GObj* obj, void* list);
    // The flags of one form.
    void (*formFlags)(GObj* obj, int form, int* a, int* b, int* c);
    // The markup tree of one form with its style, or null.
    MfsNode* (*formTree)(GObj* obj, int form, int* a, int* b, int* c, MfsStyle* style,
                         int* hasStyle);
};
