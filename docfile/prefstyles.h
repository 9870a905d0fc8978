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
// The pick tolerance in pixels, 1 ... 9 (selection magnetism): hit queries add it to half the pen
// width.
extern int32_t PickTolerance;
// INTERIM: PrefPrintArrows: global record 20014 is not read yet; 1 gives printed lines and rays
// arrow heads at the page edge.
extern int32_t PrefPrintArrows;
