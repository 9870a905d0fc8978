// A remembered screen position of its own, for dialogs that do not share the common one.
#pragma once

#include "dialogs/dlglayout.h"

// Exchange stores the point, or gives it back (false while none was stored).
struct DlgRememberedPosition {
    DlgPoint point{0, 0};
    bool set = false;
    bool Exchange(bool store, DlgPoint* p) {
        if (store) {
            point = *p;
            set = true;
            return true;
        }
        if (set) *p = point;
        return set;
    }
};
