// Colour by parameter: the mapping of values to colours, the compute and colouring record of
// construction 89, and its command.
#pragma once

#include <cstdint>

#include "geometry/slots.h"
#include "kernel/arena.h"

// The colour record in an image's values list: five 4-byte items, the mode word then the range
// start and end as doubles.
inline constexpr int kParamColorItems = 5;
// Range modes (the mode word's low nibble).
inline constexpr uint32_t kParamColorClamp = 0;
inline constexpr uint32_t kParamColorWrap = 1;
inline constexpr uint32_t kParamColorBounce = 2;
// Colour models (the mode word's bits 4 to 7).
inline constexpr uint32_t kParamColorSpectrumModel = 0x10;
inline constexpr uint32_t kParamColorGreyModel = 0x20;
inline constexpr uint32_t kParamColorRgbModel = 0x30;
inline constexpr uint32_t kParamColorHsvModel = 0x40;

struct ParamColorRecord {
    uint32_t mode;
    double start;
    double end;
};

// Normalises value into [0, 1] over the range start ... end in the range mode. An empty range
// gives 0; a value that normalises to no number gives 0.
void ParamColorMap(double start, double value, double* fraction, int rangeMode, double end);
// One value to a colour (red, green, blue): the visible spectrum when spectrum is set, else a grey
// level.
void ParamColorSpectrum(double end, double value, uint8_t* rgb, int rangeMode, double start,
                        int spectrum);
// Three values (red or hue first) to a colour in RGB (rgbModel set) or HSV.
void ParamColorThree(int rangeMode, const double* values, double start, double end, int rgbModel,
                     uint8_t* rgb);
// The colour model of a construction-89 object (0x10 ... 0x40) with its range and range mode; 0
// for other objects (the outputs then untouched). Any output may be null.
int ParamColorGetRange(GObj* obj, double* end, int* rangeMode, double* start);
// For a construction-89 object the first object down its chain of first parents that is not of
// construction 89; null for other objects and broken chains.
GObj* ParamColorFindSource(GObj* obj);
// Reads and writes the colour record of an object's values list; reading answers false for a
// list too short to hold one.
bool ParamColorRecordOf(ArenaList values, ParamColorRecord* out);
ArenaList ParamColorRecordList(const ParamColorRecord& record);

void ParamColorCompute(GObj* obj, const ObjRef* parents);
int ParamColorPickle(PickleContext* ctx);

// The command: colours every selected point or path by the one or three selected values through
// the one-value (dialog kind 12) or three-value (kind 13) colour dialog, hiding the objects it
// coloured. A selection without targets does nothing; one with targets but neither one nor three
// values beeps and changes nothing.
void ParamColorCommand(int32_t argument);
// Back to the program's starting dialog records and range (for tests).
void ParamColorResetSettings();
