// Loci: finding the chain of constructions from a driver to a traced object, and creating the
// locus or image objects.
#pragma once

#include "geometry/customxform.h"

struct GObj;

// Links, through the objects' chainNext in sketch list order, the driver, every object that
// depends on the driver and on which the traced object depends, and the traced object last.
// 1 when the traced object depends on the driver (the chain then starts at the driver), else 0.
// With pathMustNotDepend the path must not itself depend on the driver.
int LocusFindPath(GObj* path, GObj* driver, GObj* traced, int pathMustNotDepend);
// Creates the locus or image object of a traced object driven along a path, or carried by a
// custom transformation; null on failure.
GObj* LocusCreate(GObj* path, GObj* traced, GObj* driver, CustomXformRecord* xform);
