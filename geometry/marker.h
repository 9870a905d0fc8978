// The marker tool: marks drawn by hand on angles and segments.
// INTERIM: only the installer the tracking arms is declared; the tool is not built.
#pragma once

#include <cstdint>

#include "tools/toolsvc.h"

struct GObj;

// The marker tool's installer: arms a callback for the mark the point would make; 0 when none.
int MarkToolBegin(GObj* owner, const int16_t* point, int modifiers, void** user, int* cursor,
                  TrackCallback* callback);
