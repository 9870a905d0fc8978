// The drawing fixture lives in tests/support so that every suite can use it.
#pragma once

#include "tests/support/draw_fixture.h"
