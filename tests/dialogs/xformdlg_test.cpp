// The transformation dialogs' rules on a recording control fake: the translation's visibility
// table, loads and saves of the dialog record with their messages, units and suppress ids; and the
// descriptions of the marked items built from the marked-object slots of a real sketch.
#include "dialogs/xformdlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/measure.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/scene_objects.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// The plain text of a tree, freed; "null" for none.
std::string Plain(MfsNode* tree) {
    std::string s = calctest::CaptionPlainText(tree);
    if (tree) MfsTreeFree(tree);
    return s;
}

std::string U8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The controls of the three templates, by class.
void AddTranslate(FakeControls* f) {
    for (int id : {1016, 1017, 1018, 1041, 1042, 1043, 1044, 1048, 1049})
        f->Add(id, DlgClass::kRadio);
    for (int id : {1019, 1030, 1032}) f->Add(id, DlgClass::kSmartEdit);
    for (int id : {1045, 1046, 1047}) f->Add(id, DlgClass::kStatic);
    for (int id : {1050, 1051, 1053, 1054, 1055, 1056}) f->Add(id, DlgClass::kOther);
    for (int id : {1023, 1031, 1033, 1029, 1028}) f->Add(id, DlgClass::kFormulaButton);
}
void AddRotate(FakeControls* f) {
    for (int id : {1030, 1031}) f->Add(id, DlgClass::kRadio);
    f->Add(1032, DlgClass::kSmartEdit);
    f->Add(1033, DlgClass::kStatic);
    for (int id : {1034, 1035}) f->Add(id, DlgClass::kFormulaButton);
}
void AddDilate(FakeControls* f) {
    for (int id : {1036, 1037}) f->Add(id, DlgClass::kRadio);
    for (int id : {1038, 1042}) f->Add(id, DlgClass::kSmartEdit);
    f->Add(1283, DlgClass::kOther);
    for (int id : {1039, 1035}) f->Add(id, DlgClass::kFormulaButton);
}

XformDialogRecord Record(int type) {
    XformDialogRecord r = {};
    r.type = type;
    r.angle = r.rotation = 90;
    r.length = r.y = 100;
    r.numerator = 1;
    r.denominator = 2;
    r.markedPoints = 1;
    r.valid = 1;
    return r;
}

std::vector<std::string>& Messages() {
    static std::vector<std::string> texts;
    return texts;
}

int keepMessage(uint32_t, const char16_t* text, void*, int, const char16_t*) {
    Messages().push_back(U8(text ? std::u16string(text) : std::u16string()));
    return 1;
}

// A sketch in degrees and pixels with the recording shell, message boxes kept.
struct Fixture {
    calctest::CalcSketch sketch{1, 0};
    ShellServicesGuard shell{RecordingShellServices()};
    Fixture() {
        shell.record().UiMessageBox = keepMessage;
        Messages().clear();
        ServiceLog().Clear();
        italic = SketchCurrentSettings()->italicMathLabels;
        SketchCurrentSettings()->italicMathLabels = 0;
    }
    ~Fixture() { SketchCurrentSettings()->italicMathLabels = italic; }
    int italic = 0;
};

// A measurement (the distance of a point from a line) standing for a value of the genus (43
// distance, 44 angle, 46 other), with a caption naming it.
GObj* Value(int genus, double value) {
    GObj* line = SceneMake(kRowLine, {ScenePoint(0, 100), ScenePoint(100, 100)});
    GObj* m = SceneMake(44, {ScenePoint(0, 0), line});
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    m->genus = genus;
    auto* measure = reinterpret_cast<MeasureObject*>(m);
    measure->part.num.value = value;
    measure->part.num.valueDefined = 1;
    MfsNode* name = CaptionBuildName(m, nullptr);
    EXPECT_NE(name, nullptr);
    if (name) MfsTreeFree(name);
    return m;
}

GObj* Named(const char16_t* name, double x = 0, double y = 0) {
    GObj* p = ScenePoint(x, y);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(LabelSetTextUser(p, name, 0), 0);
    return p;
}

}  // namespace

// --- The visibility table ---

TEST(XformDialogTable, VisibilityFollowsFormAndChoices) {
    // What each control of the translation is, per form, from the choices: a group of the form is
    // shown with its typed radio; the marked radio shows but is enabled only when chosen; an edit
    // and its unit show for the typed choice, the formula for the marked one.
    struct Group {
        int form;  // 0 polar, 1 rect: the form the group belongs to (2 both)
        uint8_t typedBit, markedBit;
        int typedRadio, markedRadio, edit, unit, formula;
        int box;
    };
    const Group groups[] = {
        {2, kXformTypedDist, kXformMarkedDist, 1041, 1042, 1019, 1045, 1023, 0},
        {1, kXformTypedVert, kXformMarkedVert, 1043, 1044, 1030, 1046, 1031, 1050},
        {0, kXformTypedAngle, kXformMarkedAngle, 1048, 1049, 1032, 1047, 1033, 1051},
    };
    for (int form = 0; form < 3; ++form) {
        for (int combo = 0; combo < 8; ++combo) {
            const bool distMarked = combo & 1, vertMarked = combo & 2, angleMarked = combo & 4;
            const uint8_t conditions =
                uint8_t((distMarked ? kXformMarkedDist : kXformTypedDist) |
                        (vertMarked ? kXformMarkedVert : kXformTypedVert) |
                        (angleMarked ? kXformMarkedAngle : kXformTypedAngle));
            FakeControls f;
            AddTranslate(&f);
            XformApplyVisibility(&f, form, conditions);
            SCOPED_TRACE("form " + std::to_string(form) + " conditions " +
                         std::to_string(conditions));
            for (const Group& g : groups) {
                const bool formMatches = form != 2 && (g.form == 2 || g.form == form);
                const bool marked = conditions & g.markedBit;
                EXPECT_EQ(f.At(g.typedRadio).shown, formMatches);
                EXPECT_EQ(f.At(g.typedRadio).enabled, formMatches);
                EXPECT_EQ(f.At(g.markedRadio).shown, formMatches);
                EXPECT_EQ(f.At(g.markedRadio).enabled, formMatches && marked);
                for (int id : {g.edit, g.unit}) {
                    EXPECT_EQ(f.At(id).shown, formMatches && !marked) << id;
                    EXPECT_EQ(f.At(id).enabled, formMatches && !marked) << id;
                }
                EXPECT_EQ(f.At(g.formula).shown, formMatches && marked);
                if (g.box) {
                    EXPECT_EQ(f.At(g.box).shown, formMatches) << g.box;
                }
            }
            EXPECT_EQ(f.At(1056).shown, form == 0);
            EXPECT_EQ(f.At(1055).shown, form == 1);
            for (int id : {1053, 1054, 1029, 1028}) {
                EXPECT_EQ(f.At(id).shown, form == 2) << id;
                EXPECT_EQ(f.At(id).enabled, form == 2) << id;
            }
        }
    }
}

TEST(XformDialogTable, MarkedFormNeedsTwoMarkedPoints) {
    Fixture fx;
    for (int points : {1, 2}) {
        FakeControls f;
        AddTranslate(&f);
        XformDialogRecord r = Record(0);
        r.markedPoints = points;
        XformTranslateLoad(&f, &r, {0, 1});
        EXPECT_EQ(f.At(1018).enabled, points == 2) << points;
        EXPECT_EQ(f.At(1016).check, 1);
    }
}

TEST(XformDialogTable, PolarToRectangularKeepsTheLengthAsTheHorizontalValue) {
    Fixture fx;
    FakeControls f;
    AddTranslate(&f);
    XformDialogRecord r = Record(0);
    r.length = 7;
    XformTranslateLoad(&f, &r, {0, 1});
    EXPECT_TRUE(f.At(1056).shown);
    EXPECT_DOUBLE_EQ(f.At(1019).smartValue, 7);
    f.At(1019).smartValue = 7;
    f.At(1016).check = 0;
    f.At(1017).check = 1;
    DlgExchange ctx{true, 0};
    ASSERT_TRUE(XformTranslateSave(&f, &r, &ctx, true));
    EXPECT_EQ(r.translateKind, 1);
    f.At(1019).smartValue = 0;
    XformTranslateLoad(&f, &r, {0, 1});
    EXPECT_DOUBLE_EQ(f.At(1019).smartValue, 7);
    EXPECT_TRUE(f.At(1055).shown);
    EXPECT_FALSE(f.At(1056).shown);
    EXPECT_TRUE(f.At(1019).shown);
}

TEST(XformDialogTable, SavesWriteChoicesValuesAndTheValidFlag) {
    Fixture fx;
    GObj* centre = Named(u"A");
    {
        // A marked distance hides the edit: its unreadable text is not read.
        FakeControls f;
        AddTranslate(&f);
        XformDialogRecord r = Record(0);
        r.lengthMarked = 1;
        XformTranslateLoad(&f, &r, {0, 1});
        EXPECT_FALSE(f.At(1019).shown);
        f.At(1019).smartValid = false;
        f.At(1032).smartValue = 45;
        r.valid = 0;
        DlgExchange ctx{true, 0};
        EXPECT_TRUE(XformTranslateSave(&f, &r, &ctx, true));
        EXPECT_EQ(r.valid, 1);
        EXPECT_EQ(r.lengthMarked, 1);
        EXPECT_DOUBLE_EQ(r.angle, 45);
        EXPECT_EQ(f.Count("SmartGetValue 1019"), 0);
    }
    {
        // A visible typed value that is not a number fails the save, the edit reporting it.
        FakeControls f;
        AddTranslate(&f);
        XformDialogRecord r = Record(0);
        XformTranslateLoad(&f, &r, {0, 1});
        f.At(1019).smartValid = false;
        DlgExchange ctx{true, 0};
        EXPECT_FALSE(XformTranslateSave(&f, &r, &ctx, true));
        EXPECT_EQ(r.valid, 0);
        EXPECT_EQ(ctx.failedId, 1019);
        // A choice's save clears the flag only: nothing reported, no failed field.
        DlgExchange quiet{true, 0};
        r.valid = 1;
        EXPECT_FALSE(XformTranslateSave(&f, &r, &quiet, false));
        EXPECT_EQ(r.valid, 0);
        EXPECT_EQ(quiet.failedId, 0);
    }
    {
        // Rotation without a centre: message 36890, the save fails and changes no choice.
        FakeControls f;
        AddRotate(&f);
        XformDialogRecord r = Record(1);
        XformRotateLoad(&f, &r, {0, 1});
        f.At(1031).check = 1;
        f.At(1030).check = 0;
        DlgExchange ctx{true, 0};
        EXPECT_FALSE(XformRotateSave(&f, &r, &ctx, true));
        EXPECT_EQ(r.rotationMarked, 0);
        EXPECT_EQ(r.valid, 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{
                                  "Trebate odabrati središte prije nego kliknete na tipku OK."});
        // Without reporting (a choice or a pick) no message.
        DlgExchange quiet{true, 0};
        EXPECT_FALSE(XformRotateSave(&f, &r, &quiet, false));
        EXPECT_EQ(Messages().size(), 1u);
    }
    ASSERT_EQ(MarkSetSlot(kMarkSlotCentre, centre, nullptr, 0), 1);
    {
        FakeControls f;
        AddRotate(&f);
        XformDialogRecord r = Record(1);
        XformRotateLoad(&f, &r, {0, 1});
        f.At(1032).smartValue = 30;
        DlgExchange ctx{true, 0};
        EXPECT_TRUE(XformRotateSave(&f, &r, &ctx, true));
        EXPECT_DOUBLE_EQ(r.rotation, 30);
        EXPECT_EQ(r.valid, 1);
    }
    {
        // Dilation 3/4.
        FakeControls f;
        AddDilate(&f);
        XformDialogRecord r = Record(2);
        XformDilateLoad(&f, &r);
        EXPECT_TRUE(f.At(1038).shown);
        EXPECT_TRUE(f.At(1283).shown);
        EXPECT_FALSE(f.At(1039).shown);
        EXPECT_FALSE(f.At(1037).enabled);  // no marked ratio
        f.At(1038).smartValue = 3;
        f.At(1042).smartValue = 4;
        r.valid = 0;
        DlgExchange ctx{true, 0};
        EXPECT_TRUE(XformDilateSave(&f, &r, &ctx, true));
        EXPECT_DOUBLE_EQ(r.numerator, 3);
        EXPECT_DOUBLE_EQ(r.denominator, 4);
        EXPECT_EQ(r.ratioMarked, 0);
        EXPECT_EQ(r.valid, 1);
        // An unreadable denominator fails with its edit focused by the exchange.
        f.At(1042).smartValid = false;
        DlgExchange bad{true, 0};
        EXPECT_FALSE(XformDilateSave(&f, &r, &bad, true));
        EXPECT_EQ(bad.failedId, 1042);
        EXPECT_EQ(r.valid, 0);
    }
}

TEST(XformDialogTable, UnitsComeFromTheSketchUnits) {
    Fixture fx;
    struct Case {
        int distance, angle;
        const char* distanceText;
        const char* angleSuffix;
        const char* angleName;
    };
    const Case cases[] = {
        {0, 0, " pikseli", " radijani", "radijani"},
        {1, 1, " cm", "°", "stupnjevi"},
        {2, 2, " in.", "°", "usmjereni stupnjevi"},
    };
    for (const Case& c : cases) {
        FakeControls t;
        AddTranslate(&t);
        XformDialogRecord r = Record(0);
        XformTranslateLoad(&t, &r, {c.distance, c.angle});
        EXPECT_EQ(U8(t.At(1045).text), c.distanceText);
        EXPECT_EQ(U8(t.At(1046).text), c.distanceText);
        EXPECT_EQ(U8(t.At(1047).text), c.angleSuffix);
        FakeControls rot;
        AddRotate(&rot);
        XformRotateLoad(&rot, &r, {c.distance, c.angle});
        EXPECT_EQ(U8(rot.At(1033).text), c.angleName);
    }
    // The sketch's own units.
    fx.sketch.SetUnits(2, 1);
    const XformUnits u = XformSketchUnits();
    EXPECT_EQ(u.distance, 1);
    EXPECT_EQ(u.angle, 2);
}

TEST(XformDialogTable, ChoiceClicksDoNotLeaveAField) {
    auto ids = [](const int32_t* p) {
        std::vector<int> out;
        while (*p) out.push_back(*p++);
        return out;
    };
    EXPECT_EQ(ids(XformTranslateSuppressIds), (std::vector<int>{1016, 1017, 1018, 1042, 1044}));
    EXPECT_EQ(ids(XformRotateSuppressIds), (std::vector<int>{1031}));
    EXPECT_EQ(ids(XformDilateSuppressIds), (std::vector<int>{1037}));
}

// --- Descriptions ---

TEST(XformDescribe, CentreAndVectorEnds) {
    Fixture fx;
    EXPECT_EQ(XformDescribeCentre(), nullptr);
    GObj* a = Named(u"A");
    ASSERT_EQ(MarkSetSlot(kMarkSlotCentre, a, nullptr, 0), 1);
    EXPECT_EQ(Plain(XformDescribeCentre()), "Oko središta A");
    // The vector: its end point is slot 3, its start slot 4; tail shows the start.
    GObj* p = Named(u"P");
    GObj* q = Named(u"Q", 10, 0);
    ASSERT_EQ(MarkSetSlot(3, q, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(4, p, nullptr, 0), 1);
    FakeControls f;
    AddTranslate(&f);
    XformDialogRecord r = Record(0);
    r.translateKind = 2;
    r.markedPoints = 2;
    XformTranslateLoad(&f, &r, {0, 1});
    EXPECT_EQ(Plain(MfsCopyTree(f.At(1029).formula)), "P");
    EXPECT_EQ(Plain(MfsCopyTree(f.At(1028).formula)), "Q");
    EXPECT_TRUE(f.At(1029).shown);
    EXPECT_FALSE(f.At(1019).shown);
}

TEST(XformDescribe, MarkedAngleFromValueMarkOrThreePoints) {
    Fixture fx;
    EXPECT_EQ(XformDescribeAngle(), nullptr);
    GObj* a = Named(u"A", 10, 0);
    GObj* b = Named(u"B");
    GObj* c = Named(u"C", 0, 10);
    // The group's last slot (8) resolves it.
    ASSERT_EQ(MarkSetSlot(6, c, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(7, b, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(8, a, nullptr, 0), 1);
    const std::string three = Plain(XformDescribeAngle());
    EXPECT_NE(three.find("ABC"), std::string::npos) << three;
    // A marked angle value wins, shown by its name caption.
    GObj* m = Value(44, 30);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(MarkSetSlot(12, m, nullptr, 0), 1);
    EXPECT_EQ(Plain(XformDescribeAngle()), Plain(CaptionBuildName(m, nullptr)));
    // In the rotation dialog the marked radio is offered.
    FakeControls f;
    AddRotate(&f);
    XformDialogRecord r = Record(1);
    XformRotateLoad(&f, &r, {0, 1});
    EXPECT_TRUE(f.At(1031).enabled);
    EXPECT_NE(f.At(1034).formula, nullptr);
}

TEST(XformDescribe, MarkedRatioFromValueSegmentsOrPoints) {
    Fixture fx;
    EXPECT_EQ(XformDescribeRatio(), nullptr);
    GObj* a = Named(u"A");
    GObj* p = Named(u"P", 5, 0);
    GObj* b = Named(u"B", 10, 0);
    // Three points: the distances AP over AB.
    ASSERT_EQ(MarkSetSlot(19, p, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(20, b, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(21, a, nullptr, 0), 1);
    ASSERT_TRUE(MarkSlotIsValid(18));
    EXPECT_EQ(Plain(XformDescribeRatio()), "(AP/AB)");
    // Two segments: the first over the second.
    GObj* c = Named(u"C", 0, 10);
    GObj* d = Named(u"D", 0, 20);
    GObj* ab = SceneMake(kRowSegment, {a, b});
    GObj* cd = SceneMake(kRowSegment, {c, d});
    ASSERT_EQ(MarkSetSlot(16, cd, nullptr, 0), 1);
    ASSERT_EQ(MarkSetSlot(17, ab, nullptr, 0), 1);
    ASSERT_TRUE(MarkSlotIsValid(15));
    EXPECT_EQ(Plain(XformDescribeRatio()), "(AB/CD)");
    // A ratio value first.
    GObj* ratio = Value(46, 2);
    ASSERT_NE(ratio, nullptr);
    ASSERT_EQ(MarkSetSlot(14, ratio, nullptr, 0), 1);
    EXPECT_EQ(Plain(XformDescribeRatio()), Plain(CaptionBuildName(ratio, nullptr)));
    FakeControls f;
    AddDilate(&f);
    XformDialogRecord r = Record(2);
    XformDilateLoad(&f, &r);
    EXPECT_TRUE(f.At(1037).enabled);
}

TEST(XformDescribe, SlotsArgumentsAndInvalidGroups) {
    Fixture fx;
    // An invalid group describes nothing, also inside a template.
    EXPECT_EQ(XformDescribeSlot(22), nullptr);
    EXPECT_EQ(XformDescribeTemplate(8, 7, 31, 6), nullptr);
    // A value-genus object by its name caption; a point by its name.
    GObj* distance = Value(43, 3);
    ASSERT_NE(distance, nullptr);
    ASSERT_EQ(MarkSetSlot(22, distance, nullptr, 0), 1);
    EXPECT_EQ(Plain(XformDescribeSlot(22)), Plain(CaptionBuildName(distance, nullptr)));
    // "%2" without an object is item 51 of group 17; "%1" the first object's name.
    GObj* a = Named(u"A");
    XformDescribeObjects objects = {};
    objects.base.obj = a;
    objects.objects[0] = a;
    MfsParseContext context{};
    context.argument = XformDescribeArg;
    context.encoding = 8;
    context.callerData = &objects;
    MfsNode* root = nullptr;
    ASSERT_LT(MfsParseTemplateZ(&context, &root, u"<H<%1><T'/'><%2>>"), 2);
    EXPECT_EQ(Plain(root), "A/t");
    // "%3" without an object makes nothing: the read fails.
    root = nullptr;
    EXPECT_GE(MfsParseTemplateZ(&context, &root, u"<H<%3>>"), 2);
    if (root) MfsTreeFree(root);
}
