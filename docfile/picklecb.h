// Pickle callbacks of the construction table: numeric data and transformation parameters.
// Each answers a pickle result code (docfile/pickle.h).
#pragma once

#include <array>
#include <cstdint>

#include "geometry/slots.h"

// A construction number of the oldest document form to the current construction row;
// kConstraintNoRow (124) for numbers without a current equivalent.
extern const std::array<uint8_t, 128> OlderConstraintMap;

int PickleCurveParam(PickleContext* ctx);
// The image constructions' parameters by transformation variant (XformPickleParams).
int PickleXformV1(PickleContext* ctx);
int PickleXformV2(PickleContext* ctx);
int PickleXformV3(PickleContext* ctx);
int PickleXformV5(PickleContext* ctx);
int PickleXformV6(PickleContext* ctx);
int PickleXformV8(PickleContext* ctx);
int PickleXformV9(PickleContext* ctx);
int PickleXformV10(PickleContext* ctx);
int PickleXformV15(PickleContext* ctx);
int PickleXformV20(PickleContext* ctx);
int PickleDoubles1(PickleContext* ctx);
int PickleDoubles2(PickleContext* ctx);
int PickleDoubles3(PickleContext* ctx);
int PickleBytes4(PickleContext* ctx);
int PickleBytes12(PickleContext* ctx);
