/*
 * Checks what object creation gives back: a new object whose class, genus and style follow from
 * its constraint and parents, or an existing object that already answers the request. The tests
 * build a sketch of their own, add points and constructions through Make, and compare fields, the
 * status word and the undo history. StyledSketch sets recognisable preferences before the sketch
 * starts, so a style can be traced to its source. CheckReuse runs the reuse requests that ask for
 * undo, and needs the object they should find to exist already.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calc/sampled.h"
#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"

namespace {

using namespace gobjtest;

// Distinct sketch colours per category and distinct preference styles, for the scope.
class StyledSketch {
  public:
    // The preferences are saved first and changed before the sketch is made, so the sketch starts
    // with these colours and styles.
    StyledSketch() : saved_(KernelPrefs) {
        // These differ from what the table expects of a class that does not take the preference
        // (width 1, dash 2, point size 1), so a case shows which source was used.
        KernelPrefs.creationStyles[0] = 3;  // line width
        KernelPrefs.creationStyles[1] = 1;  // dash
        KernelPrefs.creationStyles[2] = 2;  // point size
        // Equal bytes make a colour easy to trace: category 5 gets 0x060606, category 14 gets
        // 0x0F0F0F, and none is 0.
        for (int c = 0; c < 15; ++c) KernelPrefs.settings.colours[c] = 0x010101u * uint32_t(c + 1);
        KernelPrefs.settings.randomInteriors = 0;
        sketch_ = std::make_unique<ScopedSketch>();
    }
    ~StyledSketch() {
        // The sketch must go first. Members are destroyed after this body, so without the reset
        // the preferences would change back while the sketch still exists.
        sketch_.reset();
        KernelPrefs = saved_;
    }
    SketchRecord* operator->() const { return sketch_->get(); }

  private:
    KernelPrefsRecord saved_;
    std::unique_ptr<ScopedSketch> sketch_;
};

// Repeats the formula of the StyledSketch constructor, so the two must change together. Category
// 12 gives 0x0D0D0D.
uint32_t CategoryColour(int c) {
    return 0x010101u * uint32_t(c + 1);
}

TEST(GObjCreate, TemplateTable) {
    StyledSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* seg = Make(2, {a, b});
    GObj* mid = Make(1, {seg});
    GObj* axis = Make(66, {a, b});
    GObj* poly = Make(8, {a, b, Point()});
    // A style parent with a colour, point size and opacity of its own.
    GObj* styled = Point();
    // Colour and size differ from the sketch's 0x010101 and 2, so an image that has them took them
    // from here. The width of 0 does not pass on: the images expect 1.
    styled->colour = 0xABCDEF;
    styled->pointSize = 3;
    styled->lineWidth = 0;
    poly->colour = 0x445566;
    poly->opacity = 0.25f;
    poly->lineWidth = 0;
    poly->styleFlags = 1;  // lends its width as well

    struct Case {
        const char* what;
        std::function<GObj*()> make;
        int objClass;
        int genus;
        int constraint;
        int lineWidth, lineDash, pointSize;
        uint32_t colour;
        float opacity;
    };
    const Case cases[] = {
        {"free point", [] { return Make(0, {}); }, 1, 4, 0, 1, 2, 2, CategoryColour(0), 1.0f},
        {"segment",
         [&] {
             // Joins a to styled and not to b: seg already joins a and b, and a repeated request
             // would bring seg back. The colour stays the sketch's 0x020202 although styled is a
             // parent.
             return Make(2, {a, styled});
         },
         2, 14, 2, 3, 1, 1, CategoryColour(1), 1.0f},
        {"axis: thin pen",
         [&] {
             return Make(67, {a, b});
         },
         9, 33, 67, 1, 2, 1, CategoryColour(12), 1.0f},
        {"image of a point takes the style parent's",
         [&] {
             return Make(33, {styled, a}, 0, Rotation(45));
         },
         1, 4, 33, 1, 2, 3, 0xABCDEF, 1.0f},
        {"image of a midpoint is a point",
         [&] {
             return Make(41, {mid, axis});
         },
         1, 4, 41, 1, 2, 2, CategoryColour(0), 1.0f},
        {"image of an axis is a straight object",
         [&] {
             return Make(33, {axis, a}, 0, Rotation(45));
         },
         2, 12, 33, 1, 2, 1, CategoryColour(12), 1.0f},
        // The polygon has three vertices: a triangle (genus 47), as are its images.
        {"image of an area copies colour and opacity", [&] { return Make(21, {poly}); }, 4, 47, 21,
         1, 2, 1, 0x445566, 0.25f},
        {"second parent gives the style",
         [&] {
             return Make(114, {a, styled, b});
         },
         1, 70, 114, 1, 2, 3, 0xABCDEF, 1.0f},
        // Loci show a width and a dash, so they keep the creation styles; a locus of points
        // takes the loci's colour, one of other objects keeps the class default.
        {"locus of a point",
         [&] {
             return Make(42, {a, seg});
         },
         6, 37, 42, 3, 1, 1, CategoryColour(5), 1.0f},
        // A locus of a shape: 0.4 of the layer-7 colour blended with 0.6 of the segment's.
        {"locus of a segment",
         [&] {
             // Per byte, 0.4 * 8 + 0.6 * 2 = 4.4, from layer 7's 0x080808 and the segment's
             // 0x020202; 0x040404 is expected.
             return Make(42, {seg, a});
         },
         6, 38, 42, 3, 1, 1, 0x040404u, 1.0f},
        {"picture on a polygon takes its genus and colour",
         [&] {
             // Read from a clip form: the crop does not need its source's pixels yet (it
             // refuses a source without them when made interactively).
             const int mode = CurrentSketch->loadMode;
             CurrentSketch->loadMode = kLoadClipRead;
             GObj* made = Make(100, {poly, a});
             CurrentSketch->loadMode = mode;
             return made;
         },
         // Pictures carry opacity, so the style parent's opacity passes on too.
         16, 47, 100, 1, 2, 1, 0x445566, 0.25f},
        {"picture at a point takes the creator's genus",
         [&] {
             // Make has no way to pass a genus, so the template is filled by hand. Nothing of a's
             // style passes on: width, dash, point size and colour are expected to be 0, though a
             // has 1, 2, 2 and 0x010101.
             GObjTemplate templ = {};
             templ.constraint = 96;
             templ.genus = 63;
             uint16_t st;
             return GObjCreateWithParents(&templ, nullptr, Parents({a}), 0, nullptr, 1, 0, &st, 1);
         },
         16, 63, 96, 0, 0, 0, 0, 1.0f},
        {"derivative takes the creator's genus", [&] { return Make(90, {a}); }, 11, 59, 90, 1, 2, 1,
         CategoryColour(9), 1.0f},
        {"no parents: a free object", [] { return Make(2, {}); }, 2, 14, 0, 3, 1, 1,
         CategoryColour(1), 1.0f},
        {"image without a pre-image", [] { return Make(33, {}); }, 1, 4, 0, 1, 2, 2,
         CategoryColour(0), 1.0f},
        // Without an object the class's default colour category is the plots'.
        {"locus without parents", [] { return Make(42, {}); }, 6, 4, 0, 1, 2, 1, CategoryColour(4),
         1.0f},
        {"picture without parents", [] { return Make(100, {}); }, 16, 4, 0, 1, 2, 1,
         CategoryColour(14), 1.0f},
        {"style parent missing", [] { return Make(21, {}); }, 1, 4, 0, 1, 2, 2, CategoryColour(0),
         1.0f},
    };
    for (const Case& c : cases) {
        GObj* obj = c.make();
        ASSERT_NE(obj, nullptr) << c.what;
        EXPECT_EQ(obj->objClass, c.objClass) << c.what;
        EXPECT_EQ(obj->genus, c.genus) << c.what;
        EXPECT_EQ(obj->constraint, c.constraint) << c.what;
        EXPECT_EQ(obj->lineWidth, c.lineWidth) << c.what;
        EXPECT_EQ(obj->lineDash, c.lineDash) << c.what;
        EXPECT_EQ(obj->pointSize, c.pointSize) << c.what;
        EXPECT_EQ(obj->colour, c.colour) << c.what;
        EXPECT_EQ(obj->opacity, c.opacity) << c.what;
    }
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjCreate, RandomInteriorColourFromThePalette) {
    StyledSketch s;
    // The first word is the count of the colours after it, which is why the checks below begin at
    // palette[1]. The array is static so that the captureless lambda can return it.
    static uint32_t palette[] = {3, 0x111111, 0x222222, 0x333333};
    DialogServicesGuard dialogs(*DialogServicesDefault());
    dialogs.record().ColorCurrentCustomList = [] { return palette; };
    s->settings.randomInteriors = 1;
    // With a fixed seed the draw repeats from run to run. The seed must have moved afterwards,
    // which shows that a random number was drawn.
    GeomSetRandomSeed(7);
    GObj* poly = Make(8, {Point(), Point(), Point()});
    EXPECT_NE(GeomRandomSeed(), 7u);
    // colours[3] began as 0x040404, so this and the next check together show that creation wrote
    // the drawn colour back into the sketch's settings.
    EXPECT_EQ(poly->colour, s->settings.colours[3]);
    EXPECT_TRUE(poly->colour == palette[1] || poly->colour == palette[2] ||
                poly->colour == palette[3]);
    // Without the switch the interior takes the sketch colour as it is.
    s->settings.randomInteriors = 0;
    s->settings.colours[3] = 0x0A0B0C;
    const uint32_t seed = GeomRandomSeed();
    EXPECT_EQ(Make(8, {Point(), Point(), Point()})->colour, 0x0A0B0Cu);
    EXPECT_EQ(GeomRandomSeed(), seed);
}

TEST(GObjCreate, NewObjectComesBackUncomputedAndLinked) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    const uint32_t structure = s->structureCounter;
    uint16_t status = 0xFFFF;
    GObj* seg = Make(2, {a, b}, 0, 0, 0, &status);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(status, 0);
    // Creation links the object but does not compute it, so it stays undefined until a recompute;
    // the Point helper sets defined by hand.
    EXPECT_EQ(seg->recomputeCount, 0u);
    EXPECT_EQ(seg->defined, 0);
    EXPECT_EQ(s->lastObject, seg);
    EXPECT_EQ(seg->listPrev, b);
    EXPECT_EQ(seg->listNext, nullptr);
    // kNoLink means that the object is not in that list, while nullptr marks the end of a list it
    // is in. So seg is the last object of the sketch list and is not selected.
    EXPECT_EQ(seg->selNext, kNoLink);
    EXPECT_EQ(seg->motionNext, kNoLink);
    EXPECT_EQ(seg->toolIndex, -1);
    EXPECT_EQ(seg->selectable, 1);
    EXPECT_EQ(ObjRefDeref(ObjRefOf(seg)), seg);
    EXPECT_EQ(GObjListAt(seg->parents, 0), a);
    EXPECT_EQ(GObjListAt(seg->parents, 1), b);
    EXPECT_EQ(GObjListAt(a->children, 0), seg);
    EXPECT_GE(s->structureCounter, structure + 2);       // parents linked, object inserted
    GObj* loose = Make(2, {a, b}, 0, 0, 0, nullptr, 0);  // not inserted: reuse finds seg
    EXPECT_EQ(loose, seg);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjCreate, ReuseFreesTheGivenListsLabelAndData) {
    ScopedSketch s;
    ClassTableGuard table;
    static std::vector<std::pair<GObj*, void*>> initCalls;
    initCalls.clear();
    // A call with an object hands it its data; a call with a null object releases data that no
    // object took. Returning 1 accepts the data.
    table[2].initData = [](GObj* obj, void* data) {
        initCalls.push_back({obj, data});
        return 1;
    };
    ServiceLog().Clear();
    TextServicesGuard text(RecordingTextServices());
    GObj* a = Point();
    GObj* b = Point();
    GObjTemplate templ = {};
    templ.constraint = 2;
    uint16_t status;
    int data = 0;
    GObj* seg = GObjCreateWithParents(&templ, &data, Parents({a, b}), 0, nullptr, 1, 0, &status, 1);
    ASSERT_NE(seg, nullptr);
    ASSERT_EQ(initCalls.size(), 1u);
    EXPECT_EQ(initCalls[0].first, seg);
    // Both baselines are taken before the second request's lists are built. The request must
    // therefore free the parents and values it was given, or the arena would count more words than
    // here.
    const uint32_t words = ArenaUsedWords();
    const SketchSnapshot before = TakeSketchSnapshot();
    ArenaList parents = Parents({b, a});
    ArenaList values = Values({1.5, 2.5});
    LabelText label = {};
    label.length = 7;
    GObj* again = GObjCreateWithParents(&templ, &data, parents, values, &label, 1, 0, &status, 1);
    EXPECT_EQ(again, seg);
    EXPECT_EQ(status, kStatusReused | kStatusReversed);
    EXPECT_EQ(ArenaUsedWords(), words);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    ASSERT_EQ(initCalls.size(), 2u);
    EXPECT_EQ(initCalls[1].first, nullptr);  // the data released
    EXPECT_EQ(initCalls[1].second, &data);
    auto freed = ServiceLog().Calls("LabelTextFree");
    ASSERT_EQ(freed.size(), 1u);
    // The logged address is the caller's own label, so a reused request takes over the label as it
    // does the lists, and the caller must not free them again.
    EXPECT_EQ(freed[0].args[0], FakeArg{static_cast<const void*>(&label)});
}

// --- Reuse ---

struct ReuseResult {
    GObj* expected;            // the object that must come back
    uint16_t status;           // its status
    std::vector<int> entries;  // entry types of the new undo record; empty: no record
};

// Runs a request with recordUndo and checks result, status and the undo record.
void CheckReuse(const char* what, const std::function<GObj*(uint16_t*)>& request,
                const ReuseResult& r) {
    // The count is taken before the request, so records made while setting up do not matter. The
    // status starts as 0xFFFF, a value the callers do not expect, so one that is left unwritten is
    // noticed.
    const size_t records = UndoHistory().size();
    uint16_t status = 0xFFFF;
    GObj* got = request(&status);
    EXPECT_EQ(got, r.expected) << what;
    EXPECT_EQ(status, r.status) << what;
    auto history = UndoHistory();
    if (r.entries.empty()) {
        EXPECT_EQ(history.size(), records) << what;
    } else {
        ASSERT_EQ(history.size(), records + 1) << what;
        UndoRecordView v = ReadUndoRecord(history.back());
        std::vector<int> types;
        for (const auto& e : v.entries) types.push_back(e.type);
        EXPECT_EQ(types, r.entries) << what;
        // The kind is 1 even when the object was merely shown again; GObjBuildBatch gives 8 for a
        // batch that creates nothing and shows an object.
        EXPECT_EQ(v.actionKind, 1) << what;
        EXPECT_EQ(v.nameIndex, got->genus * 2 - 2) << what;
        ASSERT_FALSE(v.entries.empty());
        EXPECT_EQ(v.entries[0].objects, std::vector<GObj*>{got}) << what;
    }
    EXPECT_EQ(SketchCheckInvariants(), "") << what;
}

TEST(GObjReuse, EqualObjectsAndIdentityShortcuts) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* c = Point();
    GObj* centre = Point();
    GObj* ab = Make(2, {a, b});
    GObj* ac = Make(2, {a, c});
    GObj* line = Make(71, {b, c});
    // a is turned by 120 degrees twice here; a third turn in the table makes 360 and must lead
    // back to a.
    GObj* r1 = Make(33, {a, centre}, 0, Rotation(120));
    GObj* r2 = Make(33, {r1, centre}, 0, Rotation(120));
    // The angles of this chain also add up to 360, yet the last centre differs, so it must be a
    // new object.
    GObj* other = Make(33, {r2, a}, 0, Rotation(120));  // about another centre
    GObj* mirrored = Make(41, {a, line});
    GObj* onLine = Make(15, {line});
    // onLine lies on line by its own rule and also defines throughIt, so the parents alone tell
    // that the two lines meet in it.
    GObj* throughIt = Make(71, {onLine, a});
    ASSERT_NE(r2, a);
    ASSERT_NE(other, a);

    struct Case {
        const char* what;
        std::function<GObj*(uint16_t*)> request;
        ReuseResult result;
    };
    const Case cases[] = {
        {"AB again",
         [&](uint16_t* st) {
             return Make(2, {a, b}, 0, 0, 1, st);
         },
         {ab, 1, {}}},
        {"BA over AB: no record",
         [&](uint16_t* st) {
             return Make(2, {b, a}, 0, 0, 1, st);
         },
         {ab, kStatusReused | kStatusReversed, {}}},
        {"line through the same points, reversed",
         [&](uint16_t* st) {
             return Make(71, {c, b}, 0, 0, 1, st);
         },
         {line, kStatusReused | kStatusReversed, {}}},
        {"360 degree rotation is the point",
         [&](uint16_t* st) {
             // The sine computed for 360 degrees is about -2.4e-16, not 0, so the identity has to
             // be recognised within a tolerance.
             return Make(33, {b, centre}, 0, Rotation(360), 1, st);
         },
         {b, 1, {}}},
        {"three 120 degree rotations give the first point",
         [&](uint16_t* st) {
             return Make(33, {r2, centre}, 0, Rotation(120), 1, st);
         },
         {a, 1, {}}},
        {"reflection of a reflection",
         [&](uint16_t* st) {
             return Make(41, {mirrored, line}, 0, 0, 1, st);
         },
         {a, 1, {}}},
        {"translation by A to B of A is B",
         [&](uint16_t* st) {
             return Make(20, {a, a, b}, 0, 0, 1, st);
         },
         {b, 1, {}}},
        {"translation by A to A is the object",
         [&](uint16_t* st) {
             return Make(20, {c, a, a}, 0, 0, 1, st);
         },
         {c, 1, {}}},
        {"point map of its source point",
         [&](uint16_t* st) {
             return Make(114, {c, b, b}, 0, 0, 1, st);
         },
         {c, 1, {}}},
        {"intersection at a shared defining point",
         [&](uint16_t* st) {
             return Make(9, {ab, ac}, 0, 0, 1, st);
         },
         {a, 1, {}}},
        {"intersection at a point lying on both",
         [&](uint16_t* st) {
             return Make(9, {line, throughIt}, 0, 0, 1, st);
         },
         {onLine, 1, {}}},
    };
    // Undo is requested in these rows, but their entry lists are empty: handing back an object
    // that is already shown leaves no record.
    for (const Case& c : cases) CheckReuse(c.what, c.request, c.result);

    // Chains that do not close make new objects.
    uint16_t status;
    GObj* r3 = Make(33, {r1, centre}, 0, Rotation(90), 0, &status);
    EXPECT_NE(r3, a);
    EXPECT_EQ(status, 0);
    // 120 + 240 = 360, but other was turned about a and this turn is about r2.
    EXPECT_EQ(Make(33, {other, r2}, 0, Rotation(240), 0, &status)->constraint, 33);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Make(20, {a, b, c}, 0, 0, 0, &status)->constraint, 20);
    EXPECT_EQ(status, 0);
}

TEST(GObjReuse, AuxiliaryMeasurementsReuseOnlyHiddenAuxiliaries) {
    ScopedSketch s;
    GObj* seg = Make(2, {Point(), Point()});
    GObj* shown = Make(43, {seg});
    uint16_t status;
    // Asking with hidden 2 does not find the shown measurement. Asking with hidden 3 below finds
    // this one, and it keeps its own value 2.
    GObj* aux = Make(43, {seg}, 2, 0, 0, &status);
    EXPECT_NE(aux, shown);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Make(43, {seg}, 3, 0, 0, &status), aux);
    EXPECT_EQ(status, kStatusReused);
    EXPECT_EQ(aux->hidden, 2);
    GObj* another = Make(43, {seg}, 0, 0, 0, &status);  // a shown request never reuses
    EXPECT_NE(another, shown);
    EXPECT_NE(another, aux);
    EXPECT_EQ(status, 0);
}

TEST(GObjReuse, RuleSpecificMatches) {
    ScopedSketch s;
    GObj* f = Point();
    GObj* g = Point();
    uint16_t status;
    GObj* derivative = Make(90, {f});
    // g is an extra parent that the first request did not have; the match looks at f alone.
    EXPECT_EQ(Make(90, {f, g}, 0, 0, 0, &status), derivative);  // one derivative per function
    EXPECT_EQ(status, kStatusReused);
    // Here the parent is not enough: the values must agree too. {1, 3} differs from {1, 2} in one
    // number and gives a new object.
    GObj* plotted = Make(77, {g}, 0, Values({1.0, 2.0}));
    EXPECT_EQ(Make(77, {g}, 0, Values({1.0, 2.0}), 0, &status), plotted);
    EXPECT_NE(Make(77, {g}, 0, Values({1.0, 3.0}), 0, &status), plotted);
    GObj* moved = Make(21, {f}, 0, Values({5.0, 6.0}));
    EXPECT_EQ(Make(21, {f}, 0, Values({5.0, 6.0}), 0, &status), moved);
    EXPECT_NE(Make(21, {f}, 0, Values({5.0, 7.0}), 0, &status), moved);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(GObjReuse, HiddenObjectShownAgainWithARecord) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    GObj* ab = Make(2, {a, b}, 1);
    EXPECT_EQ(s->hiddenCount, 1);
    // Select P, then Q: the record lists the selection earliest first.
    GObj* p = Point();
    GObj* q = Point();
    SelAddObject(p);
    SelAddObject(q);
    // Entry 8 holds the object shown again and entry 28 the selection before the request.
    CheckReuse("shown again",
               [&](uint16_t* st) {
                   return Make(2, {b, a}, 0, 0, 1, st);
               },
               {ab, kStatusReused | kStatusReversed | kStatusShownAgain, {8, 28}});
    EXPECT_EQ(ab->hidden, 0);
    EXPECT_EQ(s->hiddenCount, 0);
    UndoRecordView v = ReadUndoRecord(UndoHistory().back());
    EXPECT_EQ(v.entries[1].objects, (std::vector<GObj*>{p, q}));
    // A hidden request does not show it.
    ab->hidden = 1;
    s->hiddenCount = 1;
    CheckReuse("hidden request",
               [&](uint16_t* st) {
                   return Make(2, {a, b}, 1, 0, 1, st);
               },
               {ab, kStatusReused, {}});
    EXPECT_EQ(ab->hidden, 1);
    SelClearSelection();
    CheckReuse("no selection",
               [&](uint16_t* st) {
                   return Make(2, {a, b}, 0, 0, 1, st);
               },
               {ab, kStatusReused | kStatusShownAgain, {8}});
}

TEST(GObjReuse, NewObjectRecordsItsCreation) {
    ScopedSketch s;
    GObj* a = Point();
    GObj* b = Point();
    // a is selected so that the record gets a second entry, 28, beside the creation entry 1.
    SelAddObject(a);
    const size_t before = UndoHistory().size();
    uint16_t status;
    GObj* ab = Make(2, {a, b}, 0, 0, 1, &status);
    ASSERT_EQ(UndoHistory().size(), before + 1);
    UndoRecordView v = ReadUndoRecord(UndoHistory().back());
    EXPECT_TRUE(v.headerOk);
    EXPECT_TRUE(v.ended);
    EXPECT_FALSE(v.hasName);
    ASSERT_EQ(v.entries.size(), 2u);
    EXPECT_EQ(v.entries[0].type, 1);
    EXPECT_EQ(v.entries[0].objects, std::vector<GObj*>{ab});
    EXPECT_EQ(v.entries[1].type, 28);
    EXPECT_EQ(v.entries[1].objects, std::vector<GObj*>{a});
    EXPECT_EQ(v.nameIndex, 14 * 2 - 2);
    EXPECT_EQ(v.previous, before ? UndoHistory()[before - 1] : nullptr);
}

}  // namespace
