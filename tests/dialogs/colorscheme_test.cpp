// The colour record conversions and the colour scheme applied to the current view after the
// colour preferences change.
#include <gtest/gtest.h>

#include "dialogs/dlgsvc.h"
#include "draw/drawport.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "text/textsvc.h"

namespace {

// A single port that portOfView hands out for whatever document it is asked about, so the test can
// read the colours ColorApplySchemeForMode wrote. It must be blanked before each call, or colours
// left by an earlier mode would pass for fresh ones.
DrawPort viewPort;

int portOfView(CDVNAppDoc*, DrawPort** out) {
    *out = &viewPort;
    return 1;
}

}  // namespace

TEST(ColorSchemeApply, ColourRecordsRoundTripPackedColours) {
    for (uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x123456u}) {
        MfsStyle style{};
        ColorFromRgb(&style, rgb);
        // Components are stored one higher than their byte, which leaves 0 free to mean no colour:
        // 0x123456 has low byte 0x56 (86), so red is 87, and blue 0x12 (18) becomes 19.
        EXPECT_EQ(style.red, int16_t((rgb & 0xFF) + 1));
        EXPECT_EQ(style.blue, int16_t(((rgb >> 16) & 0xFF) + 1));
        uint32_t out = 0;
        EXPECT_TRUE(ColorToRgb(&style, &out));
        EXPECT_EQ(out, rgb);
    }
    MfsStyle unset{};
    uint32_t out = 0;
    EXPECT_FALSE(ColorToRgb(&unset, &out));
    // The refusal still overwrites the output, so a caller must go by the return value and not by
    // the colour.
    EXPECT_EQ(out, 0x10000u);
}

TEST(ColorSchemeApply, ColourModesRecolourTheViewPortAndRedrawTheViews) {
    ScopedSketch sketch;
    // The document serves as an address only: portOfView ignores it and the log check compares the
    // pointer, so an int's storage is enough.
    int ownerStorage = 0;
    auto* owner = reinterpret_cast<CDVNAppDoc*>(&ownerStorage);
    DocRecord doc{};
    doc.owner = owner;
    // Put back at the end because doc is destroyed before sketch, which would otherwise be left
    // holding a dead pointer.
    DocRecord* const savedDoc = sketch->doc;
    sketch->doc = &doc;
    sketch->settings.colours[kColourBackground] = 0x202020;  // dark: white contrast
    sketch->settings.colours[kColourHighlight] = 0x00FF00;
    ShellServicesGuard shell(RecordingShellServices());
    shell.record().AppDocPrimaryPort = portOfView;
    for (int mode = 0; mode < 10; ++mode) {
        viewPort = DrawPort{};
        ServiceLog().Clear();
        ColorApplySchemeForMode(mode);
        const bool applies = mode == 6 || mode == 7;
        EXPECT_EQ(viewPort.background, applies ? 0x202020u : 0u) << mode;
        EXPECT_EQ(viewPort.contrast, applies ? 0xFFFFFFu : 0u) << mode;
        EXPECT_EQ(viewPort.highlight, applies ? 0x00FF00u : 0u) << mode;
        const std::vector<FakeCall> updates = ServiceLog().Calls("AppDocUpdateViews");
        ASSERT_EQ(updates.size(), applies ? 1u : 0u) << mode;
        if (applies) {
            EXPECT_EQ(std::get<const void*>(updates[0].args[0]), owner);
        }
    }
    // Without a document nothing is touched.
    sketch->doc = nullptr;
    viewPort = DrawPort{};
    ServiceLog().Clear();
    // Mode 6 does apply when there is a document, so the blank port and empty log come from the
    // null document alone.
    ColorApplySchemeForMode(6);
    EXPECT_EQ(viewPort.background, 0u);
    EXPECT_TRUE(ServiceLog().Calls("AppDocUpdateViews").empty());
    sketch->doc = savedDoc;
}
