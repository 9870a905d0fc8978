// Fixture of the font-table and text-output suites: the drawing fixture, the test fonts, and the
// font table built on them; the table and the cached default styles are freed after each test.
#pragma once

#include <memory>

#include "tests/draw/draw_fixture.h"
#include "tests/support/test_fonts.h"

class FontFixture : public DrawFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The table index of a face, failing the test when it is not there.
    static int IndexOf(const char16_t* face);

    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};
