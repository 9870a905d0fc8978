// Preference values read by the object class methods and the renderers.
// INTERIM: kept as globals until the preference record carries them.
#pragma once

#include <cstdint>

// 1 when the preferences record the text styles that sketches set.
extern int32_t PrefRecordStyles;
// Bit g: text style g of the preference defaults has been set.
extern uint32_t PrefStylesUsed;
// Opacity of new interiors (polygons, circle and arc interiors), 0 ... 1.
extern float PrefNewPolygonOpacity;
// 1: new polygons made in interactive use draw their frame (styleFlags bit 0); default 0.
// INTERIM: PrefFramePolygonInteriors: stays a global until the kernel preference record holds it.
extern int32_t PrefFramePolygonInteriors;
// The pick tolerance in pixels, 1 ... 9 (selection magnetism): hit queries add it to half the pen
// width.
extern int32_t PickTolerance;
// 1: printed lines and rays get arrow heads at the page edge (global preferences record 20014).
// INTERIM: PrefPrintArrows: the preferences file is not built, so record 20014 never sets it.
extern int32_t PrefPrintArrows;
