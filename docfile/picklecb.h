// Pickle callbacks of the construction table: numeric data and transformation parameters.
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"

int PickleCurveParam(PickleContext* ctx);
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
