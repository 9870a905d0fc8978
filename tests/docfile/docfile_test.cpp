#include "tests/docfile/docfile_test.h"
