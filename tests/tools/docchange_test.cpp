// Every change of a page's data is one undo step that marks the page, and a command that changes
// nothing records and marks nothing. The oracle is the page written to memory in document form
// (its window rectangle and selection left out): on seeded random selections of a saved page, every
// row of the menu table, the colour items and the text-style commands run once; when the bytes
// changed there is exactly one more undo record and the document is unsaved, undo gives the bytes
// before and redo the bytes after; when they did not, there is no record and the page is still
// saved. The rows are walked from the table, so a new row is covered.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcsvc.h"
#include "dialogs/dlgfield.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tests/tools/small_scene.h"
#include "tests/tools/tool_fixture.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "text/txtedit.h"
#include "tools/command.h"
#include "tools/menu.h"

using geomtest::Build;
using geomtest::FreePoint;
using sketchtest::PageBytes;

namespace {

// Rows whose effect on the page is not a change of its data, and why.
struct RowLeftOut {
    int row;
    const char* why;
};
const RowLeftOut kRowsLeftOut[] = {
    {15, "the quit request is the shell's to carry out"},
};

// The undo and redo rows step the history itself.
bool StepsHistory(int row) {
    int item = -1;
    if (!MenuFirstItemOfRow(row, &item)) return false;
    const MenuItem* it = MenuItemAt(item);
    return it && it->execute == kExecUndoRedo;
}

// A page of points, a segment, a circle, a line, an arc, a caption and labels shown and hidden,
// made current in the harness's document and saved.
void Scene(TrackHarness& h) {
    GObj* a = toolstest::SmallScene()[0];
    CaptionNewAtPointBody(30, 130, 80, 0);
    // The new caption gets its text, and its edit ends (committed) as a click elsewhere ends it.
    TxtInsertText(u"Trokut", 6);
    if (h.sketch()->textEditor) TxtEditorFreeBody(h.sketch()->textEditor, 1);
    LabelShow(a, 1, nullptr, 1);
    h.NameNewObjects();
    SelClearSelection();
}

void MarkSaved(SketchRecord* s) {
    s->savedMark = s->undoTop;
    if (s->doc) s->doc->modified = 0;
}

// A random selection of the page's listed objects; the same seed, the same pick. Seed 0 selects
// nothing.
void RandomSelection(uint32_t seed, SketchRecord* s) {
    SelClearSelection();
    if (seed == 0) return;
    std::mt19937 random(seed);
    for (GObj* o = s->firstObject; o; o = o->listNext)
        if (GObjIsShownAndDefined(o) && random() % 2) SelAddObject(o);
}

// Runs the command on the saved page and checks the oracle; "" or what failed.
std::string Probe(TrackHarness& h, const std::function<void()>& command) {
    SketchRecord* s = h.sketch();
    MarkSaved(s);
    const Bytes before = PageBytes(s);
    const size_t depth = UndoHistory().size();
    command();
    SketchRecord* previous = nullptr;
    SketchSetCurrent(s, &previous);
    const Bytes after = PageBytes(s);
    const size_t records = UndoHistory().size();
    const bool unsaved = DocHasUnsavedChanges(s->doc) != 0;
    SketchSetCurrent(previous, nullptr);
    if (after == before) {
        if (records != depth)
            return "no change, but " + std::to_string(records - depth) + " records";
        if (unsaved) return "no change, but the page is unsaved";
        return "";
    }
    if (records != depth + 1)
        return "a change with " + std::to_string(long(records) - long(depth)) + " records";
    if (!unsaved) return "a change, but the page still reads as saved";
    if (const std::string f = h.Run("undo"); !f.empty()) return "undo: " + f;
    if (PageBytes(s) != before) return "undo does not give the page before";
    if (const std::string f = h.Run("redo"); !f.empty()) return "redo: " + f;
    if (PageBytes(s) != after) return "redo does not give the page after";
    return "";
}

class DocChangeCoverage : public DrawFixture {
  protected:
    // The rows and restyling commands change the preferences (the styles new objects take, among
    // others); each test gets them back as it found them.
    void SetUp() override {
        DrawFixture::SetUp();
        savedPrefs_ = KernelPrefs;
    }
    void TearDown() override {
        KernelPrefs = savedPrefs_;
        DrawFixture::TearDown();
    }
    // The program's own text and undo records; the clipboard refuses copies, freeing the payload
    // as the real one does.
    static void Real(TrackHarness& h) {
        tooltest::UseProgramsTextAndUndo(h);
        h.shell().record().ClipCopySelection = [](ClipCopyRequest* request) {
            KernelFree(request->payload);
            return 0;
        };
    }
    tooltest::StreamTableScope streams;

  private:
    KernelPrefsRecord savedPrefs_{};
};

constexpr uint32_t kSeeds[] = {0, 1, 7, 2024};

TEST_F(DocChangeCoverage, EveryMenuRowOnRandomSelections) {
    for (int row = 0; row < kMenuRowCount; ++row) {
        if (std::any_of(std::begin(kRowsLeftOut), std::end(kRowsLeftOut),
                        [row](const RowLeftOut& o) { return o.row == row; }))
            continue;
        for (uint32_t seed : kSeeds) {
            // Dialogs and questions answered both ways: cancelled, and accepted.
            for (const char* answers : {"", "answer yes; answer ok; answer \"X1\""}) {
                SCOPED_TRACE("row " + std::to_string(row) + " seed " + std::to_string(seed) +
                             (*answers ? " accepted" : " cancelled"));
                TrackHarness h;
                Real(h);
                Scene(h);
                RandomSelection(seed, h.sketch());
                ASSERT_EQ(h.Run(answers), "");
                const std::string menu = "menu " + std::to_string(row);
                const std::string result = Probe(h, [&] { ASSERT_EQ(h.Run(menu), ""); });
                if (!StepsHistory(row)) {
                    EXPECT_EQ(result, "");
                }
            }
        }
    }
}

TEST_F(DocChangeCoverage, ColourItemsOnRandomSelections) {
    // The colour items' colours and "Ostali…" answers, including colours the scene already has.
    const uint8_t colours[][3] = {{0, 0, 0},     {255, 0, 0},   {0, 128, 0},   {0, 0, 255},
                                  {255, 255, 0}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192}};
    for (uint32_t seed : kSeeds) {
        for (const auto& rgb : colours) {
            for (int keep : {0, 1}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " colour " + std::to_string(rgb[0]) +
                             "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]));
                TrackHarness h;
                Real(h);
                Scene(h);
                RandomSelection(seed, h.sketch());
                EXPECT_EQ(Probe(h, [&] { TxtApplyColour(rgb, keep); }), "");
                // The same colour again changes nothing.
                EXPECT_EQ(Probe(h, [&] { TxtApplyColour(rgb, keep); }), "");
            }
        }
    }
}

// The styles the format bar, the document's font and style commands and the font dialog hand to
// the text service, with the size steps of the larger and smaller commands.
TEST_F(DocChangeCoverage, TextStyleCommandsOnRandomSelections) {
    struct Case {
        const char* name;
        int16_t MfsStyle::*field;  // the word set, or null
        int16_t value;
        int sizeStep;
    };
    const Case cases[] = {
        {"bold", &MfsStyle::bold, 2, 0},
        {"italic", &MfsStyle::italic, 2, 0},
        {"underline", &MfsStyle::underline, 2, 0},
        {"size 24", &MfsStyle::size, 24, 0},
        {"font 1", &MfsStyle::font, 1, 0},
        {"colour", &MfsStyle::red, 201, 0},
        {"larger", nullptr, 0, 1},
        {"smaller", nullptr, 0, -1},
    };
    for (uint32_t seed : kSeeds) {
        for (const Case& c : cases) {
            for (int temporary : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) +
                             (temporary ? " keeping defaults" : ""));
                TrackHarness h;
                Real(h);
                Scene(h);
                RandomSelection(seed, h.sketch());
                MfsStyle style{};
                if (c.field) style.*c.field = c.value;
                EXPECT_EQ(Probe(h, [&] { TxtApplyStyle(&style, temporary, c.sizeStep); }), "");
                if (c.sizeStep == 0) {
                    EXPECT_EQ(Probe(h, [&] { TxtApplyStyle(&style, temporary, 0); }), "");
                }
            }
        }
    }
}

// The restyling commands themselves, each on a selection it changes: a change, one step, undo and
// redo exact (the rows above reach them too, on whatever the selection allows).
TEST_F(DocChangeCoverage, RestylingCommandsAreOneStepEach) {
    struct Variants {
        int dash, width, point;
    };
    struct Case {
        const char* name;
        std::function<void(const Variants&)> run;
        bool toggles;  // a second run takes it back
    };
    // Variants other than the ones the scene's segment #4 and point #1 have (dashes have three).
    const Case cases[] = {
        {"dashed", [](const Variants& v) { CmdSetStyleVariant(kStyleKindLineDash | v.dash); },
         false},
        {"width", [](const Variants& v) { CmdSetStyleVariant(kStyleKindLineWidth | v.width); },
         false},
        {"point size", [](const Variants& v) { CmdSetStyleVariant(kStyleKindPoint | v.point); },
         false},
        {"trace", [](const Variants&) { CmdTrace(0); }, true},
        {"labels shown", [](const Variants&) { CmdLabelsShowHide(1); }, false},
        {"labels hidden", [](const Variants&) { CmdLabelsShowHide(0); }, false},
        {"colour",
         [](const Variants&) {
             const uint8_t rgb[3] = {0, 0, 255};
             TxtApplyColour(rgb, 0);
         },
         false},
        {"bold",
         [](const Variants&) {
             MfsStyle style{};
             style.bold = 2;
             TxtApplyStyle(&style, 0, 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        Real(h);
        Scene(h);
        for (GObj* o = h.sketch()->firstObject; o; o = o->listNext) SelAddObject(o);
        const Bytes before = PageBytes(h.sketch());
        const size_t depth = UndoHistory().size();
        const Variants v = {(h.Obj(4)->lineDash + 1) % 3, h.Obj(4)->lineWidth ^ 1,
                            h.Obj(1)->pointSize ^ 1};
        const std::function<void()> run = [&] { c.run(v); };
        EXPECT_EQ(Probe(h, run), "");
        EXPECT_NE(PageBytes(h.sketch()), before);
        EXPECT_EQ(UndoHistory().size(), depth + 1);
        // Once more (a step leaves nothing selected) changes nothing, or takes the change back as
        // a step of its own.
        for (GObj* o = h.sketch()->firstObject; o; o = o->listNext) SelAddObject(o);
        EXPECT_EQ(Probe(h, run), "");
        EXPECT_EQ(UndoHistory().size(), depth + (c.toggles ? 2 : 1));
    }
}

// The property sheet of every object of the page, each page (slot 1 on) with one enabled field
// changed, confirmed: the same oracle, the sheet's OK being one step for all its pages. OK with no
// change records and marks nothing.
TEST_F(DocChangeCoverage, PropertySheetPagesWithOneFieldChanged) {
    // The scene with a length measurement of the segment and a coordinate system.
    auto scene = [](TrackHarness& h) {
        Scene(h);
        ASSERT_EQ(h.Run("select #4; menu 84; select none; menu 56; select none"), "");
        h.NameNewObjects();
        MarkSaved(h.sketch());
    };
    int objects = 0;
    {
        TrackHarness h;
        Real(h);
        scene(h);
        while (h.Obj(objects + 1)) ++objects;
    }
    for (int n = 1; n <= objects; ++n) {
        for (int slot = -1; slot < kPropSlotCount; ++slot) {
            for (int field = 0; field < (slot < 1 ? 1 : int(PropSlotTable[size_t(slot)].count));
                 ++field) {
                SCOPED_TRACE("object #" + std::to_string(n) + " slot " + std::to_string(slot) +
                             " field " + std::to_string(field));
                TrackHarness h;
                Real(h);
                scene(h);
                GObj* obj = h.Obj(n);
                bool applies = true;
                const std::string result = Probe(h, [&] {
                    PropSheetScript sheet;
                    sheet.Run(obj, 1, {[&](PropertyRecord* r) {
                                  // slot -1: OK without a change.
                                  if (slot < 0) return;
                                  FieldDescriptor* d = r->slots[slot];
                                  if (!d || !(d[field].flags & kFieldEnabled)) {
                                      applies = false;
                                      return;
                                  }
                                  FieldDescriptor& f = d[field];
                                  switch (f.kind) {
                                      case kFieldRadio:
                                          f.value.i = f.maximum > 0
                                                          ? (f.value.i + 1) % (f.maximum + 1)
                                                          : f.value.i;
                                          break;
                                      case kFieldCheck:
                                          f.value.i = f.value.i == 1 ? 0 : 1;
                                          break;
                                      case kFieldInteger:
                                          f.value.i =
                                              f.value.i < f.maximum ? f.value.i + 1 : f.value.i - 1;
                                          break;
                                      case kFieldReal:
                                          f.value.d += 1;
                                          break;
                                      case kFieldBuffer:
                                          if (f.maximum > 2) {
                                              auto* text = static_cast<char16_t*>(f.value.p);
                                              text[0] = u'Q';
                                              text[1] = 0;
                                          }
                                          break;
                                      default:
                                          applies = false;
                                  }
                              }});
                });
                if (applies) {
                    EXPECT_EQ(result, "");
                }
            }
        }
    }
}

// The step the helper records names the action "Promijenite" after the changed objects.
TEST_F(DocChangeCoverage, TheStepIsNamedAfterTheChangedObjects) {
    TrackHarness h;
    Real(h);
    Scene(h);
    SelAddObject(h.Obj(1));
    SelAddObject(h.Obj(2));
    const uint8_t red[3] = {255, 0, 0};
    TxtApplyColour(red, 0);
    ASSERT_FALSE(UndoHistory().empty());
    const UndoRecordView r = ReadUndoRecord(UndoHistory().back());
    EXPECT_EQ(r.actionKind, 28);
    EXPECT_EQ(r.nameIndex, UndoGenusNameIndex(h.Obj(1)->genus, 2));
}

// A record joined from several steps is one step that undoes them newest first and redoes them
// oldest first: undo gives the page before the first step, redo the page after the last, however
// the steps depend on each other (each drag here moves what the one before moved).
class JoinedUndoOrder : public DocChangeCoverage {};

// Sets a point's position, from before to after on redo and back on undo: a step of its own
// appended to the record before it.
struct PointPlacement {
    GObj* point = nullptr;
    double before[2] = {}, after[2] = {};
};
int placePoint(void* data, int phase, PlaceholderArg*) {
    auto* p = static_cast<PointPlacement*>(data);
    if (phase == 2) geomtest::Move(p->point, p->before[0], p->before[1]);
    if (phase == 3) geomtest::Move(p->point, p->after[0], p->after[1]);
    return 0;
}

TEST_F(JoinedUndoOrder, StepsUndoNewestFirstAndRedoOldestFirst) {
    PointPlacement placement;  // outlives the harness, whose records call it as they go
    using Step = std::function<void(TrackHarness&)>;
    auto drag = [](const char* script) {
        return Step([script](TrackHarness& h) { ASSERT_EQ(h.Run(script), ""); });
    };
    // The drag's record gets a step appended that moves the dragged point on again.
    const Step placeAppended = [&](TrackHarness& h) {
        placement.point = h.Obj(1);
        const GeomPoint at = geomtest::Pos(h.Obj(1));
        placement.before[0] = at.x;
        placement.before[1] = at.y;
        placement.after[0] = at.x + 35;
        placement.after[1] = at.y - 25;
        geomtest::Move(h.Obj(1), placement.after[0], placement.after[1]);
        ASSERT_EQ(UndoAppendAction(placePoint, &placement), 1);
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"two drags of one point", {drag("drag 40 40 70 90"), drag("drag 70 90 120 30")}},
        {"three drags of one point",
         {drag("drag 40 40 70 90"), drag("drag 70 90 120 30"), drag("drag 120 30 20 140")}},
        {"a drag and a step appended to it", {drag("drag 40 40 70 90"), placeAppended}},
        {"a drag with an appended step, joined with another drag",
         {drag("drag 40 40 70 90"), placeAppended, drag("drag 105 65 30 130")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        Real(h);
        Scene(h);
        const Bytes first = PageBytes(h.sketch());
        const size_t depth = UndoHistory().size();
        for (const Step& step : c.steps) step(h);
        const Bytes last = PageBytes(h.sketch());
        ASSERT_NE(last, first);
        ASSERT_GT(UndoHistory().size(), depth);
        if (UndoHistory().size() > depth + 1) {
            const UndoDescriptor d = {kUndoActionTranslate, -2, 0, nullptr};
            ASSERT_EQ(UndoJoinRecords(UndoHistory()[depth], &d), 0);
        }
        ASSERT_EQ(UndoHistory().size(), depth + 1);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(h.Run("undo"), "");
            EXPECT_EQ(PageBytes(h.sketch()), first) << "round " << round;
            ASSERT_EQ(h.Run("redo"), "");
            EXPECT_EQ(PageBytes(h.sketch()), last) << "round " << round;
        }
    }
}

}  // namespace
