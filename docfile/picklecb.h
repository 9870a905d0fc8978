// Pickle callbacks of the construction table: numeric data and transformation parameters.
// Each answers a pickle result code (docfile/pickle.h).
#pragma once

#include "geometry/slots.h"

int PickleCurveParam(PickleContext* ctx);
// INTERIM: the transformation variants' parameter records are not built; they answer 12 reading
// a stored record and 13 writing one.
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
