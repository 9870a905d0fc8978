// The tracking entries; see track.h.
#include "tools/track.h"

#include "tools/toolsvc.h"

namespace {

// INTERIM: the tracking state machine is not built; the point is stored and nothing else.
void store(const int16_t* point) {
    ToolTrack.point[0] = point[0];
    ToolTrack.point[1] = point[1];
}

}  // namespace

void TrackMouseDown(int, const int16_t* point) {
    store(point);
}
void TrackMouseMove(int, const int16_t* point) {
    store(point);
}
void TrackMouseUp(int, const int16_t* point) {
    store(point);
}
void TrackDoubleClick(int, const int16_t* point) {
    store(point);
}
