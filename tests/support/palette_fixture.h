// The tool palette under test: layouts from (type, value) entries, and a fixture of recording
// services around a front sketch in which the palette starts empty and ends empty.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "kernel/engine.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/activity.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace palettetest {

constexpr uint16_t H = kToolboxHeader, T = kToolboxTool, G = kToolboxGroup, C = kToolboxCustom;

// A new layout holding the entries in order; the caller owns it.
inline ToolboxLayout* LayoutOf(std::initializer_list<std::pair<uint16_t, uint16_t>> entries) {
    ToolboxLayout* layout = ToolboxLayoutAlloc(int(entries.size()));
    int i = 0;
    for (auto [type, value] : entries) ToolboxEntries(layout)[i++] = {type, value, 0, 0};
    return layout;
}

// Recording tool and shell services (the palette's own release and refresh kept real), the
// reserves a construction tool's gesture needs, and on leaving: no gesture, no palette, and the
// current tool, cursor, custom tool, activity and status put back.
class PaletteTest : public testing::Test {
  protected:
    PaletteTest() : tools_(RecordingToolServices()), shell_(RecordingShellServices()) {
        tools_.record().ToolReleaseIfCurrent = ToolServicesDefault()->ToolReleaseIfCurrent;
        tools_.record().ToolboxRefreshCustomTool = ToolServicesDefault()->ToolboxRefreshCustomTool;
        StatusTextReset();
        SketchActivateFront();
        hadReserves_ = KernelReservesPresent();
        KernelReservesAlloc();
        ServiceLog().Clear();
    }
    ~PaletteTest() override {
        ToolUseEnd(1, 1, 0);
        if (!hadReserves_) KernelReservesFree();
        Install(nullptr);
        ToolCurrentId = 0;
        KernelCursorCode = 0;
        ToolLabelPlacementFlag = 0;
        ToolCustomDoc = nullptr;
        ToolCustomList = nullptr;
        ActivityWord = 0;
        StatusTextReset();
        FrontSketch = nullptr;
        SketchIsFront = 0;
    }
    // Installs the layout (null removes the palette), freeing the one it replaces.
    int Install(ToolboxLayout* layout) {
        ToolboxLayout* previous = nullptr;
        const int rc = ToolboxInstall(layout, &previous);
        KernelFree(previous);
        return rc;
    }

    ToolServicesGuard tools_;
    ShellServicesGuard shell_;
    ScopedSketch sketch_;
    int hadReserves_ = 0;
};

}  // namespace palettetest
