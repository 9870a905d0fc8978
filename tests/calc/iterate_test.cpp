// The Iterate command with a scripted dialog: the model built from the selection, the alerts,
// picks naming images, the dialog's commands, previews, Cancel and OK.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "calc/iter.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "text/label.h"
#include "tools/command.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// A function-local static returned by reference, so the recorder can write the text and a test can
// read it after the command returns.
std::u16string& lastAlert() {
    static std::u16string text;
    return text;
}

// Installed as a plain function pointer, so it can't capture anything and keeps its text in
// lastAlert(). A null text is stored as an empty string, and each alert overwrites the one before.
int recordAlert(int, const char16_t* text, const char16_t*, int, int) {
    lastAlert() = text ? text : u"";
    return 1;
}

// A sketch, the recording shell with a scripted Iterate dialog and an alert catcher.
struct Iterating {
    // The members are already built when this body runs, so the preference and the alert hook are
    // set on top of them. The 100000 samples become the depth limit that the one-map tests check.
    // Clearing the log and the alert text means that later checks see only what this test caused.
    Iterating() {
        sketch->window = {-400, -400, 400, 400};
        KernelPrefs.maxIterationSamples = 100000;
        IterResetGlobals();
        shell.record().UiErrorDialog = recordAlert;
        ServiceLog().Clear();
        lastAlert().clear();
    }
    // The scripted edits capture locals of the test by reference, so they must not outlive it.
    // This body runs before the members are destroyed, which means the iteration globals are reset
    // while the sketch still exists.
    ~Iterating() {
        UiRunDialogScript().clear();
        IterResetGlobals();
    }
    // Runs the command with the dialog's edits; result 1 confirms.
    bool Run(std::vector<std::function<void(IterationCommandRecord&)>> edits, int result,
             int useDepthParam = 0) {
        std::vector<std::function<void(void*)>> script;
        for (auto& e : edits)
            script.push_back([e](void* data) { e(*static_cast<IterationCommandRecord*>(data)); });
        UiRunDialogScript() = std::move(script);
        ServiceLog().Script("UiRunDialog", int64_t{result});
        return IterateCommand(useDepthParam);
    }
    // Reads the third argument of the latest dialog call. The value -1 means the command ended
    // without opening a dialog.
    int DialogKind() const {
        const auto calls = ServiceLog().Calls("UiRunDialog");
        return calls.empty() ? -1 : int(std::get<int64_t>(calls.back().args[2]));
    }
    // Declaration order matters: the shell is destroyed first, then the sketch, then the
    // preferences scope.
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    ShellServicesGuard shell{RecordingShellServices()};
};

// Builds a dependent point, the usual candidate for an image in these tests. The parameters are
// the sine first and then the cosine, so the default 90 degrees passes about {1, 0}.
GObj* Rotate(GObj* obj, GObj* centre, double degrees = 90) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    return Build(kRowRotation, {obj, centre}, {std::sin(r), std::cos(r)});
}

// The chain is threaded through the objects' own chainNext links, so it is copied into a vector
// that can be compared after later selection changes.
std::vector<GObj*> Selection() {
    std::vector<GObj*> out;
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) out.push_back(o);
    return out;
}

std::u16string Message(const IterationCommandRecord& r) {
    return r.model->message;
}

// The maps lie one after another in a flat array with one entry for each pre-image. With 3
// pre-images, map 4, row 2 is entry 4 * 3 + 2 = 14. A null entry is a cell with no image yet. The
// indices aren't checked here.
GObj* Cell(const IterationCommandRecord& r, int map, int row) {
    return r.model->maps[size_t(map) * size_t(r.model->count) + size_t(row)];
}

}  // namespace

// The circle has the first selected point as a parent, so the point on it can't be a pre-image
// beside that point. The alert is only a warning: the dialog still opens, with one pre-image left.
TEST(IterateCommand, APointOnACircleThroughTheOtherPreImageIsLeftOut) {
    Iterating t;
    GObj* a = FreePoint(0, 0);
    GObj* circle = Build(kRowCircle, {FreePoint(50, 0), a});
    GObj* on = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
    // Gives the remaining pre-image a dependent point that could serve as its image.
    Rotate(a, FreePoint(100, 100));
    SelAddObject(a);
    SelAddObject(on);
    // The model is read inside the edit and checked after the command returns. The starting -1
    // would show that the edit never ran.
    int count = -1;
    GObj* first = nullptr;
    EXPECT_FALSE(t.Run({[&](IterationCommandRecord& r) {
                           count = r.model->count;
                           first = r.model->preImages[0];
                       }},
                       0));
    EXPECT_EQ(t.DialogKind(), kIterateDialogKind);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, a);
    EXPECT_EQ(lastAlert(),
              u"Ne možete iterirati točke konstruirane na objektu za vrijeme iteriranja tog "
              u"objekta. (Te točke neće se pojaviti na praslici.)");
}

// The selected objects have no dependents, so there is nothing to pick as an image. The dialog is
// scripted to confirm, yet the command must return false without opening it.
TEST(IterateCommand, NothingDependingOnThePreImagesAlertsByKind) {
    struct Case {
        bool point;
        bool value;
        std::u16string text;
    };
    const Case cases[] = {
        {true, false,
         u"Prije iteriranja konstruirajte odredišne točke kojima se definira prva iterirana "
         u"slika."},
        {false, true,
         u"Prije iteriranja izračunajte odredišne vrijednosti kojima se definira prva iterirana "
         u"slika."},
        {true, true,
         u"Prije iteriranja kreirajte odredišne točke i vrijednosti iz praslike kojima se "
         u"drfinira prva iterirana slika."},
    };
    for (const Case& c : cases) {
        // A new fixture for each case empties the selection, the log and the last alert, so a
        // result can't carry over from the case before.
        Iterating t;
        if (c.point) SelAddObject(FreePoint(10, 10));
        if (c.value) SelAddObject(calctest::MakeParameter(2));
        EXPECT_FALSE(t.Run({}, 1));
        EXPECT_EQ(t.DialogKind(), -1);
        EXPECT_EQ(lastAlert(), c.text);
    }
}

TEST(IterateCommand, ClickingNamesImagesAndOneImageMovesBetweenRows) {
    Iterating t;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* o = FreePoint(50, 50);
    GObj* a1 = Rotate(a, o);
    GObj* b1 = Rotate(b, o);
    GObj* seg = Build(kRowSegment, {a1, b1});
    (void)seg;
    SelAddObject(a);
    SelAddObject(b);
    std::vector<std::u16string> messages;
    EXPECT_FALSE(t.Run(
        {[&](IterationCommandRecord& r) {
            EXPECT_EQ(Message(r), u"Kliknite točku u skici koja će biti slika označene praslike.");
            // The rotation centre is a parent of the images, not a child of a pre-image, so it is
            // refused.
            EXPECT_EQ(IteratePickAccept(o, 0, &r), 0);  // not depending on the pre-images
            EXPECT_EQ(IteratePickAccept(a1, 0, &r), 1);
            // A pick fills the active cell and moves on to the next row. The sketch selection
            // follows the active row, so it now holds only the second pre-image.
            IteratePickClick(a1, nullptr, 0, &r, nullptr);
            EXPECT_EQ(Cell(r, 0, 0), a1);
            EXPECT_EQ(r.model->row, 1);
            EXPECT_EQ(Selection(), std::vector<GObj*>{b});
            // The same image for the second row: the first cell empties.
            IteratePickClick(a1, nullptr, 0, &r, nullptr);
            EXPECT_EQ(Cell(r, 0, 0), nullptr);
            // Within one map an image stands for one pre-image only, so the later pick wins and
            // the row that lost its image becomes active.
            EXPECT_EQ(Cell(r, 0, 1), a1);
            EXPECT_EQ(r.model->row, 0);
            // Pointing at an object that can't be picked changes only the message, which is kept
            // for the check after the dialog.
            IteratePickStatus(nullptr, o, 0, &r);
            messages.push_back(Message(r));
        }},
        0));
    EXPECT_EQ(messages.front(), u"Točke na slici moraju biti zavisne o točkama na praslici.");
}

// With one map the depth limit is the sample preference. With two it is 20, because the number of
// images doubles at each level.
TEST(IterateCommand, ASecondMapLimitsTheDepthAndRemovingItRestoresThePreference) {
    Iterating t;
    GObj* a = FreePoint(0, 0);
    GObj* a1 = Rotate(a, FreePoint(50, 50));
    GObj* a2 = Rotate(a, FreePoint(-50, 50));
    SelAddObject(a);
    EXPECT_FALSE(
        t.Run({[&](IterationCommandRecord& r) {
                   EXPECT_EQ(r.depth, 3);
                   EXPECT_EQ(r.depthMax, 100000);
                   EXPECT_FALSE(r.states[kIterOptAddMap] & kIterStateEnabled);  // identity so far
                   IteratePickClick(a1, nullptr, 0, &r, nullptr);
               },
               [&](IterationCommandRecord& r) {
                   EXPECT_TRUE(r.states[kIterOptOk] & kIterStateEnabled);
                   EXPECT_EQ(Message(r), u"Broj iteracija: 3.");
                   // Command 7 raises the depth by one, so four of them take it from 3 to 7.
                   for (int i = 0; i < 4; i++) IterTableMarkDirty(&r, 7);
                   EXPECT_EQ(r.depth, 7);
                   // A failed ASSERT leaves only this lambda, not the whole test, so the add
                   // command below is skipped but the later edits can still run.
                   ASSERT_TRUE(r.states[kIterOptAddMap] & kIterStateEnabled);
                   IterTableMarkDirty(&r, 0);
               },
               [&](IterationCommandRecord& r) {
                   EXPECT_EQ(r.model->mapCount, 2);
                   // The column is one more than the map's index, so column 2 is the map just
                   // added. The depth raised to 7 above is back at 3.
                   EXPECT_EQ(r.model->column, 2);
                   EXPECT_EQ(r.depthMax, 20);
                   EXPECT_EQ(r.depth, 3);
                   EXPECT_EQ(r.model->columns, 4);
                   IteratePickClick(a2, nullptr, 0, &r, nullptr);
               },
               [&](IterationCommandRecord& r) {
                   ASSERT_NE(r.model->preview, nullptr);
                   EXPECT_EQ(reinterpret_cast<IterObject*>(r.model->preview)->mapCount, 2);
                   // Two maps at depth 3 give 2 + 4 + 8 = 14 images.
                   EXPECT_EQ(reinterpret_cast<IterObject*>(r.model->preview)->imageCount, 14);
                   IterTableMarkDirty(&r, 1);
               },
               [&](IterationCommandRecord& r) {
                   EXPECT_EQ(r.model->mapCount, 1);
                   EXPECT_EQ(r.depthMax, 100000);
               }},
              0));
}

TEST(IterateCommand, IdentityGivesNoPreviewAndALoweredDepthSaysSo) {
    Iterating t;
    // Replaces the fixture's 100000, so that a small depth already reaches the limit.
    KernelPrefs.maxIterationSamples = 100;
    GObj* a = FreePoint(0, 0);
    GObj* a1 = Rotate(a, FreePoint(50, 50));
    GObj* a2 = Rotate(a, FreePoint(-50, 50));
    SelAddObject(a);
    EXPECT_FALSE(
        t.Run({[&](IterationCommandRecord& r) {
                   IteratePickClick(a, nullptr, 0, &r, nullptr);  // a onto itself
                   EXPECT_EQ(r.model->preview, nullptr);
                   EXPECT_EQ(Message(r), u"Iteracije ovog pridruživanja neće dati nove slike.");
                   // There is one pre-image, so the same row is still active and this pick
                   // replaces the identity. That makes it possible to add a second map.
                   IteratePickClick(a1, nullptr, 0, &r, nullptr);
                   IterTableMarkDirty(&r, 0);
               },
               [&](IterationCommandRecord& r) {
                   IteratePickClick(a2, nullptr, 0, &r, nullptr);
                   // Asks for far more than fits. Depth 5 needs 2 + 4 + 8 + 16 + 32 = 62 copies,
                   // and the next level would exceed 100.
                   for (int i = 0; i < 20; i++) IterTableMarkDirty(&r, 7);
               },
               [&](IterationCommandRecord& r) {
                   // 2 + 4 + ... + 64 = 126 passes 100 copies: depth 5.
                   EXPECT_EQ(r.depth, 5);
                   EXPECT_EQ(Message(r), u"Nema dovoljno memorijskog prostora za više iteracija.");
               }},
              0));
}

TEST(IterateCommand, CommandsMoveAndWrapInTheTable) {
    Iterating t;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* c = FreePoint(20, 0);
    GObj* o = FreePoint(50, 50);
    // Kept in the same order as the pre-images, so picking them in turn fills rows 0, 1 and 2.
    GObj* images[3] = {Rotate(a, o), Rotate(b, o), Rotate(c, o)};
    SelAddObject(a);
    SelAddObject(b);
    SelAddObject(c);
    EXPECT_FALSE(t.Run({[&](IterationCommandRecord& r) {
                           IterateModel* m = r.model;
                           ASSERT_EQ(m->count, 3);
                           IterTableMarkDirty(&r, 11);  // previous row wraps
                           EXPECT_EQ(m->row, 2);
                           // Command 12 is the next row, and from row 2 it wraps back to row 0.
                           IterTableMarkDirty(&r, 12);
                           EXPECT_EQ(m->row, 0);
                           EXPECT_EQ(Selection(), std::vector<GObj*>{a});
                           for (GObj* im : images) IteratePickClick(im, nullptr, 0, &r, nullptr);
                           // The third pick fills the last row, and the active row wraps to the
                           // top.
                           EXPECT_EQ(m->row, 0);
                           // Five maps: the four newest are reachable.
                           for (int k = 0; k < 4; k++) {
                               IterTableMarkDirty(&r, 0);
                               // Lets the added map take effect within this edit, before the picks
                               // that are meant to fill it.
                               IterateIdle(&r);
                               for (GObj* im : images)
                                   IteratePickClick(im, nullptr, 0, &r, nullptr);
                           }
                           EXPECT_EQ(m->mapCount, 5);
                           EXPECT_EQ(m->columns, 7);
                           // Five maps have indices 0 to 4, so column 5 is the newest. The
                           // reachable columns are 2 to 5, and map 0 is not among them.
                           m->column = 5;
                           IterTableMarkDirty(&r, 13);  // next map wraps to the lowest shown
                           EXPECT_EQ(m->column, 2);
                           // Command 14 goes the other way and wraps from column 2 to column 5.
                           IterTableMarkDirty(&r, 14);
                           EXPECT_EQ(m->column, 5);
                           m->row = 2;
                           IterTableMarkDirty(&r, 15);  // past the last row: previous map
                           EXPECT_EQ(m->row, 0);
                           EXPECT_EQ(m->column, 4);
                           IterTableMarkDirty(&r, 16);  // before the first row: next map
                           EXPECT_EQ(m->row, 2);
                           EXPECT_EQ(m->column, 5);
                           // Clears the active cell. Column 5 is map 4 and the row is 2, which is
                           // the cell checked next.
                           IterTableMarkDirty(&r, 17);
                           EXPECT_EQ(Cell(r, 4, 2), nullptr);
                           // Commands 10 and 9 turn the same option on and off.
                           IterTableMarkDirty(&r, 10);
                           EXPECT_EQ(r.values[kIterOptFinalOnly], 1);
                           IterTableMarkDirty(&r, 9);
                           EXPECT_EQ(r.values[kIterOptFinalOnly], 0);
                           IterTableMarkDirty(&r, 8);
                           EXPECT_EQ(r.depth, 2);
                           // The depth goes from 2 to 1, and the second of these two commands has
                           // to leave it there.
                           IterTableMarkDirty(&r, 8);
                           IterTableMarkDirty(&r, 8);
                           EXPECT_EQ(r.depth, 1);  // the minimum
                           // Disabled options do not change.
                           r.states[kIterOptTabulate] = kIterStateKnown;
                           IterTableMarkDirty(&r, 4);
                           EXPECT_EQ(r.values[kIterOptTabulate], 0);
                       }},
                       0));
}

// The seed is read from the preview before and after a depth change. Equal values show that a
// later preview doesn't carry on from where the earlier one left the random generator.
TEST(IterateCommand, PreviewsStartFromTheSameSeed) {
    Iterating t;
    GObj* a = FreePoint(0, 0);
    GObj* a1 = Rotate(a, FreePoint(50, 50));
    GeomSetRandomSeed(4242);
    SelAddObject(a);
    std::vector<uint32_t> seeds;
    EXPECT_FALSE(t.Run({[&](IterationCommandRecord& r) {
                            IteratePickClick(a1, nullptr, 0, &r, nullptr);
                            seeds.push_back(reinterpret_cast<IterObject*>(r.model->preview)->seed);
                            IterTableMarkDirty(&r, 7);
                        },
                        [&](IterationCommandRecord& r) {
                            seeds.push_back(reinterpret_cast<IterObject*>(r.model->preview)->seed);
                        }},
                       0));
    // Must hold before the two elements are indexed, and also shows that both edits ran.
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[0], seeds[1]);
}

TEST(IterateCommand, CancelLeavesTheSketchAsItWas) {
    Iterating t;
    GObj* a = FreePoint(0, 0);
    GObj* a1 = Rotate(a, FreePoint(50, 50));
    Build(kRowSegment, {a, a1});
    SelAddObject(a);
    // Taken after the selection is made and before the command starts, so it is the state that
    // Cancel has to bring back.
    SketchSnapshot before = TakeSketchSnapshot();
    bool previewed = false;
    EXPECT_FALSE(t.Run({[&](IterationCommandRecord& r) {
                           IteratePickClick(a1, nullptr, 0, &r, nullptr);
                           // Shows that a preview really existed. Without this check the
                           // comparison below could pass with nothing to undo.
                           previewed = r.model->preview != nullptr;
                       }},
                       0));
    EXPECT_TRUE(previewed);
    SketchSnapshot after = TakeSketchSnapshot();
    after.arenaWords = before.arenaWords;  // children lists keep the room they grew by
    EXPECT_EQ(after, before);
    EXPECT_EQ(Selection(), std::vector<GObj*>{a});
    // The object picked as an image must not keep this mark once the dialog is gone.
    EXPECT_FALSE(MarkHasFlag(a1, 29));
}

TEST(IterateCommand, AnImageIsPickedAgainAfterALabelChangeAndAClearedCell) {
    Iterating t;
    GObj* a = FreePoint(0, 0);
    GObj* a1 = Rotate(a, FreePoint(50, 50));
    GObj* other = FreePoint(90, 90);
    SelAddObject(a);
    // All three start false, so an edit that never ran fails the checks at the end.
    bool first = false, cleared = false, again = false;
    EXPECT_FALSE(t.Run({[&](IterationCommandRecord& r) {
                           IteratePickClick(a1, nullptr, 0, &r, nullptr);
                           first = r.model->preview != nullptr;
                           // A label change walks the objects whose texts quote names, with
                           // marks of its own, while the dialog is up.
                           LabelSetTextUser(other, u"Z", 1);
                           IterTableMarkDirty(&r, 17);  // the cell is "?" again
                           // Called directly, so the preview is brought up to date for the empty
                           // cell within this edit.
                           IteratePreview(&r, 1);
                           cleared = r.model->preview == nullptr;
                           // Whether an object can be picked depends on its link to the
                           // pre-images, and this answer must survive the marks that the label
                           // change made.
                           EXPECT_EQ(IteratePickAccept(a1, 0, &r), 1);
                           IteratePickClick(a1, nullptr, 0, &r, nullptr);
                           again = r.model->preview != nullptr;
                       }},
                       0));
    EXPECT_TRUE(first);
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(again) << "the image fills its cell again";
}

// Confirming leaves a finished iteration: depth 3 + 1 = 4, no object still flagged as a preview,
// and the new images as the selection.
TEST(IterateCommand, OkMakesTheIterationAndSelectsItsImages) {
    Iterating t;
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o);
    GObj* seg = Build(kRowSegment, {a, a1});
    SelAddObject(a);
    // Remembered so that the end of the test can show that the command put a new record on the
    // undo stack.
    UndoRecord* top = CurrentSketch->undoTop;
    EXPECT_TRUE(t.Run({[&](IterationCommandRecord& r) {
                          IteratePickClick(a1, nullptr, 0, &r, nullptr);
                          IterTableMarkDirty(&r, 7);
                      }},
                      1));
    const auto selected = Selection();
    ASSERT_EQ(selected.size(), 2u);
    // An image's parents are the object it repeats at index 0 and the iteration at index 1.
    GObj* iteration = GObjListAt(selected[0]->parents, 1);
    ASSERT_NE(iteration, nullptr);
    EXPECT_EQ(iteration->objClass, kClassIterRule);
    EXPECT_EQ(reinterpret_cast<IterObject*>(iteration)->depth, 4);
    EXPECT_EQ(iteration->preview, 0);
    for (GObj* img : selected) {
        EXPECT_EQ(img->objClass, kClassIterImage);
        EXPECT_EQ(img->preview, 0);
        EXPECT_TRUE(img->defined);
    }
    // The order of the two selected images isn't fixed here, so either one may be the image of the
    // segment.
    EXPECT_TRUE(GObjListAt(selected[0]->parents, 0) == seg ||
                GObjListAt(selected[1]->parents, 0) == seg);
    EXPECT_NE(CurrentSketch->undoTop, top);
    EXPECT_EQ(SketchCheckInvariants(), "");
}
