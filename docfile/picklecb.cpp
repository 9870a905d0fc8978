// Pickle callbacks of the construction table: numeric data and transformation parameters.
#include "docfile/picklecb.h"

#include "kernel/gobj.h"

// INTERIM: the record is not built; aborts.
int PickleCurveParam(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV1(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV2(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV3(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV5(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV6(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV8(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV9(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV10(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV15(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleXformV20(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleDoubles1(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleDoubles2(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleDoubles3(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleBytes4(PickleContext* ctx) {
    (void)ctx;
    return 20;
}

// INTERIM: the record is not built; aborts.
int PickleBytes12(PickleContext* ctx) {
    (void)ctx;
    return 20;
}
