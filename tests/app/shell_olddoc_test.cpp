// An older document opened through the program's open road: the sketch shows in its window with
// the objects' colours, the document is a copy that asks for a new name, and what is saved from it
// opens again with the same objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<std::u16string> alerts;
ShellServices fakeRecord;

int fakeErrorDialog(int, const char16_t* text, const char16_t*, int, int) {
    alerts.push_back(text ? text : u"");
    return kMsgBoxOk;
}
int fakeMessageBox(uint32_t, const char16_t* text, void*, int, const char16_t*) {
    alerts.push_back(text ? text : u"");
    return 1;
}

wxString proposed;
wxString cancelSaveAs(const wxString&, const wxString& name, wxWindow*) {
    proposed = name;
    return wxString();
}

bool near(COLORREF got, COLORREF c) {
    return std::abs(int(GetRValue(got)) - int(GetRValue(c))) <= 24 &&
           std::abs(int(GetGValue(got)) - int(GetGValue(c))) <= 24 &&
           std::abs(int(GetBValue(got)) - int(GetBValue(c))) <= 24;
}

// Whether a pixel within 1 of (x, y) of the view's back buffer shows the colour.
bool colourAround(const plat::PixelView& back, double x, double y, COLORREF c) {
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (near(plattest::RgbAt(back, ix + dx, iy + dy), c)) return true;
    return false;
}

class OldDocOpenUi : public ShellFixture {
  protected:
    void Started() override {
        alerts.clear();
        fakeRecord = *ShellServicesOfApp();
        fakeRecord.UiErrorDialog = fakeErrorDialog;
        fakeRecord.UiMessageBox = fakeMessageBox;
        ShellServicesInstall(&fakeRecord);
    }
    void TearDown() override {
        if (Doc() && Doc()->core.kdoc) DocSetModified(Doc()->core.kdoc, 0);
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    std::string Folder() {
        const std::string dir = plattest::TestOutputDir() + "/old-documents";
        std::filesystem::create_directories(dir);
        return dir;
    }
    // Writes the little-endian fixture, edited, to a file of the folder.
    std::string Write(const std::string& name, void (*edit)(std::vector<uint8_t>&) = nullptr) {
        std::vector<uint8_t> bytes = HexFixtureLoad("tests/docfile/data/old/sketch_le.hex");
        if (edit) edit(bytes);
        const std::string path = Folder() + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::vector<GObj*> Objects() {
        std::vector<GObj*> out;
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext) out.push_back(o);
        return out;
    }
};

TEST_F(OldDocOpenUi, TheSketchShowsAsACopyAndSavesAsACurrentDocument) {
    const std::string path = Write("older.dvn");
    Restart({path});
    ASSERT_NE(Doc(), nullptr);
    ASSERT_TRUE(FocusFirstView());
    EXPECT_NE(Doc()->core.openedAsCopy, 0);
    EXPECT_FALSE(Doc()->core.boundToFile);
    EXPECT_TRUE(Doc()->IsModified());
    ASSERT_EQ(Objects().size(), 5u);
    Settle(300);
    const plat::PixelView back = plattest::ViewOf(View()->core.port.backDC);
    // The points A (blue) and B (red), the segment between them (green) and the circle about A
    // through B (dark blue), at their positions in the window.
    EXPECT_TRUE(colourAround(back, 40, 50, 0xFF0000));
    EXPECT_TRUE(colourAround(back, 100, 80, 0x0000FF));
    EXPECT_TRUE(colourAround(back, 70, 65, 0x00C000));
    const double r = std::hypot(60, 30);
    EXPECT_TRUE(colourAround(back, 40, 50 + r, 0xC00000));
    // The circle is dashed: somewhere on a stretch of it.
    bool onArc = false;
    for (double a = 0.9; a < 1.3 && !onArc; a += 0.01)
        onArc = colourAround(back, 40 + r * std::cos(a), 50 + r * std::sin(a), 0xC00000);
    EXPECT_TRUE(onArc);
    // The copy's warning was the one alert.
    EXPECT_EQ(alerts.size(), 1u);
    // Saving asks for a name: the file is not overwritten in the program's format.
    const SaveFileAsk previousAsk = SaveFileAskInstall(cancelSaveAs);
    EXPECT_FALSE(Doc()->Save());
    SaveFileAskInstall(previousAsk);
    EXPECT_FALSE(proposed.empty());
    // Saved under a new name and opened again, the same objects are there.
    const std::string saved = Folder() + "/saved.dvn";
    std::remove(saved.c_str());
    ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(saved)));
    MarkDocumentSaved();
    Restart({saved});
    ASSERT_NE(Doc(), nullptr);
    EXPECT_EQ(Doc()->core.openedAsCopy, 0);
    EXPECT_TRUE(alerts.empty());
    SketchRecord* previous = nullptr;
    SketchSetCurrent(Doc()->Front(), &previous);
    const std::vector<GObj*> objs = Objects();
    ASSERT_EQ(objs.size(), 5u);
    const int rows[5] = {0, 0, 2, 3, 15};
    const uint32_t colours[5] = {0xFF0000, 0x0000FF, 0x00C000, 0xC00000, 0x0000C0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(objs[size_t(i)]->constraint, rows[i]);
        EXPECT_EQ(objs[size_t(i)]->colour, colours[i]);
    }
    EXPECT_EQ(PointObjPosition(objs[1]).x, 100);
    SketchSetCurrent(previous, nullptr);
}

TEST_F(OldDocOpenUi, ALeftOutObjectShowsItsWarningOnce) {
    const std::string clean = Write("clean.dvn");
    Restart({clean});
    const std::vector<std::u16string> cleanAlerts = alerts;
    // The circle's construction has no current equivalent: it and the point on it are left out.
    const std::string path = Write(
        "left-out.dvn", [](std::vector<uint8_t>& b) { b[4 + 322 + 128 + 128 + 150 + 30] = 17; });
    Restart({path});
    ASSERT_NE(Doc(), nullptr);
    EXPECT_EQ(Objects().size(), 3u);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(cleanAlerts.empty() || cleanAlerts[0] != alerts[0]);
}

// Buttons of an older document are measured while the page has no view: their faces are laid out
// again on the view that takes the page, not left flat.
TEST_F(OldDocOpenUi, ButtonsShowTheirFacesOnTheView) {
    std::ifstream in(dvtest::SourcePath("fuzz/corpus/olddoc/buttons_le"), std::ios::binary);
    const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    ASSERT_FALSE(seed.empty());
    // The seed's first byte picks the layout; an even one stands for the signature.
    std::vector<uint8_t> bytes = {'D', 'V', 'N', 'k'};
    bytes.insert(bytes.end(), seed.begin() + 1, seed.end());
    const std::string path = Folder() + "/buttons.dvn";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Restart({path});
    ASSERT_NE(Doc(), nullptr);
    ASSERT_TRUE(FocusFirstView());
    Settle(300);
    int buttons = 0;
    for (GObj* o : Objects()) {
        if (o->objClass != kClassButton) continue;
        ++buttons;
        SCOPED_TRACE(buttons);
        EXPECT_GT(o->bounds.bottom - o->bounds.top, 8);
        EXPECT_GT(o->bounds.right - o->bounds.left, 8);
    }
    EXPECT_GT(buttons, 0);
}

}  // namespace
