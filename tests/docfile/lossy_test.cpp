// Saves in the compatible and previous forms, whose texts are narrow (Windows-1252): every writer
// of such text reports a character it cannot hold, in document and clip form, and only then; the
// normal form holds every character.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "docfile/docfile.h"
#include "docfile/docio.h"
#include "docfile/sketchwrite.h"
#include "geometry/constraint.h"
#include "geometry/customxform.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/select.h"
#include "tests/docfile/docfile_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "tools/button.h"
#include "tools/menudirty.h"

namespace {

using doctest::AddPage;
using doctest::Open;
using doctest::Opened;
using doctest::Save;
using doctest::ScopedDoc;

constexpr int kGenusTextObject = 56;  // a text of its own

class LossySave : public StreamTest {
  protected:
    void TearDown() override {
        MenuFlushUpdates();
        StreamTest::TearDown();
    }
};

// The plain text of a caption.
std::u16string PlainOf(GObj* text) {
    MfsNode* tree = reinterpret_cast<TextObject*>(text)->tree;
    MfsWriteContext ctx{nullptr, nullptr, kMfsWritePlain, 9, nullptr};
    std::string out(MfsWriteTemplate(tree, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
    std::u16string wide;
    for (size_t i = 0; i < out.size();) {
        const uint8_t c = uint8_t(out[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        for (int k = 1; k < n; ++k) cp = cp << 6 | (uint8_t(out[i + size_t(k)]) & 0x3F);
        if (cp >= 0x10000) {
            wide.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            wide.push_back(char16_t(cp));
        }
        i += size_t(n);
    }
    return wide;
}

GObj* FirstOfClass(SketchRecord* page, int objClass) {
    for (GObj* o = page->firstObject; o && o != kNoLink; o = o->listNext)
        if (o->objClass == objClass) return o;
    return nullptr;
}

// A text object of its own in the current sketch, holding text.
void NewText(const std::u16string& text) {
    GObj* obj = gobjtest::FreeOfClass(kClassText, kGenusTextObject);
    ASSERT_NE(obj, nullptr);
    auto* t = reinterpret_cast<TextObject*>(obj);
    MfsNode* tree = nullptr;
    ASSERT_EQ(MfsParseTemplateZ(nullptr, &tree, (u"<T'" + text + u"'>").c_str()), 0);
    MfsTreeFree(t->tree);
    t->tree = tree;
}

struct Kind {
    const char* name;
    std::function<void(const std::u16string&)> build;  // in the current sketch
    // The text as read back from the page (empty function: not compared).
    std::function<std::u16string(SketchRecord*)> readBack;
    bool inClip = true;   // the clip form carries it
    bool atType0 = true;  // the previous version's document holds it (else it is left out: 13)
};

TEST_F(LossySave, EveryNarrowWriterReportsACharacterItCannotHold) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    const Kind kinds[] = {
        {"caption", NewText,
         [](SketchRecord* page) {
             GObj* t = FirstOfClass(page, kClassText);
             return t ? PlainOf(t) : u"(none)";
         }},
        {"label",
         [](const std::u16string& text) {
             GObj* p = geomtest::FreePoint(40, 40);
             ASSERT_EQ(LabelSetTextUser(p, text.c_str(), 0), 0);
             p->label.shown = 1;
         },
         {}},
        {"button address",
         [](const std::u16string& text) {
             GObj* b = BtnCreate(kBtnWebLink, nullptr, 0);
             ASSERT_NE(b, nullptr);
             const std::u16string url = u"https://primjer.hr/" + text;
             auto* copy = static_cast<char16_t*>(KernelAlloc((url.size() + 1) * 2, 0));
             std::memcpy(copy, url.c_str(), (url.size() + 1) * 2);
             KernelFree(BtnOf(b)->url);
             BtnOf(b)->url = copy;
         },
         [](SketchRecord* page) {
             GObj* b = FirstOfClass(page, kClassButton);
             const char16_t* url = b ? BtnOf(b)->url : nullptr;
             const std::u16string prefix = u"https://primjer.hr/";
             return url ? std::u16string(url).substr(prefix.size()) : u"(none)";
         },
         true, false},
        {"custom transformation name",
         [](const std::u16string& text) {
             GObj* p = geomtest::FreePoint(10, 20);
             GObj* m = geomtest::Build(
                 kRowMidpoint, {geomtest::Build(kRowSegment, {p, geomtest::FreePoint(50, 60)})});
             CustomXformRecord* r = CustomXformNew(p, m, text.c_str());
             ASSERT_NE(r, nullptr);
             ASSERT_EQ(CustomXformAppend(CurrentSketch, r), 1);
         },
         {},
         false},
    };
    const struct {
        std::u16string text;
        bool lost;  // at save types 1 and 0 (Windows-1252)
    } texts[] = {
        {u"Trokut ABC", false},
        {u"Trokut \u017e\u0161 \u017d\u0160", false},  // ž š Ž Š are in the code page
        {u"Trokut \u010d\u0107\u017e\u0161\u0111 \u010c\u0106\u017d\u0160\u0110", true},
        {u"Kut \u03b1", true},
        {u"Lice \U0001F600", true},
    };
    for (const Kind& kind : kinds) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::string(t.text.begin(), t.text.end()));
            ScopedDoc doc;
            SketchRecord* page = AddPage(doc.get(), [&] { kind.build(t.text); });
            for (MfsStyle& style : page->settings.textStyles) style.font = 1;
            page->window = {0, 0, 640, 480};
            for (int type : {2, 1, 0}) {
                SCOPED_TRACE(testing::Message() << "save type " << type);
                int rc = -1;
                const Bytes bytes = Save(doc.get(), type, &rc);
                if (type == 0 && !kind.atType0) {
                    EXPECT_EQ(rc, kDocLostObjects) << "left out, not written with losses";
                } else if (type == 2) {
                    EXPECT_EQ(rc, 0);
                } else if (t.lost) {
                    EXPECT_EQ(rc, kDocTextLossySave);
                } else {
                    EXPECT_LT(rc, kDocLossy);
                }
                // The clip form of the page.
                StreamHandle h = 0;
                ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
                const int clip = SketchFileWrite(h, page, 0, 0, type, nullptr);
                StreamRelease(h);
                if (type == 2 || !kind.inClip) {
                    EXPECT_EQ(clip, 0);
                } else if (t.lost) {
                    EXPECT_EQ(clip, kPickleTextLossy);
                } else {
                    EXPECT_LT(clip, kPickleTextLossy);
                }
                if (!kind.readBack || type == 0) continue;
                Opened o;
                Open(bytes, &o);
                ASSERT_NE(o.doc, nullptr);
                const std::u16string back = kind.readBack(DocSketchAt(o.doc, 0));
                if (type == 2 || !t.lost) {
                    EXPECT_EQ(back, t.text) << "held exactly";
                } else {
                    EXPECT_NE(back, t.text);
                    EXPECT_NE(back.find(u'?'), std::u16string::npos);
                }
            }
        }
    }
}

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

int TempFiles(const TempDir& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".", 0) == 0 && name.find(".tmp") != std::string::npos) ++n;
    }
    return n;
}

// The save asks before a lossy file replaces the target: No keeps the target byte for byte with
// nothing left beside it; Yes replaces it; either way the document stays unsaved.
int asked = 0;
int askedCode = 0;            // the largest code of the last question
std::vector<int> askedCodes;  // every code of the last question, as asked
bool answer = false;
bool ask(const int* codes, int count) {
    ++asked;
    askedCode = count > 0 ? codes[0] : 0;
    askedCodes.assign(codes, codes + count);
    return answer;
}

// Saves the document at a save type over a file of older content named name, every question
// answered "Ne". With question not 0 the save asks once, that question first, and the file stays
// byte for byte; with 0 it asks nothing and the file holds bytes. Nothing is left beside it.
void ExpectNoKeepsTheTarget(DocRecord* doc, const char* name, int saveType, int question,
                            const Bytes& bytes) {
    TempDir dir;
    const std::string path = dir / name;
    { std::ofstream(path, std::ios::binary) << "stari sadrzaj"; }
    const Bytes before = FileBytes(path);
    asked = 0;
    askedCode = 0;
    answer = false;
    const int saved = DocIoSave(Wide(path).c_str(), doc, saveType, ask);
    EXPECT_EQ(asked, question ? 1 : 0);
    if (question) {
        EXPECT_EQ(askedCode, question);
        EXPECT_EQ(saved, kDocCancelled);
        EXPECT_EQ(FileBytes(path), before);
    } else {
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(FileBytes(path), bytes);
    }
    EXPECT_EQ(TempFiles(dir), 0);
}

TEST_F(LossySave, TheQuestionComesBeforeTheReplace) {
    TempDir dir;
    const std::string target = dir / "trokut.dvn";
    { std::ofstream(target, std::ios::binary) << "stari sadrzaj"; }
    const Bytes before = FileBytes(target);
    ScopedDoc doc;
    SketchRecord* page =
        AddPage(doc.get(), [] { NewText(u"Trokut \u010d\u0107\u017e\u0161\u0111"); });
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    doc->modified = 1;
    asked = 0;
    answer = false;
    EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 1, ask), kDocCancelled);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedCode, kDocTextLossySave);
    EXPECT_EQ(FileBytes(target), before);
    EXPECT_EQ(TempFiles(dir), 0);
    EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1);

    answer = true;
    EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 1, ask), kDocTextLossySave);
    EXPECT_EQ(asked, 2);
    EXPECT_NE(FileBytes(target), before);
    EXPECT_EQ(TempFiles(dir), 0);
    EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1) << "saved in another form than its own";

    // The normal form loses nothing and asks nothing.
    EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 2, ask), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 0);
}

// The older types keep one style code per object, which gives back (width, dash, point size)
// (1, 1, 2), (1, 2, 2) or (2, 2, 2). A width, dash or point size an object shows and that code does
// not give back is a reduction: the question comes before the target is replaced, and "Ne" leaves
// it as it was. A style the code gives back, or a field the object's class does not show, asks
// nothing at the compatible type (the previous version's type always asks). The table's verdicts
// are checked against the page itself: saved, reopened and compared object by object.
TEST_F(LossySave, AStyleTheOlderTypesDoNotHoldIsAskedAbout) {
    enum Object { kSegment, kPoint, kPolygon };
    const struct {
        const char* what;
        Object object;  // the object given the row's style
        int width, dash, size;
        bool reduced;
    } rows[] = {
        {"segment, width 1, dash 1", kSegment, 1, 1, 2, false},
        {"segment, width 1, dash 2", kSegment, 1, 2, 2, false},
        {"segment, width 2, dash 2", kSegment, 2, 2, 2, false},
        {"segment, point size 0 (not shown)", kSegment, 2, 2, 0, false},
        {"segment, width 0", kSegment, 0, 2, 2, true},
        {"segment, width 3", kSegment, 3, 2, 2, true},
        {"segment, dash 0", kSegment, 1, 0, 2, true},
        {"segment, dash 1 at width 2", kSegment, 2, 1, 2, true},
        {"segment, all 0", kSegment, 0, 0, 0, true},
        {"point, size 2", kPoint, 1, 2, 2, false},
        {"point, width 3 and dash 0 (not shown)", kPoint, 3, 0, 2, false},
        {"point, size 0", kPoint, 1, 2, 0, true},
        {"point, size 1", kPoint, 1, 2, 1, true},
        {"point, size 3", kPoint, 1, 2, 3, true},
        {"polygon, width 0 and dash 0 (not shown)", kPolygon, 0, 0, 2, false},
    };
    const struct {
        int saveType;
        int question;  // the code asked about when something is lost
        bool alwaysAsks;
    } types[] = {{1, kDocSaveReduced, false}, {0, kDocSaveOlder, true}};
    for (const auto& type : types) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", save type " + std::to_string(type.saveType));
            ScopedDoc doc;
            GObj* target = nullptr;
            SketchRecord* page = AddPage(doc.get(), [&] {
                const sketchtest::ProgramCreationStyle style;
                GObj* a = geomtest::FreePoint(10, 20);
                GObj* b = geomtest::FreePoint(40, 60);
                GObj* c = geomtest::FreePoint(70, 20);
                GObj* segment = geomtest::Build(kRowSegment, {a, b});
                GObj* polygon = geomtest::Build(8, {a, b, c});
                target = row.object == kSegment ? segment : row.object == kPoint ? b : polygon;
            });
            ASSERT_NE(target, nullptr);
            for (MfsStyle& style : page->settings.textStyles) style.font = 1;
            page->window = {0, 0, 640, 480};
            target->lineWidth = row.width;
            target->lineDash = row.dash;
            target->pointSize = row.size;
            doc->modified = 1;

            // The oracle: what the reopened page shows of each object's style.
            int rc = -1;
            const Bytes bytes = doctest::Save(doc.get(), type.saveType, &rc);
            Opened back;
            Open(bytes, &back);
            ASSERT_NE(back.doc, nullptr);
            bool differs = false;
            GObj* o = page->firstObject;
            GObj* r = DocSketchAt(back.doc, 0)->firstObject;
            for (; o && o != kNoLink && r && r != kNoLink; o = o->listNext, r = r->listNext) {
                ASSERT_EQ(r->objClass, o->objClass);
                const uint32_t shown = GObjClassRows[o->objClass].propertyMask(o);
                differs |= (shown & kObjPropWidth) && r->lineWidth != o->lineWidth;
                differs |= (shown & kObjPropDash) && r->lineDash != o->lineDash;
                differs |= (shown & kObjPropPointSize) && r->pointSize != o->pointSize;
            }
            EXPECT_TRUE((!o || o == kNoLink) && (!r || r == kNoLink)) << "as many objects back";
            EXPECT_EQ(differs, row.reduced) << "what the reopened page shows";
            const bool asks = row.reduced || type.alwaysAsks;
            EXPECT_EQ(rc, row.reduced ? type.question : type.alwaysAsks ? kDocSaveOlder : 0);

            // Through the file: "Ne" keeps the target byte for byte.
            ExpectNoKeepsTheTarget(doc.get(), "crtez.dvn", type.saveType,
                                   !asks         ? 0
                                   : row.reduced ? type.question
                                                 : kDocSaveOlder,
                                   bytes);
            if (asks) {
                EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1);
            }
        }
    }
}

// A parameter's range, direction, speed, period, key step and in-place editing are kept only by
// the normal type's calculation record; the compatible type writes the older record, which a
// reader gives the default range. Settings other than those defaults are a reduction: the
// compatible type asks before the file replaces another, and "Ne" leaves it as it was; the normal
// type keeps them all; the previous version's type, which has no parameters, keeps its own
// question (objects left out). The verdicts are checked against the pages saved and reopened.
TEST_F(LossySave, AParametersSettingsTheCompatibleTypeDropsAreAskedAbout) {
    struct Range {
        int direction, discrete;
        double low, high, speed, time, key;
    };
    const struct {
        const char* what;
        const char* value;  // the parameter's definition
        int angleUnit, distanceUnit;
        std::optional<Range> range;  // in the sketch's units; none: the default range
        int inPlace;
        bool reduced;
    } rows[] = {
        {"number, default range", "3", 0, 0, {}, 0, false},
        {"angle in degrees, default range", "30 deg", 1, 0, {}, 0, false},
        {"angle in radians, default range", "0.5 rad", 0, 0, {}, 0, false},
        {"distance in centimetres, default range", "1.5 cm", 0, 1, {}, 0, false},
        {"number, range -7 to 42, speed 6.5, period 2, step 0.25", "3", 0, 0,
         Range{2, 0, -7, 42, 6.5, 2, 0.25}, 0, true},
        {"number, range only", "3", 0, 0, Range{2, 0, -7, 42, 1, 1, 1}, 0, true},
        {"number, speed only", "3", 0, 0, Range{2, 0, -100, 100, 6.5, 1, 1}, 0, true},
        {"number, period only", "3", 0, 0, Range{2, 0, -100, 100, 1, 2, 1}, 0, true},
        {"number, step only", "3", 0, 0, Range{2, 0, -100, 100, 1, 1, 0.25}, 0, true},
        {"number, increasing only", "3", 0, 0, Range{0, 0, -100, 100, 1, 1, 1}, 0, true},
        {"number, discrete steps only", "3", 0, 0, Range{2, 1, -100, 100, 1, 1, 1}, 0, true},
        {"number, edited in place", "3", 0, 0, {}, 1, true},
        {"angle in degrees, step 2.5", "30 deg", 1, 0, Range{0, 0, 0, 360, 45, 1, 2.5}, 0, true},
        {"distance in centimetres, range 1 to 5", "1.5 cm", 0, 1, Range{2, 0, 1, 5, 1, 1, 1}, 0,
         true},
    };
    struct Settings {
        int flags, inPlace;
        double low, high, speed, time, key;
        bool operator==(const Settings&) const = default;
    };
    const auto settingsOf = [](GObj* obj) {
        auto* c = reinterpret_cast<CalcObject*>(obj);
        return Settings{c->rangeFlags & 7, c->inPlaceEditing, c->rangeLow,    c->rangeHigh,
                        c->speed,          c->time,           c->keyIncrement};
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedDoc doc;
        GObj* parameter = nullptr;
        SketchRecord* page = AddPage(doc.get(), [&] {
            CurrentSketch->settings.angleUnit = row.angleUnit;
            CurrentSketch->settings.distanceUnit = row.distanceUnit;
            parameter = calctest::MakeCaptionedCalculation(row.value, {}, 3);
            ASSERT_NE(parameter, nullptr);
            ASSERT_TRUE(CalcIsParameter(parameter));
            if (row.range) {
                const Range& r = *row.range;
                CalcSetRange(r.direction, parameter, r.discrete, r.low, r.high, r.speed, r.time,
                             r.key);
            }
            reinterpret_cast<CalcObject*>(parameter)->inPlaceEditing = row.inPlace;
        });
        ASSERT_NE(parameter, nullptr);
        for (MfsStyle& style : page->settings.textStyles) style.font = 1;
        page->window = {0, 0, 640, 480};
        doc->modified = 1;
        const Settings made = settingsOf(parameter);

        const struct {
            int saveType;
            int rc;  // the save's code, the question asked about when not 0
            bool keepsAll;
        } types[] = {{2, 0, true},
                     {1, row.reduced ? kDocSaveReduced : 0, !row.reduced},
                     {0, kDocLostObjects, false}};
        for (const auto& type : types) {
            SCOPED_TRACE(testing::Message() << "save type " << type.saveType);
            int rc = -1;
            const Bytes bytes = doctest::Save(doc.get(), type.saveType, &rc);
            EXPECT_EQ(rc, type.rc);
            if (type.saveType > 0) {
                // The oracle: the settings of the reopened page's parameter.
                Opened back;
                Open(bytes, &back);
                ASSERT_NE(back.doc, nullptr);
                GObj* read = FirstOfClass(DocSketchAt(back.doc, 0), kClassCalc);
                ASSERT_NE(read, nullptr);
                EXPECT_EQ(settingsOf(read) == made, type.keepsAll) << "what the reopened page has";
            }

            // Through the file: "Ne" keeps the target byte for byte.
            ExpectNoKeepsTheTarget(doc.get(), "parametar.dvn", type.saveType, type.rc, bytes);
        }
    }
}

}  // namespace

namespace {

// A save that loses two kinds of content asks once and names both: a dashed segment the
// compatible form draws solid (5) and a text whose č, ć, đ it cannot hold (11), largest first.
// "Ne" leaves the target byte for byte with nothing beside it; "Da" writes what the question said:
// reopened, the segment is solid and the letters are gone.
TEST_F(LossySave, TwoKindsOfLossAreBothNamedInTheOneQuestion) {
    TempDir dir;
    const std::string target = dir / "dvije.dvn";
    { std::ofstream(target, std::ios::binary) << "stari sadrzaj"; }
    const Bytes before = FileBytes(target);
    const std::u16string letters = u"Trokut \u010d\u0107\u0111";
    GObj* segment = nullptr;
    ScopedDoc doc;
    SketchRecord* page = AddPage(doc.get(), [&] {
        const sketchtest::ProgramCreationStyle style;
        segment = geomtest::Build(kRowSegment,
                                  {geomtest::FreePoint(10, 20), geomtest::FreePoint(80, 60)});
        NewText(letters);
    });
    ASSERT_NE(segment, nullptr);
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 640, 480};
    segment->lineWidth = 2;
    segment->lineDash = 1;  // dashed; the compatible form keeps only solid at this width
    doc->modified = 1;

    asked = 0;
    askedCodes.clear();
    answer = false;
    EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 1, ask), kDocCancelled);
    EXPECT_EQ(asked, 1) << "one question";
    EXPECT_EQ(askedCodes, (std::vector<int>{kDocTextLossySave, kDocSaveReduced}));
    EXPECT_EQ(FileBytes(target), before);
    EXPECT_EQ(TempFiles(dir), 0);
    EXPECT_EQ(DocHasUnsavedChanges(doc.get()), 1);

    answer = true;
    EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 1, ask), kDocTextLossySave);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(askedCodes, (std::vector<int>{kDocTextLossySave, kDocSaveReduced}));
    EXPECT_EQ(TempFiles(dir), 0);
    Opened back;
    Open(FileBytes(target), &back);
    ASSERT_NE(back.doc, nullptr);
    SketchRecord* read = DocSketchAt(back.doc, 0);
    GObj* text = FirstOfClass(read, kClassText);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(PlainOf(text), letters);
    EXPECT_NE(PlainOf(text).find(u'?'), std::u16string::npos);
    GObj* line = nullptr;
    for (GObj* o = read->firstObject; o && o != kNoLink; o = o->listNext)
        if (o->constraint == kRowSegment) line = o;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->lineWidth, 2);
    EXPECT_EQ(line->lineDash, 2) << "drawn solid";
}

}  // namespace
