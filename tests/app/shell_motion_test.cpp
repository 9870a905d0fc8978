// Motions and action buttons in the main window: a point on a circle animated from the menu bar
// runs along the circle in the view until the stop row ends it; action buttons made from the menu
// bar are drawn with their captions and pressed by clicks, the Enter key and their shortcut keys.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/calcdlg.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/menubuild.h"
#include "app/palette.h"
#include "app/propsheet.h"
#include "app/shellapp.h"
#include "app/sound.h"
#include "app/wxmenus.h"
#include "calc/calccmd.h"
#include "calc/calcedit.h"
#include "calc/calcobj.h"
#include "calc/sound.h"
#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/sound.h"
#include "tests/app/dialog_steps.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/wav_frames.h"
#include "text/label.h"
#include "tools/button.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/toolbox.h"

namespace {

constexpr COLORREF kBackground = 0xFFFFFF;
constexpr COLORREF kPointColour = 0x2020E0;
constexpr COLORREF kCircleColour = 0x208020;
constexpr double kCx = 200, kCy = 180, kRadius = 90;

wxImage capture(wxWindow* w) {
    return ShellWindowCapture(w);
}

bool near(const wxImage& image, int x, int y, COLORREF c) {
    return std::abs(image.GetRed(x, y) - int(GetRValue(c))) <= 24 &&
           std::abs(image.GetGreen(x, y) - int(GetGValue(c))) <= 24 &&
           std::abs(image.GetBlue(x, y) - int(GetBValue(c))) <= 24;
}

// Whether a pixel within 1 of (x, y) shows the colour, on screen or in the view's back buffer.
bool colourAround(const wxImage& image, double x, double y, COLORREF c) {
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (near(image, ix + dx, iy + dy, c)) return true;
    return false;
}
bool colourAround(const plat::PixelView& back, double x, double y, COLORREF c) {
    const int ix = int(std::lround(x)), iy = int(std::lround(y));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const COLORREF got = plattest::RgbAt(back, ix + dx, iy + dy);
            if (std::abs(int(GetRValue(got)) - int(GetRValue(c))) <= 24 &&
                std::abs(int(GetGValue(got)) - int(GetGValue(c))) <= 24 &&
                std::abs(int(GetBValue(got)) - int(GetBValue(c))) <= 24)
                return true;
        }
    }
    return false;
}

std::u16string LabelOf(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelGetText(obj, kLabelProvisional, &length);
    return std::u16string(text ? text : u"", size_t(length));
}

class ActionButtonUi : public ShellSketchFixture {
  protected:
    // Activates the menu bar's item of the row as a click does; false when it is not enabled.
    bool Activate(int row) {
        MenuFlushUpdates();
        Settle(50);
        int item = -1;
        if (!MenuFirstItemOfRow(row, &item)) return false;
        wxMenu* menu = nullptr;
        wxMenuItem* it = app_->MainFrame()->GetMenuBar()->FindItem(
            CommandIdToToolkit(kCmdKernelFirst + item), &menu);
        if (!it || !it->IsEnabled()) return false;
        gtk_menu_item_activate(GTK_MENU_ITEM(it->GetMenuItem()));
        return true;
    }
    GeomPoint At() const { return PointObjPosition(point_); }
    // The newest object of the front page when it is an action button, else null.
    GObj* NewestButton() const {
        GObj* last = Doc()->Front()->lastObject;
        return last && last->objClass == kClassButton ? last : nullptr;
    }
    wxPoint Client(int x, int y) const {
        const Rect16 w = Doc()->Front()->window;
        return {x - w.left, y - w.top};
    }
    wxPoint FaceCentre(GObj* b) const {
        return Client((b->bounds.left + b->bounds.right) / 2,
                      (b->bounds.top + b->bounds.bottom) / 2);
    }
    void Click(wxPoint client) {
        wxUIActionSimulator sim;
        sim.MouseMove(View()->canvas->ClientToScreen(client));
        Settle(100);
        sim.MouseClick();
        Settle(200);
    }
    plat::PixelView Back() const { return plattest::ViewOf(View()->core.port.backDC); }
    // Pixels of the button's caption area (left of the face's right edge, right of its strip)
    // darker than the face.
    int CaptionInk(GObj* b) const {
        const plat::PixelView v = Back();
        const wxPoint tl = Client(b->bounds.left, b->bounds.top);
        const wxPoint br = Client(b->bounds.right, b->bounds.bottom);
        int n = 0;
        for (int y = tl.y + 3; y < br.y - 2; ++y)
            for (int x = tl.x + 12; x < br.x - 3; ++x)
                n += GetRValue(plattest::RgbAt(v, x, y)) < 96;
        return n;
    }
    // The face's grey (192 up, 128 down) at a point just inside its right edge.
    int FaceGrey(GObj* b) const {
        const wxPoint p = Client(b->bounds.right - 3, (b->bounds.top + b->bounds.bottom) / 2);
        return GetGValue(plattest::RgbAt(Back(), p.x, p.y));
    }
    void Scene() {
        InFront([&] {
            SketchRecord* front = Doc()->Front();
            front->settings.colours[kColourBackground] = kBackground;
            front->settings.colours[kColourPoints] = kPointColour;
            front->settings.colours[kColourCurves] = kCircleColour;
            GObj* circle =
                SceneMake(kRowCircle, {ScenePoint(kCx, kCy), ScenePoint(kCx + kRadius, kCy)});
            ASSERT_NE(circle, nullptr);
            point_ = SceneMake(kRowPointOnPath, {circle});
            ASSERT_NE(point_, nullptr);
            PointObjSetValue(point_, kCx, kCy - kRadius, 1, nullptr, 1);
            DrawPortSetSketchColors(front, &View()->core.port);
            SketchUnionUpdateRect(nullptr);
            ViewPaintRefresh(1);
        });
        Settle(300);
    }

    GObj* point_ = nullptr;
};

TEST_F(ActionButtonUi, AnimateFromTheMenuBarRunsAPointAlongItsCircleUntilStopped) {
    Scene();
    InFront([&] {
        SelClearSelection();
        SelAddObject(point_);
    });
    const GeomPoint start = At();
    ASSERT_TRUE(Activate(27)) << "Animirajte";
    ASSERT_TRUE(ShellRunUntil([&] { return Doc()->Front()->motions != nullptr; }, 2000));

    // Successive captures of the view show the point at successive places on the circle. The
    // motion goes on while the test looks, so each capture waits for a paint that caught up with
    // the point (a loaded machine may paint late, never wrongly).
    std::vector<GeomPoint> seen;
    for (int i = 0; i < 3; ++i) {
        Settle(300);
        GeomPoint at{};
        const bool drawn = ShellRunUntil(
            [&] {
                at = At();
                for (const GeomPoint& p : seen)
                    if (std::hypot(at.x - p.x, at.y - p.y) <= 2) return false;
                return colourAround(plattest::ViewOf(View()->core.port.backDC), at.x, at.y,
                                    kPointColour);
            },
            3000);
        EXPECT_TRUE(drawn) << "capture " << i << " at " << at.x << "," << at.y;
        EXPECT_NEAR(std::hypot(at.x - kCx, at.y - kCy), kRadius, 0.5);
        if (i == 0) {
            EXPECT_TRUE(ShellRunUntil(
                [&] {
                    const GeomPoint now = At();
                    return colourAround(capture(View()->canvas), now.x, now.y, kPointColour);
                },
                3000))
                << "the window shows the point where it is";
        }
        seen.push_back(at);
    }
    EXPECT_GT(std::hypot(seen[0].x - start.x, seen[0].y - start.y), 2);
    // The place the point left shows no point any more.
    EXPECT_FALSE(
        colourAround(plattest::ViewOf(View()->core.port.backDC), start.x, start.y, kPointColour));

    // The stop row ends the motion: the point stays where it stopped.
    InFront([] { SelClearSelection(); });
    ASSERT_TRUE(Activate(71)) << "the stop row";
    ASSERT_TRUE(ShellRunUntil([&] { return Doc()->Front()->motions == nullptr; }, 2000));
    const GeomPoint stopped = At();
    Settle(400);
    EXPECT_EQ(At().x, stopped.x);
    EXPECT_EQ(At().y, stopped.y);
    EXPECT_TRUE(colourAround(plattest::ViewOf(View()->core.port.backDC), stopped.x, stopped.y,
                             kPointColour));
}

TEST_F(ActionButtonUi, AnAnimateButtonFromTheMenuBarRunsItsPointWhileClickedOn) {
    Scene();
    InFront([&] {
        SelClearSelection();
        SelAddObject(point_);
    });
    // "Animacija…" shows the new button's sheet at its animation page first; OK keeps it.
    int shownTemplate = 0;
    GObj* subject = nullptr;
    WhileDialogOpen([&] {
        for (wxWindow* w : wxTopLevelWindows) {
            auto* sheet = dynamic_cast<CPropDlg*>(w);
            if (!sheet || !sheet->IsShown()) continue;
            const int shown = sheet->Book()->GetSelection();
            if (shown >= 0 && sheet->Page(size_t(shown)))
                shownTemplate = sheet->Page(size_t(shown))->TemplateId();
            subject = NewestButton();
            wxUIActionSimulator sim;
            DialogClick(sim, DlgControl(sheet, 1), false);
        }
    });
    ASSERT_TRUE(Activate(51)) << "Animacija";
    ASSERT_TRUE(ShellRunUntil([&] { return NewestButton() != nullptr; }, 2000));
    GObj* button = NewestButton();
    EXPECT_EQ(subject, button) << "the sheet was on the new button";
    EXPECT_EQ(shownTemplate, 183) << "at its animation page";
    EXPECT_EQ(BtnOf(button)->action, kBtnAnimate);
    InFront([] {
        SelClearSelection();
        ViewPaintRefresh(1);
    });
    Settle(300);
    // The face is drawn up (light grey) with its caption "Animirajte …" in dark ink on it.
    EXPECT_EQ(LabelOf(button).rfind(u"Animirajte ", 0), 0u) << "named after its target";
    EXPECT_GT(button->bounds.right - button->bounds.left, 40);
    EXPECT_NEAR(FaceGrey(button), 192, 8);
    EXPECT_GT(CaptionInk(button), 20) << "the caption is drawn";
    EXPECT_EQ(Doc()->Front()->motions, nullptr);

    const GeomPoint start = At();
    Click(FaceCentre(button));
    ASSERT_TRUE(ShellRunUntil([&] { return Doc()->Front()->motions != nullptr; }, 2000))
        << "the click starts the motion";
    EXPECT_EQ(BtnOf(button)->running, 1);
    Settle(400);
    const GeomPoint moved = At();
    EXPECT_GT(std::hypot(moved.x - start.x, moved.y - start.y), 2);
    EXPECT_NEAR(std::hypot(moved.x - kCx, moved.y - kCy), kRadius, 0.5);
    EXPECT_NEAR(FaceGrey(button), 128, 8) << "a running button is drawn down";

    Click(FaceCentre(button));
    ASSERT_TRUE(ShellRunUntil([&] { return Doc()->Front()->motions == nullptr; }, 2000))
        << "a second click stops it";
    EXPECT_EQ(BtnOf(button)->running, 0);
    const GeomPoint stopped = At();
    Settle(300);
    EXPECT_EQ(At().x, stopped.x);
    EXPECT_EQ(At().y, stopped.y);
}

TEST_F(ActionButtonUi, AHideButtonHidesItsSegmentAndIsPressedByEnterAndItsKey) {
    constexpr COLORREF kSegmentColour = 0x208020;
    GObj* segment = nullptr;
    InFront([&] {
        SketchRecord* front = Doc()->Front();
        front->settings.colours[kColourBackground] = kBackground;
        front->settings.colours[kColourCurves] = kSegmentColour;
        front->settings.colours[kColourStraights] = kSegmentColour;
        segment = SceneMake(kRowSegment, {ScenePoint(100, 300), ScenePoint(400, 300)});
        ASSERT_NE(segment, nullptr);
        DrawPortSetSketchColors(front, &View()->core.port);
        SelClearSelection();
        SelAddObject(segment);
    });
    ASSERT_TRUE(Activate(50)) << "Sakrijte/Pokažite";
    ASSERT_TRUE(ShellRunUntil([&] { return NewestButton() != nullptr; }, 2000));
    GObj* button = NewestButton();
    if (BtnOf(button)->action == kBtnShow) button = button->listPrev;  // the pair's hide button
    ASSERT_EQ(BtnOf(button)->action, kBtnHide);
    InFront([] {
        SelClearSelection();
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
    });
    Settle(300);
    const wxPoint onSegment = Client(250, 300);
    auto segmentShows = [&] {
        return colourAround(Back(), onSegment.x, onSegment.y, kSegmentColour);
    };
    EXPECT_TRUE(segmentShows());
    EXPECT_EQ(LabelOf(button).rfind(u"Sakrijte", 0), 0u);

    // A click hides the segment: the background shows at its pixels; the caption now shows.
    Click(FaceCentre(button));
    ASSERT_TRUE(ShellRunUntil([&] { return segment->hidden != 0; }, 2000));
    Settle(300);
    EXPECT_FALSE(segmentShows());
    EXPECT_TRUE(colourAround(Back(), onSegment.x, onSegment.y, kBackground));
    ASSERT_TRUE(BtnOf(button)->flags & kBtnAlternate) << "the row makes an alternating button";
    EXPECT_EQ(LabelOf(button).rfind(u"Pokažite", 0), 0u);

    // Enter on the selected button presses it.
    InFront([&] {
        SelClearSelection();
        SelAddObject(button);
    });
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    Settle(300);
    EXPECT_EQ(segment->hidden, 0) << "Enter showed it again";
    EXPECT_EQ(LabelOf(button).rfind(u"Sakrijte", 0), 0u);

    // Its shortcut key presses it with nothing selected.
    InFront([&] { SelClearSelection(); });
    BtnOf(button)->key = u'q';
    sim.Char('q');
    Settle(300);
    EXPECT_NE(segment->hidden, 0) << "the key pressed the button";
    EXPECT_FALSE(segmentShows());
}

// Sound buttons made from the menu bar play into the WAV sink the fixture installs, from a click
// on their face until a second click; the device goes back to the pool. Before a button is made,
// the function's questions come in the program's real message boxes.
class ShellSoundUi : public ActionButtonUi {
  protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "dv_sound_ui_" + std::to_string(::getpid()) + ".wav";
        SoundPoolClose();
        CalcRadiansDeclinedReset();
        ASSERT_EQ(plat::SoundSinkInstallWav(path_.c_str(), nullptr), 1);
        ActionButtonUi::SetUp();
    }
    void TearDown() override {
        ActionButtonUi::TearDown();
        SoundPoolClose();
        plat::SoundSinkInstallWav(nullptr, nullptr);
        CalcRadiansDeclinedReset();
        std::remove(path_.c_str());
    }
    // A defined function of the notation on the front page, measuring angles in the unit.
    GObj* Function(const char* notation, std::initializer_list<GObj*> parents = {},
                   int angleUnit = 0) {
        GObj* f = nullptr;
        InFront([&] {
            Doc()->Front()->settings.angleUnit = angleUnit;
            f = calctest::MakeFunction(notation, parents);
            if (!f) return;
            f->defined = 1;
        });
        EXPECT_NE(f, nullptr) << notation;
        return f;
    }
    // Chooses "Zvuk" with the objects selected and lets the questions be answered; the new sound
    // button, or null when none was made.
    GObj* SoundButton(std::initializer_list<GObj*> selected) {
        InFront([&] {
            SelClearSelection();
            for (GObj* o : selected) SelAddObject(o);
        });
        EXPECT_TRUE(Activate(55)) << "Zvuk";
        ShellRunUntil([&] { return NewestButton() != nullptr; }, 1500);
        GObj* button = NewestButton();
        if (!button) return nullptr;
        InFront([] {
            SelClearSelection();
            ViewPaintRefresh(1);
        });
        Settle(300);
        return button;
    }
    // Clicks the button, lets it play until the file holds buffers whole buffers (and runs during,
    // while it plays), clicks it again, and gives the frames played after the silence, whole
    // buffers only.
    std::vector<wavtest::Frame> Play(GObj* button, int buffers,
                                     const std::function<void()>& during = {}) {
        std::vector<wavtest::Frame> played;
        Click(FaceCentre(button));
        EXPECT_TRUE(ShellRunUntil([&] { return BtnOf(button)->sound != nullptr; }, 2000))
            << "the click starts the sound";
        EXPECT_EQ(BtnOf(button)->running, 1);
        if (during) during();
        // The button's tick keeps both buffers queued: the file grows.
        const size_t wanted = wavtest::kSilenceFrames + size_t(buffers) * kSoundBufferSamples;
        EXPECT_TRUE(ShellRunUntil([&] { return wavtest::ReadWav(path_).size() >= wanted; }, 10000));
        Click(FaceCentre(button));
        EXPECT_TRUE(ShellRunUntil([&] { return BtnOf(button)->sound == nullptr; }, 2000))
            << "a second click stops it";
        EXPECT_EQ(BtnOf(button)->running, 0);
        EXPECT_EQ(SoundPoolCount(), 1) << "the device waits in the pool";
        SoundPoolClose();
        const std::vector<wavtest::Frame> frames = wavtest::ReadWav(path_);
        if (frames.size() < wanted) return played;
        for (int i = 0; i < wavtest::kSilenceFrames; ++i)
            EXPECT_EQ(frames[i], (wavtest::Frame{0, 0})) << "silence first, frame " << i;
        const size_t whole =
            (frames.size() - wavtest::kSilenceFrames) / kSoundBufferSamples * kSoundBufferSamples;
        played.assign(frames.begin() + wavtest::kSilenceFrames,
                      frames.begin() + wavtest::kSilenceFrames + long(whole));
        return played;
    }
    std::string path_;
};

constexpr const char* kSoundCaption = "Problemi sa zvukom: ";
constexpr const char* kRadiansQuestion =
    "Trigonometrijske funkcije se ponavljaju svakih 2π radijana";
constexpr const char* kNotOscillating = "Ova funkcija nije oscilirajuća";
constexpr const char* kTooSlow = "Ova funkcija oscilira vrlo sporo";
constexpr const char* kTooQuiet = "Ova funkcija bi trenutno mogla biti pretiha";
constexpr const char* kTooLoud = "Ta funkijska amplituda (volumen) je dosljedno veća";

// Whether a kept box text ("title: text") has the caption and begins with the text's start.
bool Box(const std::string& kept, const std::string& caption, const std::string& start) {
    return kept.rfind(caption + start, 0) == 0;
}

TEST_F(ShellSoundUi, AToneButtonPlaysTheFunctionUntilClickedAgain) {
    GObj* f = Function("sin(2*pi*440*x)");
    ASSERT_NE(f, nullptr);
    const int boxes = ShellMessageBoxCount();
    GObj* button = SoundButton({f});
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(ShellMessageBoxCount(), boxes) << "a good tone asks nothing";
    ASSERT_EQ(BtnOf(button)->action, kBtnSound);

    const std::vector<wavtest::Frame> played = Play(button, 6);
    ASSERT_GE(played.size(), size_t(6 * kSoundBufferSamples));
    for (size_t n = 0; n < played.size(); ++n) {
        const int16_t s = wavtest::SampleOf(wavtest::Tone(int64_t(n)));
        ASSERT_EQ(played[n], (wavtest::Frame{s, s})) << "sample " << n;
    }
}

// The questions a function asks before its button is made, answered in the real boxes: which
// boxes came, in order, and whether the button was made.
TEST_F(ShellSoundUi, TheFunctionsQuestionsComeInTheirBoxesAndTheAnswerDecides) {
    const struct {
        const char* notation;
        std::vector<int> answers;
        const char* asked;  // the box's text begins so
        bool made;
    } cases[] = {
        {"0.5", {GTK_RESPONSE_NO}, kNotOscillating, false},
        {"0.5", {GTK_RESPONSE_YES}, kNotOscillating, true},
        {"0.01*sin(2*pi*440*x)", {GTK_RESPONSE_NO}, kTooQuiet, false},
        {"sin(2*pi*x)", {GTK_RESPONSE_NO}, kTooSlow, false},
        // Shown, and the button is made.
        {"3+sin(2*pi*440*x)", {GTK_RESPONSE_OK}, kTooLoud, true},
    };
    for (const auto& c : cases) {
        GObj* f = Function(c.notation);
        ASSERT_NE(f, nullptr);
        BoxAnswerer boxes(c.answers);
        GObj* button = SoundButton({f});
        ShellRunUntil([&] { return !boxes.texts.empty(); }, 2000);
        ASSERT_EQ(boxes.texts.size(), 1u) << c.notation;
        EXPECT_TRUE(Box(boxes.texts[0], kSoundCaption, c.asked)) << boxes.texts[0];
        EXPECT_EQ(button != nullptr, c.made) << c.notation;
        if (button) {
            EXPECT_EQ(BtnOf(button)->action, kBtnSound);
        }
    }
}

// In a degree sketch the radians question comes before the function's own verdict: Yes measures
// angles in radians and the tone then needs nothing more; No keeps degrees, where the same
// function oscillates slowly, and the refusal is remembered: the next button asks no more.
TEST_F(ShellSoundUi, ADegreeSketchAsksForRadiansFirst) {
    {
        GObj* f = Function("sin(2*pi*440*x)", {}, 1);
        // The radians question's box offers OK and Cancel.
        BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_OK});
        GObj* button = SoundButton({f});
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find(kRadiansQuestion), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(Doc()->Front()->settings.angleUnit, 0) << "radians";
        EXPECT_EQ(CalcRadiansDeclined(), 0);
    }
    {
        GObj* f = Function("sin(2*pi*440*x)", {}, 1);
        BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO});
        EXPECT_EQ(SoundButton({f}), nullptr);
        ShellRunUntil([&] { return boxes.texts.size() >= 2; }, 2000);
        ASSERT_EQ(boxes.texts.size(), 2u);
        EXPECT_NE(boxes.texts[0].find(kRadiansQuestion), std::string::npos) << boxes.texts[0];
        EXPECT_TRUE(Box(boxes.texts[1], kSoundCaption, kTooSlow)) << boxes.texts[1];
        EXPECT_EQ(Doc()->Front()->settings.angleUnit, 1) << "still degrees";
        EXPECT_EQ(CalcRadiansDeclined(), 1);
    }
    {
        GObj* f = Function("sin(2*pi*440*x)", {}, 1);
        BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_YES});
        EXPECT_NE(SoundButton({f}), nullptr);
        ASSERT_EQ(boxes.texts.size(), 1u) << "the refusal is remembered";
        EXPECT_TRUE(Box(boxes.texts[0], kSoundCaption, kTooSlow)) << boxes.texts[0];
    }
}

// The user's road in a degree sketch: f(x) = sin(2 pi 440 x) typed into "Nova funkcija...", then
// "Zvuk": the radians question, OK, and nothing more; a click plays the tone.
TEST_F(ShellSoundUi, AFunctionFromTheCalculatorPlaysAfterTheRadiansQuestion) {
    InFront([this] {
        Doc()->Front()->settings.angleUnit = 1;
        SelClearSelection();
    });
    WhileDialogOpen([] {
        CCalcDialog* d = CCalcDialog::Current();
        ASSERT_NE(d, nullptr);
        d->Entry()->SetFocus();
        DialogPump(100);
        wxUIActionSimulator sim;
        sim.Text("sin(2*p*440*x");
        ShellRunUntil([] { return CalcEd.count >= 11; }, 4000);
        DialogPump(200);
        DialogClick(sim, DlgControl(d, 1), false);
    });
    ASSERT_TRUE(Activate(105)) << "Nova funkcija...";
    GObj* f = nullptr;
    ASSERT_TRUE(ShellRunUntil(
        [&] {
            GObj* last = Doc()->Front()->lastObject;
            f = last && last->objClass == kClassCalc ? last : nullptr;
            return f != nullptr;
        },
        3000))
        << "the function made";
    Settle(300);
    BoxAnswerer boxes(std::vector<int>{GTK_RESPONSE_OK, GTK_RESPONSE_NO});
    GObj* button = SoundButton({f});
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(boxes.texts.size(), 1u) << (boxes.texts.size() > 1 ? boxes.texts[1] : "");
    EXPECT_NE(boxes.texts[0].find(kRadiansQuestion), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(Doc()->Front()->settings.angleUnit, 0);
    const std::vector<wavtest::Frame> played = Play(button, 3);
    ASSERT_GE(played.size(), size_t(3 * kSoundBufferSamples));
    for (size_t n = 0; n < played.size(); ++n) {
        const int16_t s = wavtest::SampleOf(wavtest::Tone(int64_t(n)));
        ASSERT_EQ(played[n], (wavtest::Frame{s, s})) << "sample " << n;
    }
}

TEST_F(ShellSoundUi, TwoFunctionsPlayAsTheTwoChannels) {
    GObj* f = Function("sin(2*pi*440*x)");
    GObj* g = Function("0.5*sin(2*pi*660*x)");
    ASSERT_TRUE(f && g);
    GObj* button = SoundButton({f, g});
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(BtnOf(button)->action, kBtnSound2);
    const std::vector<wavtest::Frame> played = Play(button, 4);
    ASSERT_GE(played.size(), size_t(4 * kSoundBufferSamples));
    for (size_t n = 0; n < played.size(); ++n) {
        const double t = double(n) / 22050.0;
        const wavtest::Frame want{wavtest::SampleOf(std::sin(2.0 * M_PI * 440.0 * t)),
                                  wavtest::SampleOf(0.5 * std::sin(2.0 * M_PI * 660.0 * t))};
        ASSERT_EQ(played[n], want) << "sample " << n;
    }
}

// The amplitude a of a sin(2 pi 440 t) over one buffer, from its samples where the sine is not
// small: a line from the buffer's start to its end (constant when steady); false when a sample
// leaves the line.
bool AmplitudeLine(const std::vector<wavtest::Frame>& played, size_t buffer, double* start,
                   double* end) {
    const int64_t first = int64_t(buffer) * kSoundBufferSamples;
    std::vector<std::pair<double, double>> at;  // (i, a)
    for (int i = 0; i < kSoundBufferSamples; ++i) {
        const double sine = wavtest::Tone(first + i);
        if (std::fabs(sine) < 0.3) continue;
        at.emplace_back(i, played[size_t(first + i)].left / (32767.0 * sine));
    }
    const double slope =
        (at.back().second - at.front().second) / (at.back().first - at.front().first);
    *start = at.front().second - slope * at.front().first;
    *end = *start + slope * kSoundBufferSamples;
    for (const auto& [i, a] : at)
        if (std::fabs(a - (*start + slope * i)) > 2e-4) return false;
    return true;
}

// A function a sin(2 pi 440 x) whose a is a distance of two points: dragging a point while it
// plays bends the amplitude from the old to the new value, each change faded over one buffer, so
// the amplitude never jumps between buffers.
TEST_F(ShellSoundUi, DraggingAPointWhilePlayingFadesTheAmplitude) {
    GObj* a = LabelledPoint(wxPoint(150, 300), u"A");
    GObj* b = LabelledPoint(wxPoint(350, 300), u"B");
    GObj* distance = nullptr;
    double before = 0;
    InFront([&] {
        distance = SceneMake(44, {a, b});
        ASSERT_NE(distance, nullptr);
        ASSERT_EQ(CalcObjValue(distance, &before), 1);
    });
    ASSERT_GT(before, 0);
    // a = distance / (2 x its first value): 0.5 now, 0.25 with B half-way to A.
    const std::string notation = "$0/" + std::to_string(2 * before) + "*sin(2*pi*440*x)";
    GObj* f = Function(notation.c_str(), {distance});
    ASSERT_NE(f, nullptr);
    GObj* button = SoundButton({f});
    ASSERT_NE(button, nullptr);
    PaletteRunCommand(kPaletteCommandBase + kToolTranslateArrow);
    Settle(100);
    const wxPoint face = FaceCentre(button);
    ASSERT_GT(std::hypot(face.x - 350, face.y - 300), 60) << "the drag stays off the button";

    const std::vector<wavtest::Frame> played = Play(button, 30, [&] {
        ShellRunUntil([&] { return wavtest::ReadWav(path_).size() > 4u * kSoundBufferSamples; },
                      5000);
        ViewDrag(View(), ClientOf(b), wxPoint(250, 300));
        ShellRunUntil([] { return false; }, 300);
    });
    double after = 0;
    InFront([&] { ASSERT_EQ(CalcObjValue(distance, &after), 1); });
    EXPECT_NEAR(after / before, 0.5, 0.02) << "B moved half-way";
    const size_t buffers = played.size() / kSoundBufferSamples;
    ASSERT_GE(buffers, 30u);
    int fades = 0;
    double last = 0;
    for (size_t k = 0; k < buffers; ++k) {
        double start = 0, end = 0;
        ASSERT_TRUE(AmplitudeLine(played, k, &start, &end)) << "buffer " << k;
        if (k == 0) {
            EXPECT_NEAR(start, 0.5, 1e-3);
        } else {
            EXPECT_NEAR(start, last, 2e-3) << "no jump into buffer " << k;
        }
        fades += std::fabs(end - start) > 1e-3;
        last = end;
    }
    EXPECT_GE(fades, 1) << "the change was faded";
    EXPECT_NEAR(last, 0.5 * after / before, 1e-3) << "ends at the new amplitude";
    for (size_t n = 0; n < played.size(); ++n)
        ASSERT_EQ(played[n].left, played[n].right) << "one voice on both channels, " << n;
}

}  // namespace
