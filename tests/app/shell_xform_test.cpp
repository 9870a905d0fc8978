// The translate, rotate, dilate and colour-by-parameter dialogs in the real window: the
// Transformations menu's rows open them over a selection, typed values preview the image live, OK
// creates it and Undo takes it back, Cancel leaves nothing, a click in the view while Rotate is
// open picks a new centre, and an unreadable value keeps the dialog open. Real dialogs, real
// message boxes, synthetic input.
#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/kerneldlg.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/shellapp.h"
#include "calc/calcobj.h"
#include "dialogs/dlglayout.h"
#include "dialogs/dlgsvc.h"
#include "docfile/prefs.h"
#include "draw/render.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/customxform.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/key_typing.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "text/label.h"
#include "tools/menu.h"
#include "tools/menudirty.h"

namespace {

constexpr int kExecXform = 4;  // the execute entry of the three commands, argument = kind

void pump(int ms) {
    DialogPump(ms);
}

// The tests share one order: build the points, mark and select, hand the dialog steps to
// WhileDialogOpen, then open the dialog from the menu. The steps run while the dialog is up, so
// what they see is stored in locals and checked after RunKind returns. An ASSERT inside the steps
// leaves just the lambda, and the untouched locals then fail the later checks.
class XformDialogsUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ShellSketchFixture::SetUp();
        DialogLastPositionForget();
        // The numbers typed below count as pixels and degrees: "100" has to move an image by 100
        // pixels and "60" to turn it by 60 degrees, so the expected positions hold in these units
        // alone.
        UsePixelsAndDegrees();
    }
    // The listed points other than these, as (object, preview).
    std::vector<GObj*> OtherPoints(std::initializer_list<GObj*> known, bool preview) {
        // Walks the front sketch's object list and keeps a point if it is listed, is not among the
        // known ones and has the wanted preview state. A test names the points it built itself, so
        // what comes back was added by the dialog.
        std::vector<GObj*> out;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) {
            if (o->objClass != kClassPoint || !GObjIsListed(o)) continue;
            if (std::find(known.begin(), known.end(), o) != known.end()) continue;
            // The mask yields the flag's own bit value, so it is turned into a bool before it is
            // compared with the argument.
            if (bool(o->flags & kRenderFlagPreview) != preview) continue;
            out.push_back(o);
        }
        return out;
    }
    // Counts listed objects of whatever class, previews included. Equal counts before and after
    // therefore also rule out a leftover helper object that OtherPoints, which looks at points
    // alone, would miss.
    int Listed() {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) n += GObjIsListed(o) ? 1 : 0;
        return n;
    }
    // Puts the centre into its mark slot and makes the other object the whole selection. If the
    // mark is refused, the ASSERT leaves the lambda before the selection is touched, and the test
    // itself goes on.
    void MarkCentreAndSelect(GObj* centre, GObj* selected) {
        InFront([&] {
            ASSERT_EQ(MarkSetSlot(kMarkSlotCentre, centre, nullptr, 0), 1);
            SelClearSelection();
            SelAddObject(selected);
        });
    }
    // Runs the Transformations menu's row of a kind (0 translate, 1 rotate, 2 dilate).
    void RunKind(int kind) {
        // Pending menu updates are carried out before the rows are searched, so that the search
        // reads the table as it stands for the current selection.
        MenuFlushUpdates();
        int item = -1;
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            // The three kinds share one execute entry, so the argument has to match too. The
            // search stops at the first match, and item stays -1 if there is none.
            if (it && it->execute == kExecXform && it->argument == kind) item = i;
        }
        ASSERT_GE(item, 0) << "no menu row for kind " << kind;
        // A row's command id is its index in the menu table counted from kCmdKernelFirst, then
        // converted to the toolkit's numbering. The event goes to the main frame as a picked menu
        // row's would.
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        pump(200);
    }
    // Clicks that close the dialog (OK or Cancel) are made with settle false; a click after which
    // the dialog stays open uses the default.
    void click(wxWindow* w, bool settle = true) { DialogClick(sim, w, settle); }
    void retype(wxWindow* w, const char* text) { DialogRetype(sim, w, text); }
    // A missing control gives "none", which fails the text comparison in the test and avoids a
    // null pointer.
    std::string Label(wxWindow* w) { return w ? std::string(w->GetLabel().utf8_str()) : "none"; }
    wxUIActionSimulator sim;
};

// Allows less than half a unit on either axis, which absorbs rounding but still tells neighbouring
// whole pixels apart.
bool Near(GObj* p, double x, double y) {
    const GeomPoint g = PointObjPosition(p);
    return std::fabs(g.x - x) < 0.5 && std::fabs(g.y - y) < 0.5;
}

}  // namespace

TEST(XformDialogKinds, EveryTransformationKindHasADialog) {
    // Every kind has a dialog but those without one (3 and 10) and the document options (14),
    // not built yet.
    const std::set<int> withoutMaker = {3, 10, 14};
    for (int kind = 0; kind < kKernelDialogKinds; ++kind) {
        SCOPED_TRACE(kind);
        // Kind 14 is merely skipped: the test passes whether or not it has a maker. Kinds 3 and 10
        // are checked for null below.
        if (!withoutMaker.count(kind)) {
            EXPECT_NE(KernelDialogMakerOf(kind), nullptr);
        }
    }
    EXPECT_EQ(KernelDialogMakerOf(3), nullptr);
    EXPECT_EQ(KernelDialogMakerOf(10), nullptr);
    // One below the first kind and one past the last: numbers out of range have to answer null
    // instead of reading beyond the table.
    EXPECT_EQ(KernelDialogMakerOf(-1), nullptr);
    EXPECT_EQ(KernelDialogMakerOf(kKernelDialogKinds), nullptr);
}

TEST_F(XformDialogsUi, RotatePreviewsTheTypedAngleOkCreatesAndUndoRemoves) {
    GObj* a = LabelledPoint(wxPoint(300, 220), u"A");
    GObj* b = LabelledPoint(wxPoint(400, 220), u"B");
    ASSERT_TRUE(a && b);
    MarkCentreAndSelect(a, b);
    // Taken after both points exist, so the count includes them and undoing the rotation has to
    // come back to exactly this number.
    const int before = Listed();
    const GeomPoint pa = PointObjPosition(a);
    std::string title, centre;
    size_t previews = 0;
    bool previewPlaced = false;
    int inkedAtPreview = 0;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        centre = Label(DlgControl(d, 1035));
        d->Move(780, 600);  // clear of the points
        pump(100);
        // Control 1032 takes the angle. Retyping it is enough to make the preview: OK has not been
        // clicked when the points are looked up.
        retype(DlgControl(d, 1032), "60");
        const std::vector<GObj*> shown = OtherPoints({a, b}, true);
        previews = shown.size();
        // The preview is looked at only if there is exactly one, so shown[0] exists. Otherwise
        // previewPlaced stays false and the ink count stays 0, and the checks after the dialog
        // report it.
        if (previews == 1) {
            // 60 degrees about A, counterclockwise on the screen.
            previewPlaced = Near(shown[0], pa.x + 50, pa.y - 100 * std::sin(M_PI / 3));
            // The object can exist before it has been painted, so the test waits up to five
            // seconds for ink at its place and then measures once more.
            ShellRunUntil([&] { return Inked(ClientOf(shown[0])) > 0; }, 5000);
            inkedAtPreview = Inked(ClientOf(shown[0]));
        }
        click(DlgControl(d, 1), false);
    });
    RunKind(1);
    EXPECT_EQ(title, "Rotacija");
    EXPECT_EQ(centre, "Oko središta A");
    EXPECT_EQ(previews, 1u);
    EXPECT_TRUE(previewPlaced);
    EXPECT_GT(inkedAtPreview, 0) << "the preview is drawn";
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    // The same place is now expected of a point without the preview flag, and line by line below
    // no preview may remain beside it.
    const std::vector<GObj*> made = OtherPoints({a, b}, false);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(Near(made[0], pa.x + 50, pa.y - 100 * std::sin(M_PI / 3)));
    EXPECT_TRUE(OtherPoints({a, b}, true).empty());
    // A lower bound, not an exact count: the check leaves room for other objects listed along with
    // the image.
    EXPECT_GT(Listed(), before);
    // One step back has to remove whatever OK created. The full count below shows that nothing
    // listed stays behind.
    InFront([] { EXPECT_EQ(UndoStep(1), 0); });
    pump(150);
    EXPECT_TRUE(OtherPoints({a, b}, false).empty());
    EXPECT_EQ(Listed(), before);
}

// Typing the angle brings up a preview before Cancel is clicked, so there is something to remove.
// Both kinds of points are checked afterwards, along with the total count, since a cancelled
// dialog could leave a preview, an image or a helper object.
TEST_F(XformDialogsUi, CancelLeavesNothing) {
    GObj* a = LabelledPoint(wxPoint(300, 220), u"A");
    GObj* b = LabelledPoint(wxPoint(400, 220), u"B");
    MarkCentreAndSelect(a, b);
    const int before = Listed();
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        d->Move(780, 600);
        retype(DlgControl(d, 1032), "45");
        click(DlgControl(d, 2), false);
    });
    RunKind(1);
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
    EXPECT_EQ(Listed(), before);
    EXPECT_TRUE(OtherPoints({a, b}, false).empty());
    EXPECT_TRUE(OtherPoints({a, b}, true).empty());
}

TEST_F(XformDialogsUi, TranslatePolarAndRectangularInPixels) {
    GObj* b = LabelledPoint(wxPoint(200, 200), u"B");
    InFront([&] {
        SelClearSelection();
        SelAddObject(b);
    });
    const GeomPoint pb = PointObjPosition(b);
    // Polar: 100 pixels at 0 degrees.
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        d->Move(780, 600);
        // Control 1016 switches to polar entry and 1017 to rectangular. The group 1056 shows for
        // polar and 1055 for rectangular.
        click(DlgControl(d, 1016));
        EXPECT_TRUE(DlgControl(d, 1056)->IsShown());
        // Field 1019 is used by both modes: it holds the distance here and the horizontal shift in
        // the rectangular run below. Its partner differs, 1032 for the angle and 1030 for the
        // vertical shift.
        retype(DlgControl(d, 1019), "100");
        retype(DlgControl(d, 1032), "0");
        click(DlgControl(d, 1), false);
    });
    RunKind(0);
    std::vector<GObj*> made = OtherPoints({b}, false);
    ASSERT_EQ(made.size(), 1u);
    // An angle of 0 points to the right, so the image has B's y and an x larger by 100.
    EXPECT_TRUE(Near(made[0], pb.x + 100, pb.y));
    // The first image stays in the sketch, so the second search must be told about it or it would
    // find two points.
    GObj* first = made[0];
    // B is selected again so that the second translation starts from B, whatever the first one
    // left selected.
    InFront([&] {
        SelClearSelection();
        SelAddObject(b);
    });
    // Rectangular: (50, 0).
    std::string horizontal;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        d->Move(780, 600);
        click(DlgControl(d, 1017));
        // Both halves matter: the rectangular group has to appear and the polar one has to go.
        horizontal =
            DlgControl(d, 1055)->IsShown() && !DlgControl(d, 1056)->IsShown() ? "yes" : "no";
        retype(DlgControl(d, 1019), "50");
        retype(DlgControl(d, 1030), "0");
        click(DlgControl(d, 1), false);
    });
    RunKind(0);
    EXPECT_EQ(horizontal, "yes");
    made = OtherPoints({b, first}, false);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(Near(made[0], pb.x + 50, pb.y));
}

TEST_F(XformDialogsUi, DilateByAHalfHalvesTheDistance) {
    GObj* a = LabelledPoint(wxPoint(200, 200), u"A");
    GObj* b = LabelledPoint(wxPoint(400, 300), u"B");
    MarkCentreAndSelect(a, b);
    const GeomPoint pa = PointObjPosition(a);
    std::string title;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        d->Move(780, 600);
        // The ratio is typed as two numbers, 1 in field 1038 over 2 in field 1042.
        retype(DlgControl(d, 1038), "1");
        retype(DlgControl(d, 1042), "2");
        click(DlgControl(d, 1), false);
    });
    RunKind(2);
    EXPECT_EQ(title, "Dilatacija");
    const std::vector<GObj*> made = OtherPoints({a, b}, false);
    ASSERT_EQ(made.size(), 1u);
    // B lies (200, 100) from A. Half of that is (100, 50), so the image is expected at A plus
    // (100, 50), the middle of A and B.
    EXPECT_TRUE(Near(made[0], pa.x + 100, pa.y + 50));
}

TEST_F(XformDialogsUi, AClickedPointBecomesTheCentre) {
    GObj* a = LabelledPoint(wxPoint(300, 220), u"A");
    GObj* b = LabelledPoint(wxPoint(400, 220), u"B");
    GObj* c = LabelledPoint(wxPoint(250, 320), u"C");
    MarkCentreAndSelect(a, b);
    std::string before, after;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        // The dialog is moved away from the three points, because the click has to land on the
        // canvas and not on the dialog.
        d->Move(780, 600);
        pump(100);
        before = Label(DlgControl(d, 1035));
        // The simulator works in screen coordinates while ClientOf gives canvas coordinates, hence
        // the conversion. The waits around the click let the move and then the click be handled
        // before the label is read.
        sim.MouseMove(View()->canvas->ClientToScreen(ClientOf(c)));
        pump(200);
        sim.MouseClick();
        pump(300);
        after = Label(DlgControl(d, 1035));
        click(DlgControl(d, 2), false);
    });
    RunKind(1);
    EXPECT_EQ(before, "Oko središta A");
    EXPECT_EQ(after, "Oko središta C");
    // The dialog was closed with Cancel, yet C is still the marked centre: picking a centre
    // changes the mark itself, and Cancel does not bring A back.
    InFront([&] { EXPECT_EQ(MarkSlotObjectRaw(kMarkSlotCentre), c); });
}

TEST_F(XformDialogsUi, AnUnreadableAngleKeepsTheDialogOpen) {
    GObj* a = LabelledPoint(wxPoint(300, 220), u"A");
    GObj* b = LabelledPoint(wxPoint(400, 220), u"B");
    MarkCentreAndSelect(a, b);
    const int before = Listed();
    bool stillOpen = false;
    std::vector<std::string> messages;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        d->Move(780, 600);
        // "2+" lacks its second operand, so it cannot be read as an expression.
        retype(DlgControl(d, 1032), "2+");
        {
            // The answerer lives just for the OK click: it takes the message box and collects its
            // text. The inner scope ends it before the dialog is cancelled, so the text is copied
            // out first.
            BoxAnswerer boxes;
            click(DlgControl(d, 1));
            pump(400);
            messages = boxes.texts;
        }
        // Compares with the very dialog the steps began in; one that had closed and opened anew
        // would not count.
        stillOpen = OpenFrameworkDialog() == d;
        click(DlgControl(d, 2), false);
    });
    RunKind(1);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(messages.size(), 1u) << messages[0] << " | " << messages.back();
    EXPECT_EQ(messages[0], "Molimo vas unesite ispravan izaz.");
    // After Cancel the count is as before, so neither the refused OK nor the typing has left an
    // object.
    EXPECT_EQ(Listed(), before);
}

namespace {

constexpr int kExecParamColour = 47;  // the colour-by-parameter command

// Adds the colour command's own menu row and the means to look at its result, both as an object in
// the sketch and as a pixel on the canvas.
class ColourXformUi : public XformDialogsUi {
  protected:
    // Works like RunKind, but the execute entry alone identifies the row, so no argument is
    // compared.
    void RunColour() {
        MenuFlushUpdates();
        int item = -1;
        for (int i = 0; i < kMenuItemCap && item < 0; ++i) {
            const MenuItem* it = MenuItemAt(i);
            if (it && it->execute == kExecParamColour) item = i;
        }
        ASSERT_GE(item, 0) << "no menu row for the colour command";
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(kCmdKernelFirst + item));
        event.SetEventObject(app_->MainFrame());
        app_->MainFrame()->GetEventHandler()->ProcessEvent(event);
        pump(300);
    }
    // Finds the first listed object built by the colour constraint, or null. With several such
    // images it would give the earliest in the list, so it suits a sketch that holds one.
    GObj* Image() {
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->constraint == kRowParamColour && GObjIsListed(o)) return o;
        return nullptr;
    }
    // Reads the view's back buffer, so it shows what was last painted there. After a colour change
    // the view has to be refreshed first, or the old pixel comes back.
    COLORREF Pixel(wxPoint client) {
        const plat::PixelView v = plattest::ViewOf(View()->core.port.backDC);
        return plattest::RgbAt(v, client.x, client.y);
    }
};

// The spectrum colour of a value over the domain 0 ... 10, clamped.
uint32_t SpectrumAt(double value) {
    uint8_t rgb[3] = {};
    ParamColorSpectrum(10, value, rgb, 0, 0, 1);
    // The first component goes into the lowest byte and the third into bits 16 to 23. This is the
    // COLORREF layout, so the result can be compared directly with an object's colour and with
    // Pixel.
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}

}  // namespace

TEST_F(ColourXformUi, APointColouredByAParameterShowsItsSpectrumColourAndFollowsThePlusKey) {
    GObj* parameter = nullptr;
    InFront([&] {
        parameter = CalcNewNumberObject(3);
        // The new number is recomputed at once so that its value can be read below and is there
        // when the dialog opens.
        if (parameter) GObjRecompute(parameter, nullptr, 0);
    });
    ASSERT_NE(parameter, nullptr);
    double start = 0;
    InFront([&] { EXPECT_EQ(CalcObjValue(parameter, &start), 1); });
    ASSERT_DOUBLE_EQ(start, 3);
    const wxPoint at(300, 250);
    GObj* p = LabelledPoint(at, u"P");
    ASSERT_NE(p, nullptr);
    InFront([&] {
        SelClearSelection();
        SelAddObject(parameter);
        SelAddObject(p);
    });
    std::string title;
    bool uniCaption = false;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        uniCaption = DlgControl(d, 1224)->IsShown() && !DlgControl(d, 1223)->IsShown();
        d->Move(780, 600);
        click(DlgControl(d, 1168));
        click(DlgControl(d, 1218));  // the strip clicks its radio, no repetition
        // Field 1154 takes the start of the domain and 1170 its end. With 0 and 10 the parameter's
        // 3 lies inside, at three tenths of the way, and the expected colour is SpectrumAt(3).
        retype(DlgControl(d, 1154), "0");
        retype(DlgControl(d, 1170), "10");
        // Shows that the click on the strip 1218 did switch its radio 1171 on, and the next check
        // that the label 1226 repeats the typed end.
        EXPECT_TRUE(static_cast<wxRadioButton*>(DlgControl(d, 1171))->GetValue());
        EXPECT_EQ(DlgControl(d, 1226)->GetLabel(), "10");
        click(DlgControl(d, 1), false);
    });
    RunColour();
    EXPECT_EQ(title, "Parametri boja");
    EXPECT_TRUE(uniCaption) << "two objects selected: the caption for exactly one value";
    GObj* image = Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->colour, SpectrumAt(3));
    // The colour is already in the object, but the pixel comes from the back buffer, so the view
    // is repainted and given time before it is read.
    InFront([] { ViewPaintRefresh(1); });
    pump(300);
    EXPECT_EQ(Pixel(at), COLORREF(SpectrumAt(3))) << "the image is drawn in its colour";
    // "+" on the selected parameter steps it by its increment; the image follows.
    InFront([&] {
        // The parameter alone is selected, so that the key acts on it and not on the point as
        // well.
        SelClearSelection();
        SelAddObject(parameter);
    });
    // The key goes to the window with the focus, which must be the canvas for it to reach the
    // sketch.
    View()->canvas->SetFocus();
    pump(100);
    sim.Char('=', wxMOD_SHIFT);  // '+' on the test display's US layout
    pump(400);
    double value = 0;
    InFront([&] { EXPECT_EQ(CalcObjValue(parameter, &value), 1); });
    // One step adds 1, so 3 becomes 4. The image held since before the key press must then carry
    // the colour for 4, which shows it was recomputed in place.
    EXPECT_DOUBLE_EQ(value, 4);
    EXPECT_EQ(image->colour, SpectrumAt(4));
    // Were the two colours equal, the checks for 4 would pass even if the image had not followed
    // the parameter.
    EXPECT_NE(SpectrumAt(4), SpectrumAt(3));
    InFront([] { ViewPaintRefresh(1); });
    pump(300);
    EXPECT_EQ(Pixel(at), COLORREF(SpectrumAt(4)));
}

namespace {

// The colour command's callback: counts the saves and keeps the start each one saw.
int colourCallbacks = 0;
// Filled at the moment of the call, because the record goes on changing: at the end it holds just
// the last start, while the test also wants to see the one in between.
std::vector<double> colourStarts;
// The data pointer is the record handed to UiRunDialog, so start is read as it stands when the
// dialog calls back, after the edit was saved into it.
int countColourCallback(void* data) {
    ++colourCallbacks;
    colourStarts.push_back(static_cast<ParamColorDialogRecord*>(data)->start);
    return 0;
}

}  // namespace

TEST_F(XformDialogsUi, ColourEditsSaveWithoutMessagesAndCallBackOnEveryChange) {
    // Counter and list are globals, since the callback is a plain function with no state of its
    // own. They are cleared so that a repeated run starts from nothing.
    colourCallbacks = 0;
    colourStarts.clear();
    // Starts with repetition 0 and the domain 0 to 10. The test changes the repetition and the
    // start but not the end, which therefore has to come back as 10.
    ParamColorDialogRecord record{0, 0, 0.0, 10.0};
    int afterTyping = 0, afterRadio = 0;
    size_t messagesWhileTyping = 0;
    // Set up before the dialog opens and alive until the test ends, so it catches a message shown
    // while typing as well as one shown on closing.
    BoxAnswerer boxes;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        d->Move(780, 600);
        retype(DlgControl(d, 1154), "2+");  // "2" reads, "2+" does not: no message either way
        afterTyping = colourCallbacks;
        messagesWhileTyping = boxes.texts.size();
        retype(DlgControl(d, 1154), "2");  // leaving with "2+" would report it
        click(DlgControl(d, 1173));
        afterRadio = colourCallbacks;
        retype(DlgControl(d, 1154), "4");
        click(DlgControl(d, 1), false);
    });
    // The dialog is run directly, without the menu or a selection, so the record and the callback
    // are the test's own. The answer 1 stands for leaving with OK.
    const int ok = UiRunDialog(1, reinterpret_cast<void*>(countColourCallback), 12, &record, 0);
    EXPECT_EQ(ok, 1);
    // "2+" has two keystrokes, hence at least 2. Clearing the old text may call back as well, so
    // no exact number is asked for.
    EXPECT_GE(afterTyping, 2) << "one callback per keystroke";
    EXPECT_GT(afterRadio, afterTyping) << "a repetition radio calls back too";
    ASSERT_FALSE(colourStarts.empty());
    // Looked up anywhere in the list, because the position depends on how many callbacks came
    // before.
    EXPECT_NE(std::find(colourStarts.begin(), colourStarts.end(), 2.0), colourStarts.end())
        << "the keystroke's save saw the new start";
    EXPECT_EQ(messagesWhileTyping, 0u) << "typing shows no message";
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(record.repetition, 2);
    // The later 4 has replaced the 2, so OK leaves the last typed start in the record.
    EXPECT_EQ(record.start, 4);
    EXPECT_EQ(record.end, 10);
}

// "Definirajte korisničku transformaciju…" on the user's road: with nothing, one point or two
// unconnected points selected it says, in one message, what it needs and adds nothing; a point and
// the midpoint built from it open the name dialog, whose name defines the transformation; the same
// pair again asks whether to define a copy, and No leaves the one.
namespace {

constexpr int kRowDefineCustomXform = 135;

class CustomXformDefineUi : public XformDialogsUi {
  protected:
    // Replaces the selection in the order given, and the definition keeps that order: the first
    // object becomes its point 0 and the second its point 1. The pause lets the window take note
    // before the menu is used.
    void Select(std::initializer_list<GObj*> objects) {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : objects) SelAddObject(o);
        });
        pump(100);
    }
    int Defined() { return CustomXformCount(Front()); }
};

}  // namespace

TEST_F(CustomXformDefineUi, RefusalsSayWhatIsNeededAPairIsNamedAndAgainAsks) {
    GObj *p = nullptr, *r = nullptr, *m = nullptr;
    InFront([&] {
        p = ScenePoint(200, 200);
        r = ScenePoint(400, 200);
        // The midpoint hangs on a segment that hangs on p, which makes m an image constructed from
        // p. The points p and r are independent of each other, and that is why the pair is refused
        // below.
        m = SceneMake(kRowMidpoint, {SceneMake(kRowSegment, {p, r})});
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(p && r && m);
    const std::string refusal =
        "Korisnička transformacija: Za definiranje korisničke transformacije označite dvije "
        "točke: točku i njezinu sliku koja je iz nje konstruirana.";
    // Nothing, one point, and two points of which neither is built from the other. The sizes 0, 1
    // and 2 also label the failing case in the trace.
    const std::vector<std::vector<GObj*>> refused = {{}, {p}, {p, r}};
    for (const auto& selection : refused) {
        SCOPED_TRACE(selection.size());
        InFront([&] {
            SelClearSelection();
            for (GObj* o : selection) SelAddObject(o);
        });
        const int listed = Listed();
        BoxAnswerer boxes(true);
        ASSERT_TRUE(ChooseMenuRow(kRowDefineCustomXform));
        ASSERT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 5000));
        // Waiting on after the first message gives a second message or a name dialog time to
        // appear; the checks below would then catch it.
        pump(200);
        // The whole list is compared, so a second message fails the test just as a wrong text
        // does.
        EXPECT_EQ(Unwrapped(boxes.texts), std::vector<std::string>{refusal});
        EXPECT_EQ(Defined(), 0);
        EXPECT_EQ(Listed(), listed);
        EXPECT_EQ(OpenFrameworkDialog(), nullptr) << "no name is asked for";
    }

    // The point and its midpoint: the name dialog, a typed name, OK.
    Select({p, m});
    std::string title;
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        title = std::string(d->GetTitle().utf8_str());
        retype(DlgControl(d, 1442), "Polovica");
        click(DlgControl(d, 1), false);
    });
    ASSERT_TRUE(ChooseMenuRow(kRowDefineCustomXform));
    // The definition may exist before the dialog has gone, so both are waited for; the selection
    // and the menu are used again right after.
    ASSERT_TRUE(ShellRunUntil([&] { return Defined() == 1 && !OpenFrameworkDialog(); }, 8000));
    EXPECT_EQ(title, "Definiraj korisničku transformaciju");
    // Wrapped in a string so that the characters are compared, not the pointers.
    EXPECT_EQ(std::u16string(CustomXformAt(Front(), 0)->name), u"Polovica");
    EXPECT_EQ(CustomXformPoint(CustomXformAt(Front(), 0), 0), p);
    EXPECT_EQ(CustomXformPoint(CustomXformAt(Front(), 0), 1), m);

    // The same pair again: the question, answered No.
    Select({p, m});
    // Answers the question with No. It is created after the name dialog is done, so its texts hold
    // nothing but what the second attempt shows.
    BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_NO});
    ASSERT_TRUE(ChooseMenuRow(kRowDefineCustomXform));
    ASSERT_TRUE(ShellRunUntil([&] { return !boxes.texts.empty(); }, 5000));
    pump(200);
    // The question quotes "Polovica", the name typed above, which shows that the existing
    // definition was recognised by its two points.
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{"Korisnička transformacija: Te dvije točke već definiraju "
                                       "“Polovica” transformaciju.\n\nŽelite li definirati kopiju "
                                       "transformacije s novim imenom?"});
    // No leaves the count at one, and the name dialog, which a copy would need, has not opened.
    EXPECT_EQ(Defined(), 1);
    EXPECT_EQ(OpenFrameworkDialog(), nullptr);
}

// The custom transformations' rows show Ctrl with their digit: pressed through the display
// server, Ctrl+1 applies the first to the selected point; Ctrl+2, with no second one, builds
// nothing.
TEST_F(CustomXformDefineUi, CtrlWithTheRowsDigitAppliesIt) {
    GObj *p = nullptr, *r = nullptr, *m = nullptr, *q = nullptr;
    InFront([&] {
        p = ScenePoint(200, 200);
        r = ScenePoint(400, 200);
        m = SceneMake(kRowMidpoint, {SceneMake(kRowSegment, {p, r})});
        // q has no part in the definition made from p and m. It serves later as the new point the
        // transformation is applied to.
        q = ScenePoint(300, 300);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    ASSERT_TRUE(p && r && m && q);
    Select({p, m});
    WhileDialogOpen([&] {
        CDVNDialog* d = OpenFrameworkDialog();
        ASSERT_NE(d, nullptr);
        // OK is clicked without typing a name, so the name the dialog offers is accepted; the wait
        // below confirms that the definition was made.
        click(DlgControl(d, 1), false);
    });
    ASSERT_TRUE(ChooseMenuRow(kRowDefineCustomXform));
    ASSERT_TRUE(ShellRunUntil([&] { return Defined() == 1 && !OpenFrameworkDialog(); }, 8000));
    Select({q});
    // The keys go to the canvas: the frame in front, the canvas focused, the pointer over it.
    app_->MainFrame()->Raise();
    View()->canvas->SetFocus();
    const wxRect canvas = View()->canvas->GetScreenRect();
    KeyTyping::PointerTo(canvas.x + canvas.width / 2, canvas.y + canvas.height / 2);
    // Focus arrives through the display server some time after it is requested. Keys sent earlier
    // could go to another window, so the test waits until the canvas has it.
    ASSERT_TRUE(ShellRunUntil([&] { return wxWindow::FindFocus() == View()->canvas; }, 5000));
    pump(100);
    const int listed = Listed();
    // Ctrl+2 comes first, while the count is still the starting one. The pause gives a wrongly
    // applied transformation time to appear before the count is compared.
    KeyTyping::Press('2', {KeyTyping::kControl});
    pump(300);
    EXPECT_EQ(Listed(), listed) << "no second transformation";
    KeyTyping::Press('1', {KeyTyping::kControl});
    // The key travels through the display server, so the result is awaited and not expected at
    // once.
    ASSERT_TRUE(ShellRunUntil([&] { return Listed() > listed; }, 5000));
    // The midpoint of q and r: the construction from p to its image, from q.
    const std::vector<GObj*> made = OtherPoints({p, r, m, q}, false);
    ASSERT_EQ(made.size(), 1u);
    const GeomPoint at = PointObjPosition(made[0]);
    // The image of q is the midpoint of q (300, 300) and r (400, 200), which is (350, 250). The
    // points were placed by coordinates and not by mouse, so the tolerance can be tiny.
    EXPECT_NEAR(at.x, 350, 1e-9);
    EXPECT_NEAR(at.y, 250, 1e-9);
}
