// The Label Multiple Objects command without the window: the dialog's validator, the example
// markup, the dialog's load and save on a control fake, and the apply step and the command through
// the recording shell's scripted UiRunDialog on a sketch of points and values.
#include "dialogs/labelmulti.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/measure.h"
#include "dialogs/propmodel.h"
#include "geometry/objclass.h"
#include "kernel/codepage.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

using geomtest::FreePoint;

LabelMultipleRecord Record(const std::u16string& first) {
    LabelMultipleRecord r{};
    r.okFlags = 3;
    first.copy(r.first, kLabelPatternCapacity - 1);
    return r;
}

// The plain text of a tree, UTF-8; frees the tree.
std::string Plain(MfsNode* tree) {
    if (!tree) return "<null>";
    MfsWriteContext ctx{};
    ctx.flags = kMfsWritePlain;
    ctx.encoding = kEncodingUtf8;
    const size_t n = MfsWriteTemplate(tree, nullptr, 0, &ctx);
    std::string bytes(n, '\0');
    MfsWriteTemplate(tree, bytes.data(), n, &ctx);
    MfsTreeFree(tree);
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

std::u16string LabelOf(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelGetText(obj, 0, &length);
    return std::u16string(text, size_t(length));
}

// A sketch with the recording shell, whose UiRunDialog runs the script and answers as told.
struct Fixture {
    calctest::CalcSketch sketch{0, 0};
    ShellServicesGuard shell{RecordingShellServices()};
    Fixture() {
        ServiceLog().Clear();
        UiRunDialogScript().clear();
    }
    ~Fixture() { UiRunDialogScript().clear(); }
    // Selects objects in the order given.
    void Select(std::initializer_list<GObj*> objects) {
        SelClearSelection();
        for (GObj* o : objects) SelAddObject(o);
    }
    // Runs the command with the dialog's record edited by edit, answering ok.
    LabelMultipleRecord Apply(int ok, std::function<void(LabelMultipleRecord*)> edit = {}) {
        LabelMultipleRecord seen{};
        UiRunDialogScript().push_back([&seen, edit](void* data) {
            auto* r = static_cast<LabelMultipleRecord*>(data);
            seen = *r;
            if (edit) edit(r);
        });
        ServiceLog().Script("UiRunDialog", int64_t{ok});
        LabelMultipleApply();
        UiRunDialogScript().clear();
        return seen;
    }
};

}  // namespace

TEST(LabelMultiple, TheValidatorReloadsOnlyWhenTheExpandedTextChanged) {
    LabelMultipleRecord r = Record(u"A");
    std::u16string(u"A").copy(r.seen, kLabelMultipleTypedMax);
    EXPECT_EQ(LabelMultipleValidate(&r), 0);
    EXPECT_EQ(r.okFlags, 3);

    std::u16string(u"  ").copy(r.first, kLabelPatternCapacity - 1);
    r.first[2] = 0;
    EXPECT_EQ(LabelMultipleValidate(&r), 1);
    EXPECT_EQ(r.okFlags, 2);  // all spaces: OK not allowed
    EXPECT_EQ(LabelMultipleValidate(&r), 0);

    std::u16string(u"B").copy(r.first, kLabelPatternCapacity - 1);
    r.first[1] = 0;
    EXPECT_EQ(LabelMultipleValidate(&r), 1);
    EXPECT_EQ(r.okFlags, 3);
    EXPECT_EQ(std::u16string(r.seen), u"B");

    // An empty text is blank as well.
    r.first[0] = 0;
    EXPECT_EQ(LabelMultipleValidate(&r), 1);
    EXPECT_EQ(r.okFlags, 2);
}

TEST(LabelMultiple, TheValidatorLooksAtSeventyFiveUnitsOnly) {
    LabelMultipleRecord r = Record(std::u16string(75, u'x') + u"yz");
    EXPECT_EQ(LabelMultipleValidate(&r), 1);
    EXPECT_EQ(std::u16string(r.seen), std::u16string(75, u'x'));
    // What lies past 75 units changes nothing.
    r.first[76] = u'q';
    EXPECT_EQ(LabelMultipleValidate(&r), 0);
    // A pair straddling the cut is left out whole.
    LabelMultipleRecord pair = Record(std::u16string(74, u'x') + u"\U0001D465");
    EXPECT_EQ(LabelMultipleValidate(&pair), 1);
    EXPECT_EQ(std::u16string(pair.seen), std::u16string(74, u'x'));
}

TEST(LabelMultiple, TheExampleShowsFiveLabelsAndAnEllipsis) {
    calctest::CalcSketch sketch;
    struct Case {
        std::u16string first;
        std::string plain;
    };
    const Case cases[] = {
        {u"A", "Primjer: A, B, C, D, E…"},
        {u"Y", "Primjer: Y, Z, Z1, Z2, Z3…"},
        {u"A9", "Primjer: A9, A10, A11, A12, A13…"},
        {u"P'", "Primjer: P'1, P'2, P'3, P'4, P'5…"},
        {u"", ""},
        {u"   ", ""},
    };
    for (const Case& c : cases) {
        const std::u16string first = c.first;
        EXPECT_EQ(Plain(LabelMultipleExample(first.c_str())), c.plain);
    }
    // A subscript shows as one: the plain text keeps its bracketed digits counting.
    const std::string sub = Plain(LabelMultipleExample(u"P[1]"));
    EXPECT_NE(sub.find("P"), std::string::npos);
    EXPECT_NE(sub.find("5"), std::string::npos) << sub;
    // An 80-unit label is cut at 75 before counting: the last character that counts is the 75th.
    const std::u16string long80 = std::u16string(74, u'a') + u"B" + u"CDEFG";
    const std::string example = Plain(LabelMultipleExample(long80.c_str()));
    EXPECT_NE(example.find(std::string(74, 'a') + "B, " + std::string(74, 'a') + "C"),
              std::string::npos)
        << example;
    EXPECT_EQ(example.find("CDEFG"), std::string::npos);
}

TEST(LabelMultiple, LoadAndSaveFollowTheRecordsFlags) {
    calctest::CalcSketch sketch;
    FakeControls f;
    f.Add(kLabelMultipleEdit, DlgClass::kEdit);
    f.Add(kLabelMultipleExampleId, DlgClass::kFormulaButton);
    f.Add(kLabelMultipleCheck, DlgClass::kCheck);
    f.Add(1, DlgClass::kPushButton);
    LabelMultipleRecord r = Record(u"A");
    r.checkFlags = 2;  // shown, disabled
    r.showAll = 1;
    LabelMultipleLoad(&f, &r);
    EXPECT_EQ(f.At(kLabelMultipleEdit).text, u"A");
    EXPECT_TRUE(f.At(kLabelMultipleCheck).shown);
    EXPECT_FALSE(f.At(kLabelMultipleCheck).enabled);
    EXPECT_EQ(f.At(kLabelMultipleCheck).check, 1);
    EXPECT_EQ(Plain(MfsCopyTree(f.At(kLabelMultipleExampleId).formula)), "Primjer: A, B, C, D, E…");
    EXPECT_TRUE(f.At(1).enabled);

    // A disabled box keeps the show-all flag; the typed text goes to the record.
    f.At(kLabelMultipleCheck).check = 0;
    f.At(kLabelMultipleEdit).text = u"Q7";
    LabelMultipleSave(&f, &r);
    EXPECT_EQ(std::u16string(r.first), u"Q7");
    EXPECT_EQ(r.showAll, 1);
    r.checkFlags = 3;
    LabelMultipleSave(&f, &r);
    EXPECT_EQ(r.showAll, 0);

    // Unchanged text is not set again (the caret stays); a blank label disables OK; bit 1 clear
    // hides the box.
    r.okFlags = 2;
    r.checkFlags = 1;
    const int sets = f.Count("SetText");
    LabelMultipleLoad(&f, &r);
    EXPECT_EQ(f.Count("SetText"), sets);
    EXPECT_FALSE(f.At(1).enabled);
    EXPECT_FALSE(f.At(kLabelMultipleCheck).shown);
}

TEST(LabelMultiple, ApplyLabelsTheSelectionInOrderAndCountsOn) {
    Fixture fx;
    GObj* p[12];
    for (int i = 0; i < 12; ++i) p[i] = FreePoint(10 * i, 5);
    fx.Select({p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11]});
    fx.Apply(1, [](LabelMultipleRecord* r) {
        std::u16string(u"A9").copy(r->first, kLabelPatternCapacity - 1);
        r->first[2] = 0;
    });
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(
            LabelOf(p[i]), u"A" +
                               [&] {
                                   std::u16string n;
                                   for (char ch : std::to_string(9 + i)) n += char16_t(ch);
                                   return n;
                               }())
            << i;
        EXPECT_EQ(p[i]->label.level, kLabelTyped);
        EXPECT_TRUE(LabelIsShown(p[i]));  // show-all showed the hidden labels
    }
    // The dialog ran as kind 19 with help 59.
    const auto calls = ServiceLog().Calls("UiRunDialog");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(calls[0].args[2]), kLabelMultipleKind);
    EXPECT_EQ(std::get<int64_t>(calls[0].args[4]), kLabelMultipleHelp);
}

TEST(LabelMultiple, TheFirstLabelIsTheObjectsOwnElseItsAutomaticName) {
    Fixture fx;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    GObj* c = FreePoint(20, 0);
    fx.Select({a, b, c});
    // No label chosen yet: the automatic name, with the alphabets left as they were.
    LabelMultipleRecord seen = fx.Apply(1);
    EXPECT_EQ(std::u16string(seen.first), u"A");
    EXPECT_EQ(seen.okFlags, 3);
    EXPECT_EQ(seen.checkFlags, 3);  // shown, and enabled: the points' labels are hidden
    EXPECT_EQ(seen.showAll, 1);
    EXPECT_EQ(LabelOf(a), u"A");
    EXPECT_EQ(LabelOf(b), u"B");
    EXPECT_EQ(LabelOf(c), u"C");
    // A, B, C are what the alphabet would have given: it continues after them.
    char16_t next[48] = {};
    LabelAutoName(next, kClassPoint);
    EXPECT_EQ(std::u16string(next), u"D");

    // Now every label shows: the box is disabled; a's own label is the first one.
    LabelSetTextUser(a, u"K", 0);
    seen = fx.Apply(0);
    EXPECT_EQ(std::u16string(seen.first), u"K");
    EXPECT_EQ(seen.checkFlags, 2);
    EXPECT_EQ(LabelOf(b), u"B");  // Cancel changes nothing
}

TEST(LabelMultiple, AGivenLabelOtherThanTheAutomaticOneRestoresTheAlphabet) {
    Fixture fx;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    fx.Select({a, b});
    fx.Apply(1, [](LabelMultipleRecord* r) {
        std::u16string(u"M").copy(r->first, kLabelPatternCapacity - 1);
        r->first[1] = 0;
    });
    EXPECT_EQ(LabelOf(a), u"M");
    EXPECT_EQ(LabelOf(b), u"N");
    char16_t next[48] = {};
    LabelAutoName(next, kClassPoint);
    EXPECT_EQ(std::u16string(next), u"A");
}

TEST(LabelMultiple, ShowAllNamesMeasurementsAndLeavesLabelsHiddenWithoutIt) {
    Fixture fx;
    // A length that a rename updates: its caption quotes its segment's name, so it is rebuilt
    // from its parents.
    GObj* m = geomtest::Build(
        43, {geomtest::Build(2, {geomtest::FreePoint(0, 0), geomtest::FreePoint(3, 4)})});
    ASSERT_NE(m, nullptr);
    CaptionSetMode(m, 0);
    GObj* p = FreePoint(0, 0);
    fx.Select({m, p});
    LabelMultipleRecord seen = fx.Apply(1, [](LabelMultipleRecord* r) {
        std::u16string(u"s").copy(r->first, kLabelPatternCapacity - 1);
        r->first[1] = 0;
        r->showAll = 0;
    });
    EXPECT_EQ(seen.checkFlags, 3);
    EXPECT_EQ(LabelOf(m), u"s");
    EXPECT_EQ(LabelOf(p), u"t");
    EXPECT_EQ(reinterpret_cast<MeasureObject*>(m)->part.num.captionMode, 0);
    EXPECT_FALSE(LabelIsShown(p));

    fx.Apply(1);
    EXPECT_EQ(reinterpret_cast<MeasureObject*>(m)->part.num.captionMode, 3);
    EXPECT_TRUE(LabelIsShown(p));
}

TEST(LabelMultiple, NothingSelectedDoesNothing) {
    Fixture fx;
    FreePoint(0, 0);
    SelClearSelection();
    LabelMultipleApply();
    EXPECT_TRUE(ServiceLog().Calls("UiRunDialog").empty());
}

TEST(LabelMultiple, TheCommandsThreeBranches) {
    Fixture fx;
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(10, 0);
    char16_t name[48] = {};
    LabelAutoName(name, kClassPoint);
    LabelAutoName(name, kClassPoint);
    // Nothing selected: the reset question; No keeps the sequence, Yes restarts it.
    SelClearSelection();
    ServiceLog().Script("UiMessageBox", int64_t{0});
    CmdLabelObjects(0);
    ASSERT_EQ(ServiceLog().Calls("UiMessageBox").size(), 1u);
    LabelAutoName(name, kClassPoint);
    EXPECT_EQ(std::u16string(name), u"C");
    ServiceLog().Script("UiMessageBox", int64_t{1});
    CmdLabelObjects(0);
    LabelAutoName(name, kClassPoint);
    EXPECT_EQ(std::u16string(name), u"A");

    // Several: the multiple-label dialog.
    fx.Select({a, b});
    ServiceLog().Clear();
    CmdLabelObjects(0);
    const auto runs = ServiceLog().Calls("UiRunDialog");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(runs[0].args[2]), kLabelMultipleKind);

    // One: its hidden label shows and its properties open; the sheet cancelled hides it again,
    // confirmed keeps it shown.
    fx.Select({a});
    ServiceLog().Clear();
    EXPECT_FALSE(LabelIsShown(a));
    CmdLabelObjects(0);
    EXPECT_FALSE(LabelIsShown(a));
    const auto sheet = ServiceLog().Calls("UiRunDialog");
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(sheet[0].args[2]), 4);  // the property sheet
    fx.Select({a});
    ServiceLog().Script("UiRunDialog", int64_t{1});
    CmdLabelObjects(0);
    EXPECT_TRUE(LabelIsShown(a));
}
