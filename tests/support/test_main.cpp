// Entry point shared by every test executable.
#include <gtest/gtest.h>

#include "tests/support/gl_driver.h"

int main(int argc, char** argv) {
    KeepGlDriverLoaded();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
