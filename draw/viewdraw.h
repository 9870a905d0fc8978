// Drawing the copies of an object (loci and iterated images) by view class: the thinning of
// selected copies and the row routines of the generic rows.
#pragma once

#include "geometry/viewclass.h"

// The port's every-n-th counters for a pass over owner's copies: step = the sample count / 16 for a
// sampled curve, else 0; countdown 0; count 1.
void ViewClassThinningBegin(DrawPort* port, GObj* owner);
// Clears the port's every-n-th counters.
void ViewClassThinningEnd(DrawPort* port);

// Circle copies drawn selected, thinned.
void ViewClassDrawCirclesSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                                  ViewClassEnumerator enumerate, void* user);
// Arc copies drawn selected, thinned unless they are arc interiors (all drawn).
void ViewClassDrawArcsSelected(DrawPort* port, GObj* owner, ViewClassRecord* view,
                               ViewClassEnumerator enumerate, void* user);
