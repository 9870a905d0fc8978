// The marker tool; see marker.h.
#include "geometry/marker.h"

// INTERIM: MarkToolBegin: the marker tool is not built; nothing is armed.
int MarkToolBegin(GObj*, const int16_t*, int, void**, int*, TrackCallback*) {
    return 0;
}
