// Seeded random documents go save, reopen, save: both saves are the same bytes and every reopened
// page paints the same pixels as the page it was saved from. A seed builds several pages of
// constructions walked from the construction table over random parents, style variants and
// colours, captions of every kind of markup, pictures, buttons of each kind over the targets the
// button command takes, parameters, functions, a locus, iterations as the Iterate command makes
// them, tables and custom tools; a failing seed prints the script that built it. Rows it does not
// build are left out, each with why (kRowsLeftOut).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/graph.h"
#include "calc/iter.h"
#include "calc/locus.h"
#include "calc/measure.h"
#include "calc/table.h"
#include "docfile/docfile.h"
#include "draw/imagestore.h"
#include "draw/offscreen_view.h"
#include "draw/picture.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/isectsolve.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/textobj.h"
#include "geometry/xform.h"
#include "geometry/xformcmd.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/textstyle.h"
#include "kernel/undo.h"
#include "tests/docfile/docfile_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/caption_steps.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/test_fonts.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "tools/button.h"
#include "tools/menudirty.h"

namespace {

using doctest::Open;
using doctest::Opened;
using doctest::Save;
using doctest::ScopedDoc;

// Construction rows the generator does not build from the table, and why (each is built
// otherwise below, or is left out for the reason given).
struct RowLeftOut {
    int row;
    const char* why;
};
const RowLeftOut kRowsLeftOut[] = {
    {kRowFree, "free objects of every class are built by their own steps"},
};

// Kinds the generator does not build (beyond the rows above), and why.
struct KindLeftOut {
    const char* kind;
    const char* why;
};
const KindLeftOut kKindsLeftOut[] = {
    {"coordinate system without axes",
     "the file holds no origin or units for one: it reads back undefined, and so does what it "
     "places (coordinate systems are made over their axes, as the program makes them)"},
};

// A markup tree as its template ("" for none).
std::string MarkupSays(MfsNode* tree) {
    if (!tree) return std::string();
    MfsWriteContext measure{};
    std::string text(MfsWriteTemplate(tree, nullptr, 0, &measure), '\0');
    MfsWriteContext write{};
    MfsWriteTemplate(tree, text.data(), text.size(), &write);
    return text;
}

// What a caption says, as its markup template.
std::string CaptionSays(GObj* obj) {
    return MarkupSays(reinterpret_cast<TextObject*>(obj)->tree);
}

// The distance from a free point to the mirror image of a perpendicular: a measurement named
// from its caption, whose parents are unnamed until something names it.
GObj* DistanceToAMirroredPerpendicular() {
    GObj* k = geomtest::Build(kRowPerpendicular,
                              {geomtest::FreePoint(90, 90),
                               geomtest::Build(kRowSegment, {geomtest::FreePoint(40, 40),
                                                             geomtest::FreePoint(140, 60)})});
    GObj* mirror =
        geomtest::Build(kRowLine, {geomtest::FreePoint(10, 200), geomtest::FreePoint(300, 220)});
    GObj* image = geomtest::Build(kRowReflection, {k, mirror});
    uint16_t status = 0;
    return GObjCreate(45, 0, gobjtest::Parents({geomtest::FreePoint(100, 150), image}), nullptr, 0,
                      1, 0, &status);
}

// An object's 1-based place in the current sketch's list (0: not listed).
int IndexOf(GObj* obj) {
    int n = 1;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext, ++n)
        if (o == obj) return n;
    return 0;
}

bool LeftOut(int row) {
    return std::any_of(std::begin(kRowsLeftOut), std::end(kRowsLeftOut),
                       [row](const RowLeftOut& o) { return o.row == row; });
}

// The genera a row's template asks for, one choice of each "either" and a repeated last code
// taken one to three times; false when the row has no template.
bool TemplateGenera(int row, std::mt19937& random, std::vector<int>* out) {
    const int index = ConstraintTable[row].parentTemplate;
    if (index >= kParentTemplateCount) return false;
    const std::span<const uint8_t> codes = ParentTemplateTable[index];
    const auto code = [&](size_t k) -> int { return k < codes.size() ? codes[k] : 0; };
    size_t pos = 0;
    const bool byCount = code(0) == kTemplateByCount;
    const bool firstForm = byCount && random() % 2;
    if (byCount) pos = firstForm ? 3 : size_t(code(2)) + 3;
    out->clear();
    for (;;) {
        const int c = code(pos);
        if (c == 0 || c == kTemplateOpenEnd) break;
        if (c == kTemplateRepeat) {
            const int next =
                code(pos + 1) == kTemplateEither ? code(pos + 2 + random() % 2) : code(pos + 1);
            const int times = 3 + int(random() % 2) + ConstraintParentsNeeded(row);
            for (int i = 0; i < times; ++i) out->push_back(next);
            break;
        }
        if (c == kTemplateEither) {
            out->push_back(code(pos + 1 + random() % 2));
            pos += 3;
            continue;
        }
        out->push_back(c);
        ++pos;
    }
    // The first form holds for exactly its count of parents, the second for any other count.
    if (firstForm && !out->empty()) out->resize(size_t(code(1)), out->back());
    if (byCount && !firstForm && int(out->size()) == code(1)) return false;
    return true;
}

// Transformations with entered values (an angle, a ratio, lengths): their parameter record is
// what the transformation command writes from its dialog, not a plain value.
bool TransformWithEnteredValues(int row) {
    const int variant = ConstraintTable[row].xformVariant;
    return variant < kXformVariantCount &&
           (XformVariantTable[variant].flags &
            (kXformStoredAngle | kXformStoredRatio | kXformStoredX | kXformStoredY));
}

// Rows whose values the generator builds as the program's command builds them.
bool BuiltByItsCommand(int row) {
    return TransformWithEnteredValues(row) || row == kRowParamColour || row == kRowPointOnPath ||
           row == kRowDataFunction;
}

// A function of a picture's heights as the command defines one from a drawing: the picture and
// the coordinate system as parents, smoothing 0, a function caption, the next function name.
GObj* DataFunction(GObj* picture, GObj* system, uint16_t* status) {
    ArenaList parents = 0, values = 0;
    CalcCreationRecord rec = {};
    if (GObjListAppend(&parents, picture) != 1 || GObjListAppend(&parents, system) != 1 ||
        !ArenaAppend(&values, 0) || !CaptionInitFormat(kMeasureKindFunction, &rec.caption)) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    rec.caption.captionMode = 3;
    GObj* obj = GObjCreate(kRowDataFunction, 0, parents, &rec, values, 1, 0, status);
    if (obj && !*status && obj->label.level <= kLabelAutomatic) {
        char16_t name[48] = {};
        constexpr int kFunctionNames = 11;  // the alphabet of function names
        LabelAutoName(name, kFunctionNames);
        if (name[0]) {
            obj->label.level = kLabelAutomatic;
            LabelSetText(obj, name, 0);
        }
    }
    return obj;
}

// Markups of captions: Croatian letters, a structure, a fraction, an astral character, a radical
// and style spans.
const char16_t* const kMarkups[] = {
    u"<T'Trokut \u010d\u0107\u017e\u0161\u0111 \u010c\u0106\u017d\u0160\u0110'>",
    u"<H<+<T'x'><T'23'>><T' + 1'>>",
    u"<H<T'p = '></<T'1'><T'2'>>>",
    u"<T'\U0001D400 i \U0001F600'>",
    u"<H<T'd = '><R<T'2'>>>",
    u"<H<SW2<T'debelo '>><SS2<T'koso '>><SR256G1L1<T'crveno'>>>",
};

// Builds a random document and keeps the script of what it did.
class Generator {
  public:
    explicit Generator(uint32_t seed) : random_(seed), flags_(seed + 7919) {}

    const std::string& script() const { return script_; }
    const std::set<int>& rowsBuilt() const { return rowsBuilt_; }
    const std::set<int>& buttonKinds() const { return buttonKinds_; }
    // Whether a label without a text of its own got the use-label flag.
    bool flaggedWithoutText() const { return flaggedWithoutText_; }

    void Build(DocRecord* doc) {
        const int pages = 2 + pick(2);
        for (int p = 0; p < pages; ++p) {
            note("page " + std::to_string(p + 1));
            doctest::AddPage(doc, [&] { page(p, pages); });
            SketchRecord* page = DocSketchAt(doc, p);
            if (page) {
                for (MfsStyle& style : page->settings.textStyles) style.font = 1;
                page->window = {0, 0, 400, 300};
            }
        }
        if (pick(2)) {
            note("custom tool");
            SketchRecord* tool = doctest::MakeTool(pick(50));
            ASSERT_EQ(DocInsertElement(kDocToolDocs, tool, doc, nullptr), 0);
        }
    }

  private:
    int pick(int n) { return int(random_() % uint32_t(n)); }
    double unit() { return 0.1 + 0.8 * double(random_() % 1000) / 1000.0; }
    void note(const std::string& line) { script_ += line + "\n"; }

    // A new object joins the pool; calculations get their automatic name, as the tools that
    // make them give it.
    GObj* add(GObj* obj) {
        if (!obj) return obj;
        if ((obj->objClass == kClassCalc || obj->objClass == kClassMeasure) && obj->label.level < 6)
            LabelAutoNameBody(obj);
        if (obj->objClass == kClassCalc) {
            // Placed and computed as the tools place a calculation: its caption laid out in the
            // page's style for calculations.
            obj->textStyle = CurrentSketch->settings.textStyles[2];
            reinterpret_cast<TextObject*>(obj)->style = obj->textStyle;
            MeasurePlace(obj, nullptr);
            GObjRecompute(obj, nullptr, 0);
        }
        pool_.push_back(obj);
        return obj;
    }

    GObj* point() {
        const int x = 20 + pick(360), y = 20 + pick(260);
        note("point " + std::to_string(x) + " " + std::to_string(y));
        return add(geomtest::FreePoint(x, y));
    }

    // One page: its base objects, then the table's rows over random parents (three passes, so
    // rows over constructed objects find them), then the other kinds, then styles and colours.
    void page(int index, int pages) {
        pool_.clear();
        for (int i = 0; i < 5; ++i) point();
        note("segment #1 #2, circle #3 #4");
        add(geomtest::Build(kRowSegment, {pool_[0], pool_[1]}));
        add(geomtest::Build(kRowCircle, {pool_[2], pool_[3]}));
        rowsBuilt_.insert({kRowSegment, kRowCircle});
        // The program's own system over its axes: a system's origin and units are its axes', and a
        // file keeps them only there.
        note("coordinate system");
        add(GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0));
        picture();
        parameter();
        function();
        for (int pass = 0; pass < 2; ++pass)
            for (int row = 1; row < kConstraintCount; ++row)
                if (!LeftOut(row) && pick(2) == 0) construct(row);
        // Every button kind once in the document.
        for (int kind = index; kind < kBtnActionCount; kind += pages) button(kind);
        const int extras = 3 + pick(4);
        for (int i = 0; i < extras; ++i) extra();
        restyle();
    }

    // Row over parents of the pool that fit its template; nothing when none fit.
    void construct(int row) {
        if (row == kRowIteration || row == kRowIterationToDepth) return iteration(row);
        if (row == kRowCurveMeet) return curveMeet();
        if (BuiltByItsCommand(row)) {
            byItsCommand(row);
            return;
        }
        std::vector<int> genera;
        if (!TemplateGenera(row, random_, &genera)) return;
        std::vector<GObj*> parents;
        for (int g : genera) {
            std::vector<GObj*> fit;
            for (GObj* o : pool_)
                if (GObjIsListed(o) && (g == kTemplateAny || GenusIsA(o->genus, g)))
                    fit.push_back(o);
            if (fit.empty()) return;
            parents.push_back(fit[size_t(pick(int(fit.size())))]);
        }
        if (madeByItsIteration(row, parents)) return;
        // A table's sources are the selection the table command takes: each object once.
        if (ConstraintTable[row].objClass == kClassTable &&
            std::set<GObj*>(parents.begin(), parents.end()).size() != parents.size())
            return;
        ArenaList list = 0;
        for (GObj* p : parents)
            if (GObjListAppend(&list, p) != 1) {
                ArenaFree(&list);
                return;
            }
        std::vector<ObjRef> refs;
        for (GObj* p : parents) refs.push_back(ObjRefOf(p));
        if (!ConstraintCheckTemplate(list, row) ||
            !ConstraintParentsDistinct(row, refs.data(), int(refs.size()))) {
            ArenaFree(&list);
            return;
        }
        const double value = unit();
        std::string line =
            "row " + std::to_string(row) + " value " + std::to_string(value) + " parents";
        for (GObj* p : parents) line += " " + std::to_string(IndexOf(p));
        note(line);
        uint16_t status = 0;
        GObj* obj = nullptr;
        if (row == kRowLocus || row == kRowValueLocus || row == kRowMapPathImage ||
            row == kRowPictureImage) {
            // Loci and the images of a path or a picture under a point-to-point map are made as
            // the locus command makes them: over a traced object other than the driver that
            // depends on it (and a path or picture that does not), with the chain between them
            // as parents; an image's driver is the map's pre-image point.
            ArenaFree(&list);
            CustomXformRecord xform = {};
            const bool byPath = row != kRowValueLocus;
            const bool mapped = row != kRowLocus && row != kRowValueLocus;
            if (parents[0] == parents[byPath ? 2 : 1]) return;
            if (byPath) {
                obj = LocusCreate(parents[1], parents[0], parents[2], mapped ? &xform : nullptr,
                                  &status);
            } else {
                // A value locus is driven by a calculation: the first of the pool's objects,
                // from a random place on, that depends on one.
                std::vector<GObj*> drivers;
                for (GObj* o : pool_)
                    if (GObjIsListed(o) && o->objClass == kClassCalc) drivers.push_back(o);
                if (drivers.empty()) return;
                GObj* driver = drivers[size_t(pick(int(drivers.size())))];
                const size_t start = size_t(pick(int(pool_.size())));
                for (size_t k = 0; k < pool_.size() && !obj; ++k) {
                    GObj* traced = pool_[(start + k) % pool_.size()];
                    if (traced != driver && GObjIsListed(traced))
                        obj = LocusCreate(nullptr, traced, driver, nullptr, &status);
                }
            }
            if (!obj || obj->constraint != row) return;
        } else if (row >= kRowPlottedFirst && row < kRowPlottedFirst + 8) {
            // A plotted point holds a value for each coordinate that is not measured.
            const int form = (row - kRowPlottedFirst) % 4;
            const ArenaList values = form == 0   ? gobjtest::Values({value, unit()})
                                     : form == 3 ? 0
                                                 : gobjtest::Values({value});
            obj = GObjCreate(row, 0, list, nullptr, values, 1, 0, &status);
        } else {
            obj = GObjCreate(row, 0, list, nullptr, gobjtest::Values({value}), 1, 0, &status);
        }
        if (!obj) return;
        // Texts are placed as the tools place them, which lays out their captions.
        if (obj->objClass == kClassMeasure || obj->objClass == kClassCalc)
            MeasurePlace(obj, nullptr);
        GObjRecompute(obj, nullptr, 0);
        rowsBuilt_.insert(row);

        if (!(status & kStatusReused)) add(obj);
    }

    // The listed objects of the pool of a genus, in pool order.
    std::vector<GObj*> ofGenus(int genus) const {
        std::vector<GObj*> fit;
        for (GObj* o : pool_)
            if (GObjIsListed(o) && (genus == kTemplateAny || GenusIsA(o->genus, genus)))
                fit.push_back(o);
        return fit;
    }

    // One of fit, a defined one when there is one: the user picks what the page shows.
    GObj* anyOf(const std::vector<GObj*>& fit) {
        std::vector<GObj*> defined;
        std::copy_if(fit.begin(), fit.end(), std::back_inserter(defined),
                     [](GObj* o) { return o->defined; });
        const std::vector<GObj*>& from = defined.empty() ? fit : defined;
        return from.empty() ? nullptr : from[size_t(pick(int(from.size())))];
    }

    void byItsCommand(int row) {
        if (TransformWithEnteredValues(row))
            transformWithEnteredValues(row);
        else if (row == kRowParamColour)
            colourByValues();
        else if (row == kRowDataFunction)
            dataFunction();
        else
            pointOnPath();
    }

    // A row built outside the generic path: computed and pooled as construct() does.
    void keep(int row, GObj* obj, uint16_t status, const std::string& line) {
        note(line);
        if (!obj) return;
        GObjRecompute(obj, nullptr, 0);
        rowsBuilt_.insert(row);
        if (!(status & kStatusReused)) add(obj);
    }

    // The image of a random object under a transformation with entered values: its sources
    // marked into the command's slots, its angle, ratio or lengths entered in the dialog's record,
    // parents and values built by the command from both.
    void transformWithEnteredValues(int row) {
        const int codes0 = ParentTemplateTable[ConstraintTable[row].parentTemplate][0];
        GObj* pre = anyOf(ofGenus(codes0));
        if (!pre) return;
        const XformVariant& v = XformVariantTable[ConstraintTable[row].xformVariant];
        // The command's slots of each source, in the order it takes them (a group's slots in
        // the order they are marked).
        const struct {
            uint32_t flag;
            std::vector<int> slots;
        } sources[] = {{kXformSrcCentre, {0}},          {kXformSrcMirror, {1}},
                       {kXformSrcAngleMeasure, {12}},   {kXformSrcAngleMark, {13}},
                       {kXformSrcAngle3, {6, 7, 8}},    {kXformSrcRatioMeasure, {14}},
                       {kXformSrcRatio3, {19, 20, 21}}, {kXformSrcRatioSegments, {16, 17}},
                       {kXformSrcXMeasure, {22}},       {kXformSrcYMeasure, {23}},
                       {kXformSrcVector, {3, 4}}};
        const auto clearSlots = [] {
            for (int slot = 0; slot < kMarkSlotCoordSystem; ++slot) MarkClear(slot);
        };
        clearSlots();
        std::string marked;
        for (const auto& source : sources) {
            if (!(v.flags & source.flag)) continue;
            for (int slot : source.slots) {
                GObj* obj = anyOf(ofGenus(MarkedSlotTable[slot].genus));
                if (!obj || !MarkSetSlot(slot, obj, nullptr, 0)) {
                    clearSlots();
                    return;
                }
                marked += " slot " + std::to_string(slot) + " #" + std::to_string(IndexOf(obj));
            }
        }
        XformDialogRecord record = CurrentSketch->xformDialog;
        record.type = int32_t(v.family);
        record.angle = 5 + pick(350);
        record.rotation = 5 + pick(350);
        record.length = 0.5 + unit() * 3;
        record.y = 0.5 + unit() * 3;
        record.numerator = 1 + pick(4);
        record.denominator = 1 + pick(4);
        XformBatchRecord batch = {};
        batch.row = row;
        batch.preview = 1;
        int result = 0;
        const bool built = XformBuildFromDialog(&batch, &record, 1, &result);
        clearSlots();
        if (!built) return;
        // A centre or mirror among the selection is its own image: the command makes none.
        GObj* first = GObjListAt(batch.parents, 0);
        ArenaList parents = 0;
        bool ok = (v.flags & (kXformSrcCentre | kXformSrcMirror)) == 0 || first != pre;
        ok = ok && GObjListAppend(&parents, pre) == 1;
        for (int i = 0; ok && i < ArenaCountOf(batch.parents); ++i)
            ok = ArenaAppend(&parents, ArenaItemAt(batch.parents, i));
        std::vector<ObjRef> refs;
        for (int i = 0; ok && i < ArenaCountOf(parents); ++i)
            refs.push_back(ObjRefOf(GObjListAt(parents, i)));
        ok = ok && ConstraintCheckTemplate(parents, row) &&
             ConstraintParentsDistinct(row, refs.data(), int(refs.size()));
        ArenaFree(&batch.parents);
        if (!ok) {
            ArenaFree(&parents);
            ArenaFree(&batch.values);
            return;
        }
        uint16_t status = 0;
        GObj* obj = GObjCreate(row, 0, parents, nullptr, batch.values, 1, 0, &status);
        keep(row, obj, status,
             "row " + std::to_string(row) + " of #" + std::to_string(IndexOf(pre)) + marked +
                 " angle " + std::to_string(record.angle) + " rotation " +
                 std::to_string(record.rotation) + " length " + std::to_string(record.length) +
                 " y " + std::to_string(record.y) + " ratio " + std::to_string(record.numerator) +
                 "/" + std::to_string(record.denominator));
    }

    // A point or path coloured by one or three values, with the colour record the colour
    // command writes from its dialog: the model of its value count, a repetition and a range.
    void colourByValues() {
        const std::span<const uint8_t> codes =
            ParentTemplateTable[ConstraintTable[kRowParamColour].parentTemplate];
        GObj* target = anyOf(ofGenus(codes[0]));
        std::vector<GObj*> values = ofGenus(codes.back());
        const size_t count = pick(2) ? 3 : 1;
        if (!target || values.size() < count) return;
        // Distinct values, defined ones first.
        std::shuffle(values.begin(), values.end(), random_);
        std::stable_partition(values.begin(), values.end(), [](GObj* o) { return o->defined; });
        values.resize(count);
        const bool first = pick(2);
        ParamColorRecord record;
        record.mode = (count == 1 ? (first ? kParamColorSpectrumModel : kParamColorGreyModel)
                                  : (first ? kParamColorRgbModel : kParamColorHsvModel)) |
                      uint32_t(pick(3));
        record.start = -pick(5);
        record.end = 1 + pick(10);
        std::string line = "row " + std::to_string(kRowParamColour) + " of #" +
                           std::to_string(IndexOf(target)) + " by";
        ArenaList parents = 0;
        bool ok = GObjListAppend(&parents, target) == 1;
        for (GObj* value : values) {
            ok = ok && GObjListAppend(&parents, value) == 1;
            line += " #" + std::to_string(IndexOf(value));
        }
        ArenaList recordList = ok ? ParamColorRecordList(record) : 0;
        if (!recordList || !ConstraintCheckTemplate(parents, kRowParamColour)) {
            ArenaFree(&parents);
            ArenaFree(&recordList);
            return;
        }
        uint16_t status = 0;
        GObj* obj = GObjCreate(kRowParamColour, 0, parents, nullptr, recordList, 1, 0, &status);
        if (obj && !status) obj->traced = target->traced;
        keep(kRowParamColour, obj, status,
             line + " mode " + std::to_string(record.mode) + " range " +
                 std::to_string(record.start) + " " + std::to_string(record.end));
    }

    // A point on a path where a click at a random place puts it: the parameter block of the
    // path's nearest point, as many items as the path's curve class reads.
    void pointOnPath() {
        const int genus = ParentTemplateTable[ConstraintTable[kRowPointOnPath].parentTemplate][0];
        std::vector<GObj*> paths;
        for (GObj* o : ofGenus(genus))
            if (const CurveClassRow* c = CurveRowOf(o); c && c->nearestPoint) paths.push_back(o);
        GObj* path = anyOf(paths);
        if (!path) return;
        const CurveClassRow* curve = CurveRowOf(path);
        const GeomPoint q = {double(20 + pick(360)), double(20 + pick(260))};
        GeomPoint at = {0, 0};
        CurveParamBlock block = {};
        curve->nearestPoint(path, q, &at, nullptr, &block);
        ArenaList parents = 0, values = 0;
        bool ok = GObjListAppend(&parents, path) == 1;
        for (int i = 0; ok && i < curve->blockItems; ++i) ok = ArenaAppend(&values, block.items[i]);
        if (!ok) {
            ArenaFree(&parents);
            ArenaFree(&values);
            return;
        }
        uint16_t status = 0;
        GObj* obj = GObjCreate(kRowPointOnPath, 0, parents, nullptr, values, 1, 0, &status);
        keep(kRowPointOnPath, obj, status,
             "row " + std::to_string(kRowPointOnPath) + " on #" + std::to_string(IndexOf(path)) +
                 " near " + std::to_string(int(q.x)) + " " + std::to_string(int(q.y)));
    }

    // A function of a picture's heights over a coordinate system of the page.
    void dataFunction() {
        const std::span<const uint8_t> codes =
            ParentTemplateTable[ConstraintTable[kRowDataFunction].parentTemplate];
        GObj* picture = anyOf(ofGenus(codes[0]));
        GObj* system = anyOf(ofGenus(codes[1]));
        if (!picture || !system) return;
        uint16_t status = 0;
        GObj* obj = DataFunction(picture, system, &status);
        keep(kRowDataFunction, obj, status,
             "row " + std::to_string(kRowDataFunction) + " of #" +
                 std::to_string(IndexOf(picture)) + " over #" + std::to_string(IndexOf(system)));
    }

    void caption() {
        const char16_t* markup = kMarkups[pick(int(std::size(kMarkups)))];
        const int x = 20 + pick(300), y = 20 + pick(240);
        note("caption " + std::to_string(x) + " " + std::to_string(y) + " markup " +
             std::to_string(std::find(std::begin(kMarkups), std::end(kMarkups), markup) -
                            std::begin(kMarkups)));
        TextServicesGuard noEdit(NoEditTextServices());
        GObj* c = CaptionNewAtPointBody(int16_t(x), int16_t(y), 100, 0);
        ASSERT_NE(c, nullptr);
        auto* t = reinterpret_cast<TextObject*>(c);
        MfsNode* tree = nullptr;
        ASSERT_EQ(MfsParseTemplateZ(nullptr, &tree, markup), 0);
        MfsTreeFree(t->tree);
        t->tree = tree;
        c->textStyle = CurrentSketch->settings.textStyles[1];
        t->style = c->textStyle;
        ObjClassTextDispatch(c);
        add(c);
    }

    void button(int kind) {
        const std::vector<GObj*> targets = buttonTargets(kind);
        std::string line = "button " + std::to_string(kind) + " targets";
        for (GObj* t : targets) line += " " + std::to_string(IndexOf(t));
        note(line);
        for (size_t i = 0; i < targets.size(); ++i)
            targets[i]->chainNext = i + 1 < targets.size() ? targets[i + 1] : nullptr;
        GObj* b = BtnCreate(kind, targets.empty() ? nullptr : targets[0], 0);
        if (!b) return;
        if (kind == kBtnWebLink) {
            // The address the link's sheet stores.
            const std::u16string url = u"https://primjer.hr/tro\u010dkut";
            auto* copy =
                static_cast<char16_t*>(KernelAlloc((url.size() + 1) * sizeof(char16_t), 0));
            ASSERT_NE(copy, nullptr);
            std::copy(url.begin(), url.end(), copy);
            copy[url.size()] = 0;
            BtnOf(b)->url = copy;
            // The link page's OK renews the automatic caption, which names the address.
            BtnRefreshCaption(b);
        }
        buttonKinds_.insert(kind);
        rowsBuilt_.insert(kBtnConstruction);
        add(b);
    }

    // A random listed object of the pool that passes the test; null when none does.
    GObj* any(const std::function<bool(GObj*)>& fits) {
        std::vector<GObj*> fit;
        for (GObj* o : pool_)
            if (GObjIsListed(o) && fits(o)) fit.push_back(o);
        return fit.empty() ? nullptr : fit[size_t(pick(int(fit.size())))];
    }

    // The objects the button command hands a button of this kind, from a selection of the pool:
    // any objects to hide or show; points to animate; point and destination pairs to move; a
    // point to scroll by; the page's buttons to present; one function or two to play; none for
    // links. A kind's missing parents are made first.
    std::vector<GObj*> buttonTargets(int kind) {
        const auto isPoint = [](GObj* o) { return o->objClass == kClassPoint; };
        std::vector<GObj*> targets;
        const auto take = [&](GObj* o) {
            if (o && std::find(targets.begin(), targets.end(), o) == targets.end())
                targets.push_back(o);
        };
        switch (kind) {
            case kBtnHide:
            case kBtnShow:
                for (int i = 1 + pick(3); i > 0; --i)
                    take(any([](GObj* o) { return o->objClass != kClassButton; }));
                break;
            case kBtnAnimate:
                // Points on paths run along them; free points wander.
                take(any([](GObj* o) { return o->constraint == kRowPointOnPath; }));
                take(any([](GObj* o) {
                    return o->constraint == kRowFree && o->objClass == kClassPoint;
                }));
                break;
            case kBtnMove:
                for (int i = 1 + pick(2); i > 0; --i) {
                    GObj* moving = any([](GObj* o) {
                        return o->constraint == kRowFree && o->objClass == kClassPoint;
                    });
                    GObj* destination = any(isPoint);
                    if (!moving || moving == destination ||
                        std::find(targets.begin(), targets.end(), moving) != targets.end())
                        continue;
                    targets.push_back(moving);
                    targets.push_back(destination);
                }
                break;
            case kBtnScroll:
                take(any(isPoint));
                break;
            case kBtnPresentation:
                for (GObj* o : pool_)
                    if (GObjIsListed(o) && o->objClass == kClassButton && pick(3)) take(o);
                if (targets.empty()) take(any([](GObj* o) { return o->objClass == kClassButton; }));
                break;
            case kBtnSound:
            case kBtnSound2: {
                const auto isFunction = [](GObj* o) { return GenusIsA(o->genus, kGenusFunction); };
                take(any(isFunction));
                if (kind == kBtnSound2) {
                    GObj* other = any([&](GObj* o) { return isFunction(o) && o != targets[0]; });
                    if (!other) {
                        note("function sin(x)");
                        other = calctest::MakeFunction("sin(x)", {});
                        add(other);
                    }
                    take(other);
                }
                break;
            }
            default:
                break;
        }
        return targets;
    }

    void parameter() {
        const double v = unit() * 10;
        note("parameter " + std::to_string(v));
        add(calctest::MakeParameter(v));
    }

    // A function of x, the parent the table's plot rows take.
    void function() {
        note("function x*x");
        GObj* f = calctest::MakeFunction("x*x", {});
        ASSERT_NE(f, nullptr);
        add(f);
    }

    void picture() {
        const int w = 8 + pick(16), h = 8 + pick(16);
        const uint32_t base = uint32_t(random_()) | 0xFF000000u;
        note("picture " + std::to_string(w) + "x" + std::to_string(h));
        const int32_t index = meshscene::StorePicture(
            w, h, [&](int x, int y) { return base ^ uint32_t(x * 7 + y * 13); });
        ASSERT_NE(index, 0);
        const Mat23 m = {1, 0, double(20 + pick(200)), 0, 1, double(20 + pick(200))};
        // Computed once, as a placed picture is: what reads it (a function of its heights) sees
        // a picture computed, as it does after a reopen.
        GObj* pic = meshscene::FreePicture(w, h, index, m);
        ASSERT_NE(pic, nullptr);
        GObjRecompute(pic, nullptr, 0);
        add(pic);
    }

    // The locus of the midpoint of a chord from a free point to a point running on a circle.
    void locus() {
        note("locus");
        GObj* circle = geomtest::Build(kRowCircle, {point(), point()});
        GObj* driver = geomtest::Build(kRowPointOnPath, {circle}, {0.0, 1.0});
        GObj* chord = geomtest::Build(kRowSegment, {point(), driver});
        GObj* traced = geomtest::Build(kRowMidpoint, {chord});
        uint16_t status = 0;
        GObj* l =
            GObjCreate(kRowLocus, 0, gobjtest::Parents({traced, circle, driver, chord, traced}),
                       nullptr, 0, 1, 0, &status);
        ASSERT_NE(l, nullptr);
        GObjRecompute(l, nullptr, 0);
        add(l);
    }

    void extra() {
        switch (pick(7)) {
            case 0:
            case 1:
                caption();
                return;
            case 2:
                parameter();
                return;
            case 3:
                function();
                return;
            case 4:
                picture();
                return;
            case 5:
                locus();
                return;
            default: {
                const int objClass = pick(2) ? kClassTable : 14;
                note(objClass == kClassTable ? "table" : "iteration");
                for (int row = 0; row < kConstraintCount; ++row)
                    if (ConstraintTable[row].objClass == objClass) {
                        // Made through the class's own initialisation, as a new one is.
                        GObj* o = meshscene::FreeObject(objClass, ConstraintTable[row].genus);
                        ASSERT_NE(o, nullptr);
                        o->defined = 1;
                        add(o);
                        return;
                    }
                return;
            }
        }
    }

    // An iteration's images and value tables are made with it, which computes them (see
    // iteration()); made afterwards over it they would wait for its next rebuild.
    static bool madeByItsIteration(int row, const std::vector<GObj*>& parents) {
        constexpr int kRowIterationTable = 106;
        return (row == kRowIteratedImage || row == kRowIterationTable) &&
               std::any_of(parents.begin(), parents.end(),
                           [](GObj* p) { return p->objClass == kClassIterRule; });
    }

    // An iteration as the Iterate command makes it: its pre-images among the free points and
    // the points on paths, each map's images among the points that depend on them (a chord's
    // midpoint is made first when none does), the row that takes one a depth parameter.
    void iteration(int row) {
        std::vector<GObj*> pre;
        for (int i = 1 + pick(2); i > 0; --i) {
            GObj* p = any([](GObj* o) {
                return o->objClass == kClassPoint &&
                       (o->constraint == kRowFree || o->constraint == kRowPointOnPath);
            });
            if (p && std::find(pre.begin(), pre.end(), p) == pre.end()) pre.push_back(p);
        }
        if (pre.empty()) return;
        const auto dependentPoints = [&] {
            for (size_t i = 0; i < pre.size(); ++i)
                pre[i]->chainNext = i + 1 < pre.size() ? pre[i + 1] : nullptr;
            GObj* conflict = nullptr;
            std::vector<GObj*> points;
            for (GObj* d = IterDependentsOf(pre[0], &conflict); d; d = d->chainNext)
                if (d->objClass == kClassPoint && GObjIsListed(d)) points.push_back(d);
            return conflict ? std::vector<GObj*>{} : points;
        };
        std::vector<GObj*> images = dependentPoints();
        if (images.empty()) {
            GObj* other = any([&](GObj* o) { return o->objClass == kClassPoint && o != pre[0]; });
            if (!other) return;
            note("segment #" + std::to_string(IndexOf(pre[0])) + " #" +
                 std::to_string(IndexOf(other)) + ", its midpoint");
            GObj* chord = add(geomtest::Build(kRowSegment, {pre[0], other}));
            add(geomtest::Build(kRowMidpoint, {chord}));
            images = dependentPoints();
            if (images.empty()) return;
        }
        GObj* depthParam = nullptr;
        if (row == kRowIterationToDepth) {
            depthParam = any([](GObj* o) { return o->genus == kGenusNumberParam; });
            if (!depthParam) return;
        }
        int maps = row == kRowIteration ? 1 + pick(2) : 1;
        std::vector<GObj*> mapping = pre;
        for (int k = 0; k < maps; ++k)
            for (size_t i = 0; i < pre.size(); ++i)
                mapping.push_back(images[size_t(pick(int(images.size())))]);
        // A second map like the first is one map, as the command counts them.
        if (maps == 2 && std::equal(mapping.begin() + std::ptrdiff_t(pre.size()),
                                    mapping.begin() + std::ptrdiff_t(2 * pre.size()),
                                    mapping.begin() + std::ptrdiff_t(2 * pre.size()))) {
            maps = 1;
            mapping.resize(2 * pre.size());
        }
        const int depth = 1 + pick(maps == 1 ? 5 : 3);
        const int finalOnly = pick(2), omitPoints = pick(2), tabulate = pick(2), random = pick(2);
        std::string line = "iteration row " + std::to_string(row) + " maps " +
                           std::to_string(maps) + " depth " + std::to_string(depth) + " options " +
                           std::to_string(finalOnly) + std::to_string(omitPoints) +
                           std::to_string(tabulate) + std::to_string(random) + " mapping";
        if (depthParam) line += " depth #" + std::to_string(IndexOf(depthParam));
        for (GObj* m : mapping) line += " #" + std::to_string(IndexOf(m));
        note(line);
        GObj* it =
            IterSeedImage(maps, int(pre.size()), mapping.data(), depthParam, depth, finalOnly,
                          omitPoints, tabulate, random, 0, nullptr, nullptr, nullptr);
        if (!it) return;
        GObjUpdateFrom(it);
        rowsBuilt_.insert(row);
        add(it);
        for (int i = 0; i < ArenaCountOf(it->children); ++i) add(GObjListAt(it->children, i));
    }

    // The intersections of a path with a function plot or a point's locus, one point per
    // crossing as the intersect command makes them; the page's function is plotted first when
    // the pool holds no such curve.
    void curveMeet() {
        const auto isCurve = [](GObj* o) {
            return GenusIsA(o->genus, kGenusFunctionPlot) || GenusIsA(o->genus, kGenusPointLocus);
        };
        GObj* curve = any(isCurve);
        if (!curve) {
            GObj* f = any([](GObj* o) { return GenusIsA(o->genus, kGenusFunction); });
            GObj* system = any([](GObj* o) { return o->constraint == kRowCoordSystem; });
            if (!f || !system) return;
            note("plot #" + std::to_string(IndexOf(f)) + " in #" + std::to_string(IndexOf(system)));
            uint16_t status = 0;
            curve = GObjCreate(kRowFunctionPlot, 0, gobjtest::Parents({f, system}), nullptr, 0, 1,
                               0, &status);
            if (!curve) return;
            GObjRecompute(curve, nullptr, 0);
            add(curve);
        }
        // The first path, from a random place on, that crosses the curve.
        GObj *a = nullptr, *b = nullptr;
        int n = 0;
        const size_t start = size_t(pick(int(pool_.size())));
        for (size_t k = 0; k < pool_.size() && n <= 0; ++k) {
            GObj* path = pool_[(start + k) % pool_.size()];
            if (path == curve || !GObjIsListed(path) ||
                !(GenusIsA(path->genus, kGenusDrawnPath) ||
                  GenusIsA(path->genus, kGenusSimplePath)))
                continue;
            a = path;
            b = curve;
            n = IsectOrderPair(&a, &b) ? IsectCountResults(a, b) : 0;
        }
        if (n <= 0) return;
        note("curve meet #" + std::to_string(IndexOf(a)) + " #" + std::to_string(IndexOf(b)) +
             " crossings " + std::to_string(n));
        for (int k = 0; k < n; ++k) {
            ArenaList values = 0;
            ASSERT_EQ(ArenaAppend(&values, uint32_t(k)), 1);
            uint16_t status = 0;
            GObj* obj = GObjCreate(kRowCurveMeet, 0, gobjtest::Parents({a, b}), nullptr, values, 1,
                                   0, &status);
            if (!obj) continue;
            GObjRecompute(obj, nullptr, 0);
            rowsBuilt_.insert(kRowCurveMeet);
            if (!(status & kStatusReused)) add(obj);
        }
    }

    // Style variants (dash 0-2, width 0-3, point size 0-3) and colours on random objects; the
    // use-label flag on others, labels with and without a text of their own (drawn from a stream
    // of its own, so the documents are otherwise those of the seed).
    void restyle() {
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
            if (flags_() % 4 == 0) {
                o->label.reserved = 1;
                if (o->label.level < kLabelMeasured) flaggedWithoutText_ = true;
                note("use-label #" + std::to_string(IndexOf(o)) + " level " +
                     std::to_string(o->label.level));
            }
            if (pick(3)) continue;
            // A colour computed from a parameter is the computation's, not a style.
            if (o->constraint == kRowParamColour) continue;
            // Classes drawn with the thin pen keep its width and dash, as the style commands
            // leave them.
            const bool thin = o->objClass < kObjClassCount &&
                              (ObjClassTable[o->objClass].classFlags & kObjClassThinPen);
            const int dash = pick(3), width = pick(4);
            if (!thin) {
                o->lineDash = dash;
                o->lineWidth = width;
            }
            o->pointSize = pick(4);
            o->colour = uint32_t(pick(256)) | uint32_t(pick(256)) << 8 | uint32_t(pick(256)) << 16;
            note("style #" + std::to_string(IndexOf(o)) + " dash " + std::to_string(o->lineDash) +
                 " width " + std::to_string(o->lineWidth) + " point " +
                 std::to_string(o->pointSize) + " colour " + std::to_string(o->colour));
            if (o->objClass < kObjClassCount &&
                (ObjClassTable[o->objClass].classFlags & kObjClassRecomputeAll))
                GObjRecompute(o, nullptr, 0);
        }
    }

    std::mt19937 random_;
    std::mt19937 flags_;
    bool flaggedWithoutText_ = false;
    std::string script_;
    std::vector<GObj*> pool_;
    std::set<int> rowsBuilt_;
    std::set<int> buttonKinds_;
};

class DocRoundTripProperty : public PaintFixture {
  protected:
    void SetUp() override {
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        PaintFixture::SetUp();
        ASSERT_EQ(StreamTableInit(), 0);
        ASSERT_TRUE(plattest::BuildTestFontTable());
        ASSERT_EQ(ImageStoreCreate(), 1);
        previousDiagnostic_ = ConstraintSetDiagnostic([](const char*) {});
    }
    void TearDown() override {
        ConstraintSetDiagnostic(previousDiagnostic_);
        MenuFlushUpdates();
        ImageStoreDestroy();
        plattest::FreeTestFontTable();
        StreamTableFree();
        PaintFixture::TearDown();
        fonts_.reset();
    }

    // The page painted whole through an off-screen view: its back buffer's bytes.
    // Its texts are laid out on the view's port first, as a view lays out the page it takes.
    static std::vector<uint8_t> Paint(SketchRecord* page) {
        SketchLayOutOnView(page);
        HeadlessView view(page, 400, 300);
        SketchLayOutTexts(page);
        view.PaintAll();
        const plat::PixelView p = view.BackBuffer();
        return std::vector<uint8_t>(p.data, p.data + size_t(p.stride) * size_t(p.height));
    }

    // One seed: "" or what failed, with the script.
    std::string RoundTrip(uint32_t seed, Generator* g) {
        ScopedDoc doc;
        doc->windowWidth = 400;
        doc->windowHeight = 300;
        g->Build(doc.get());
        if (testing::Test::HasFatalFailure()) return "the build failed";
        int rc = -1;
        const Bytes first = Save(doc.get(), 2, &rc);
        if (rc != 0) return "the first save answered " + std::to_string(rc);
        Opened o;
        Open(first, &o);
        if (!o.doc || o.rc != 0)
            return "the reopen answered " + std::to_string(o.rc) + " " +
                   std::string(o.message.begin(), o.message.end());
        int rc2 = -1;
        const Bytes second = Save(o.doc, 2, &rc2);
        if (rc2 != 0) return "the second save answered " + std::to_string(rc2);
        if (second != first) {
            size_t at = 0;
            while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
            std::string records;
            const auto a = doctest::DocRecords(first), b = doctest::DocRecords(second);
            for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
                if (i >= a.size() || i >= b.size() || a[i].tag != b[i].tag ||
                    a[i].body != b[i].body) {
                    records = " (first differing record " + std::to_string(i) + ", tag " +
                              std::to_string(i < a.size() ? a[i].tag : 0) + " / " +
                              std::to_string(i < b.size() ? b[i].tag : 0) + ":";
                    for (size_t k = 0; i < a.size() && k < a[i].body.size() && k < 24; ++k)
                        records += " " + std::to_string(a[i].body[k]);
                    records += " /";
                    for (size_t k = 0; i < b.size() && k < b[i].body.size() && k < 24; ++k)
                        records += " " + std::to_string(b[i].body[k]);
                    records += ")";
                    break;
                }
            return "the saves differ at byte " + std::to_string(at) + " of " +
                   std::to_string(first.size()) + " and " + std::to_string(second.size()) + records;
        }
        for (int p = 0;; ++p) {
            SketchRecord* page = DocSketchAt(doc.get(), p);
            SketchRecord* again = DocSketchAt(o.doc, p);
            if (!page && !again) break;
            if (!page || !again) return "page " + std::to_string(p + 1) + " is missing";
            const std::vector<uint8_t> before = Paint(page), after = Paint(again);
            if (before != after) {
                // Where the pixels differ, as a box (rows of 4-byte pixels).
                const size_t stride = before.size() / 300;
                int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
                size_t firstAt = 0;
                for (size_t i = 0; i < before.size() && i < after.size(); ++i)
                    if (before[i] != after[i]) {
                        const int x = int(i % stride / 4), y = int(i / stride);
                        if (n == 0) firstAt = i - i % stride % 4;
                        x0 = std::min(x0, x), y0 = std::min(y0, y);
                        x1 = std::max(x1, x), y1 = std::max(y1, y);
                        ++n;
                    }
                std::string near;
                int k = 1;
                for (GObj* ob = again->firstObject; ob; ob = ob->listNext, ++k)
                    if (ob->bounds.right >= x0 && ob->bounds.left <= x1 &&
                        ob->bounds.bottom >= y0 && ob->bounds.top <= y1)
                        near += " #" + std::to_string(k) + " row " +
                                std::to_string(ob->constraint) + " class " +
                                std::to_string(ob->objClass);
                return "page " + std::to_string(p + 1) + " paints other pixels near" + near + ": " +
                       std::to_string(n) + " bytes in (" + std::to_string(x0) + ", " +
                       std::to_string(y0) + ") - (" + std::to_string(x1) + ", " +
                       std::to_string(y1) + ") first " + std::to_string(before[firstAt]) + "," +
                       std::to_string(before[firstAt + 1]) + "," +
                       std::to_string(before[firstAt + 2]) + " / " +
                       std::to_string(after[firstAt]) + "," + std::to_string(after[firstAt + 1]) +
                       "," + std::to_string(after[firstAt + 2]);
            }
        }
        (void)seed;
        return "";
    }

    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
    ConstraintDiagnosticFn previousDiagnostic_ = nullptr;
};

// 1-26, then seeds that once failed (572; 142, 216 and 590 in scans of 1-1,000).
constexpr uint32_t kSeeds[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,  15,
                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 142, 216, 572, 590};

// Saves a document, opens the save and saves the copy again (the tests that build one page by
// hand).
void SaveReopenSave(DocRecord* doc, Bytes* first, Opened* o, Bytes* second) {
    int rc = -1;
    *first = Save(doc, 2, &rc);
    ASSERT_EQ(rc, 0);
    Open(*first, o);
    ASSERT_EQ(o->rc, 0);
    *second = Save(o->doc, 2, &rc);
    ASSERT_EQ(rc, 0);
}

TEST_F(DocRoundTripProperty, SaveReopenSaveIsExactOnRandomDocuments) {
    plottest::PrefsScope prefs;
    // What the generator leaves out shows in the test's report.
    for (const RowLeftOut& o : kRowsLeftOut)
        RecordProperty("row " + std::to_string(o.row) + " left out", o.why);
    for (const KindLeftOut& k : kKindsLeftOut) RecordProperty(k.kind, k.why);
    std::set<int> rows, buttons;
    bool flaggedWithoutText = false;
    for (uint32_t seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator g(seed);
        const std::string failure = RoundTrip(seed, &g);
        EXPECT_EQ(failure, "") << "seed " << seed << " script:\n" << g.script();
        rows.insert(g.rowsBuilt().begin(), g.rowsBuilt().end());
        buttons.insert(g.buttonKinds().begin(), g.buttonKinds().end());
        flaggedWithoutText = flaggedWithoutText || g.flaggedWithoutText();
    }
    EXPECT_TRUE(flaggedWithoutText) << "no use-label flag on a label without a text of its own";
    // Every row of the table but those left out was built by some seed.
    for (int row = 1; row < kConstraintCount; ++row)
        if (!LeftOut(row)) {
            EXPECT_TRUE(rows.count(row)) << "row " << row << " never built";
        }
    for (int kind = 0; kind < kBtnActionCount; ++kind)
        EXPECT_TRUE(buttons.count(kind)) << "button kind " << kind << " never built";
}

// The objects of each page of a document, in list order.
std::vector<std::vector<GObj*>> PageObjects(DocRecord* doc) {
    std::vector<std::vector<GObj*>> pages;
    for (int p = 0; SketchRecord* page = DocSketchAt(doc, p); ++p) {
        pages.emplace_back();
        for (GObj* ob = page->firstObject; ob && ob != kNoLink; ob = ob->listNext)
            pages.back().push_back(ob);
    }
    return pages;
}

// "" when every page of back holds its page of saved's objects less some left out, in their
// order and classes; else where not.
std::string KeptInOrder(const std::vector<std::vector<GObj*>>& saved,
                        const std::vector<std::vector<GObj*>>& back) {
    if (saved.size() != back.size())
        return std::to_string(back.size()) + " pages of " + std::to_string(saved.size());
    for (size_t p = 0; p < saved.size(); ++p) {
        size_t k = 0;
        for (GObj* ob : saved[p])
            if (k < back[p].size() && back[p][k]->objClass == ob->objClass) ++k;
        if (k != back[p].size())
            return "page " + std::to_string(p + 1) + " #" + std::to_string(k + 1) +
                   " is no object of the page saved, in order";
    }
    return "";
}

// "" when two reopened documents hold the same objects: class, construction, visibility, width,
// dash and point size; else the first difference.
std::string SameObjects(const std::vector<std::vector<GObj*>>& a,
                        const std::vector<std::vector<GObj*>>& b) {
    if (a.size() != b.size())
        return std::to_string(b.size()) + " pages of " + std::to_string(a.size());
    for (size_t p = 0; p < a.size(); ++p) {
        const std::string at = "page " + std::to_string(p + 1);
        if (a[p].size() != b[p].size())
            return at + ": " + std::to_string(b[p].size()) + " objects of " +
                   std::to_string(a[p].size());
        for (size_t i = 0; i < a[p].size(); ++i) {
            const GObj* x = a[p][i];
            const GObj* y = b[p][i];
            if (x->objClass != y->objClass || x->constraint != y->constraint ||
                x->hidden != y->hidden || x->lineWidth != y->lineWidth ||
                x->lineDash != y->lineDash || x->pointSize != y->pointSize)
                return at + " #" + std::to_string(i + 1) + " (row " +
                       std::to_string(x->constraint) + " class " + std::to_string(x->objClass) +
                       ")";
        }
    }
    return "";
}

// The compatible and the previous version's types over the same random documents. Every save
// reopens (the previous version's as a copy) with its pages, each holding the objects saved less
// those left out, in order; objects left out come with the code that asks before the file
// replaces another. What the type holds is held: the reopened document saved again in the same
// type leaves nothing out, and reopens with the same objects.
TEST_F(DocRoundTripProperty, SavesInTheOlderTypesReopenWithWhatTheyHold) {
    plottest::PrefsScope prefs;
    const struct {
        int saveType;
        int saved;     // the code of a save that leaves nothing out
        int reopened;  // the code of the reopen
    } types[] = {{1, 0, 0}, {0, kDocSaveOlder, kDocFromOlder}};
    for (uint32_t seed : kSeeds) {
        Generator g(seed);
        ScopedDoc doc;
        doc->windowWidth = 400;
        doc->windowHeight = 300;
        g.Build(doc.get());
        ASSERT_FALSE(testing::Test::HasFatalFailure()) << "seed " << seed;
        const auto saved = PageObjects(doc.get());
        for (const auto& type : types) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", save type " +
                         std::to_string(type.saveType) + "\nscript:\n" + g.script());
            int rc = -1;
            const Bytes bytes = Save(doc.get(), type.saveType, &rc);
            ASSERT_LT(rc, kDocNotADocument);
            Opened o;
            Open(bytes, &o);
            EXPECT_EQ(o.rc, type.reopened) << std::string(o.message.begin(), o.message.end());
            if (!o.doc) continue;
            const auto back = PageObjects(o.doc);
            EXPECT_EQ(KeptInOrder(saved, back), "");
            size_t before = 0, after = 0;
            for (const auto& page : saved) before += page.size();
            for (const auto& page : back) after += page.size();
            if (after < before) {
                EXPECT_GE(rc, kDocLostObjects) << after << " objects of " << before;
            }

            int rc2 = -1;
            const Bytes again = Save(o.doc, type.saveType, &rc2);
            EXPECT_EQ(rc2, type.saved) << "saving what the type held";
            Opened o2;
            Open(again, &o2);
            EXPECT_EQ(o2.rc, type.reopened);
            if (!o2.doc) continue;
            EXPECT_EQ(SameObjects(back, PageObjects(o2.doc)), "");
        }
    }
}

// What a caption says as plain text.
std::string PlainSays(GObj* obj) {
    MfsNode* tree = reinterpret_cast<TextObject*>(obj)->tree;
    MfsWriteContext ctx{nullptr, nullptr, kMfsWritePlain, 9, nullptr};
    std::string text(MfsWriteTemplate(tree, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(tree, text.data(), text.size(), &ctx);
    return text;
}

// A caption of the text tool edited to "Prikaz: " and a reference to target, as the editor makes a
// dynamic caption (in the current sketch); null when a step fails.
GObj* DynamicCaptionOver(GObj* target) {
    TextServicesGuard noEdit(NoEditTextServices());
    GObj* caption = CaptionNewAtPointBody(30, 30, 200, 0);
    if (!caption || CaptionEditToReference(caption, u"Prikaz: ", target, 0).result != 1)
        return nullptr;
    return caption;
}

// The last text object of a page, null when it has none.
GObj* LastTextOf(SketchRecord* page) {
    GObj* text = nullptr;
    for (GObj* ob = page->firstObject; ob && ob != kNoLink; ob = ob->listNext)
        if (ob->objClass == kClassText) text = ob;
    return text;
}

// A dynamic caption saved in the compatible and the previous version's types reopens with the
// caption on its page. Over a point it stays a dynamic caption of the point; over a coordinate
// system, which those types cannot list in a text, it is written as a plain caption of what it
// says, and the save asks. Either way with or without numeric data of its own (a file's record
// gives a dynamic caption one; the plain caption's record has no place for it).
TEST_F(DocRoundTripProperty, ADynamicCaptionSavedInTheOlderTypesReopens) {
    plottest::PrefsScope prefs;
    const struct {
        const char* what;
        bool overSystem;
        bool withValue;
    } rows[] = {
        {"over a point", false, false},
        {"over a point, with a value", false, true},
        {"over a coordinate system", true, false},
        {"over a coordinate system, with a value", true, true},
    };
    const struct {
        int saveType;
        int reopened;
    } types[] = {{1, 0}, {0, kDocFromOlder}};
    for (const auto& row : rows) {
        ScopedDoc doc;
        doc->windowWidth = 400;
        doc->windowHeight = 300;
        GObj* target = nullptr;
        GObj* caption = nullptr;
        SketchRecord* page = doctest::AddPage(doc.get(), [&] {
            target = row.overSystem ? GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0)
                                    : geomtest::FreePoint(120, 90);
            ASSERT_NE(target, nullptr);
            caption = DynamicCaptionOver(target);
            ASSERT_NE(caption, nullptr);
            ASSERT_EQ(caption->constraint, kRowDynamicText);
            if (row.withValue) caption->values = gobjtest::Values({0.25});
        });
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        for (MfsStyle& style : page->settings.textStyles) style.font = 1;
        const std::string says = PlainSays(caption);
        ASSERT_NE(says.find("Prikaz: "), std::string::npos) << says;
        for (const auto& type : types) {
            SCOPED_TRACE(std::string(row.what) + ", save type " + std::to_string(type.saveType));
            int rc = -1;
            const Bytes bytes = Save(doc.get(), type.saveType, &rc);
            EXPECT_EQ(rc, type.saveType == 0 ? kDocSaveOlder
                          : row.overSystem   ? kDocSaveReduced
                                             : 0);
            doctest::InSketch(page, [&] {
                EXPECT_EQ(caption->constraint, kRowDynamicText) << "the page keeps its caption";
                EXPECT_EQ(GObjListAt(caption->parents, 0), target);
            });
            Opened o;
            Open(bytes, &o);
            ASSERT_EQ(o.rc, type.reopened) << std::string(o.message.begin(), o.message.end());
            ASSERT_NE(o.doc, nullptr);
            EXPECT_EQ(PageObjects(o.doc)[0].size(), PageObjects(doc.get())[0].size());
            GObj* back = LastTextOf(DocSketchAt(o.doc, 0));
            ASSERT_NE(back, nullptr) << "the caption is on the reopened page";
            doctest::InSketch(DocSketchAt(o.doc, 0), [&] {
                if (row.overSystem) {
                    EXPECT_EQ(back->constraint, kRowFree);
                    EXPECT_EQ(back->genus, kGenusCaption);
                    EXPECT_EQ(GObjParentCount(back), 0);
                } else {
                    EXPECT_EQ(back->constraint, kRowDynamicText);
                    ASSERT_EQ(GObjParentCount(back), 1);
                    EXPECT_EQ(GObjListAt(back->parents, 0)->objClass, kClassPoint);
                }
            });
            EXPECT_EQ(PlainSays(back), says);
        }
    }
}

// A dynamic caption that holds numeric data (from a file's record) and whose reference is taken
// back by undo is a plain caption again: saved in every type it reopens, saying what it says.
TEST_F(DocRoundTripProperty, ACaptionWhoseReferenceIsUndoneReopens) {
    plottest::PrefsScope prefs;
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    GObj* caption = nullptr;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        caption = DynamicCaptionOver(geomtest::FreePoint(120, 90));
        ASSERT_NE(caption, nullptr);
        caption->values = gobjtest::Values({0.25});
        ASSERT_EQ(UndoStep(1), 0);
        ASSERT_EQ(caption->constraint, kRowFree);
        ASSERT_EQ(GObjParentCount(caption), 0);
    });
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    const std::string says = PlainSays(caption);
    const struct {
        int saveType;
        int saved;
        int reopened;
    } types[] = {{2, 0, 0}, {1, 0, 0}, {0, kDocSaveOlder, kDocFromOlder}};
    for (const auto& type : types) {
        SCOPED_TRACE("save type " + std::to_string(type.saveType));
        int rc = -1;
        const Bytes bytes = Save(doc.get(), type.saveType, &rc);
        EXPECT_EQ(rc, type.saved);
        Opened o;
        Open(bytes, &o);
        ASSERT_EQ(o.rc, type.reopened) << std::string(o.message.begin(), o.message.end());
        ASSERT_NE(o.doc, nullptr);
        GObj* back = LastTextOf(DocSketchAt(o.doc, 0));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->constraint, kRowFree);
        EXPECT_EQ(PlainSays(back), says);
    }
}

// The colour an axis's numbers are drawn in: its text style's, else the axis's own.
uint32_t AxisNumberColour(const GObj* axis) {
    const MfsStyle& s = axis->textStyle;
    if (s.red <= 0 && s.green <= 0 && s.blue <= 0) return axis->colour & 0xFFFFFF;
    return uint32_t(std::max(s.red - 1, 0)) | uint32_t(std::max(s.green - 1, 0)) << 8 |
           uint32_t(std::max(s.blue - 1, 0)) << 16;
}

// The compatible and the previous version's types keep no text style for an axis: read back, its
// numbers take the default face and size in the axis's colour. An axis whose numbers then show
// otherwise (face, size or colour) is a reduction the save asks about; one already in that style
// asks nothing at the compatible type. The verdicts are checked against the reopened page.
TEST_F(DocRoundTripProperty, AnAxisStyleTheOlderTypesDoNotHoldIsAskedAbout) {
    plottest::PrefsScope prefs;
    MfsStyle heldByOlder{};
    DefaultFontSize(&heldByOlder);
    const struct {
        const char* what;
        std::function<void(MfsStyle*)> restyle;  // the axes' style, from the page's
        bool reduced;
    } rows[] = {
        {"the page's style for axes", [](MfsStyle*) {}, true},
        {"the default face and size, no colour of its own",
         [&](MfsStyle* s) {
             s->font = heldByOlder.font;
             s->size = heldByOlder.size;
             s->red = s->green = s->blue = 0;
         },
         false},
        {"the default face and size, bold",
         [&](MfsStyle* s) {
             s->font = heldByOlder.font;
             s->size = heldByOlder.size;
             s->red = s->green = s->blue = 0;
             s->bold = 2;
         },
         false},
        {"the default face, another size",
         [&](MfsStyle* s) {
             s->font = heldByOlder.font;
             s->size = 20;
             s->red = s->green = s->blue = 0;
         },
         true},
        {"the default face and size, a red of its own",
         [&](MfsStyle* s) {
             s->font = heldByOlder.font;
             s->size = heldByOlder.size;
             s->red = 256;
             s->green = s->blue = 1;
         },
         true},
    };
    ASSERT_GT(heldByOlder.font, 0) << "the test fonts hold the default face";
    const struct {
        int saveType;
        int question;  // the code a reduction answers
        bool alwaysAsks;
    } types[] = {{1, kDocSaveReduced, false}, {0, kDocSaveOlder, true}};
    for (const auto& row : rows) {
        ScopedDoc doc;
        doc->windowWidth = 400;
        doc->windowHeight = 300;
        std::vector<GObj*> axes;
        doctest::AddPage(doc.get(), [&] {
            GObj* system = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
            ASSERT_NE(system, nullptr);
            for (GObj* ob = CurrentSketch->firstObject; ob; ob = ob->listNext)
                if (ob->objClass == kClassAxis) axes.push_back(ob);
        });
        ASSERT_EQ(axes.size(), 2u);
        for (GObj* axis : axes) row.restyle(&axis->textStyle);
        for (const auto& type : types) {
            SCOPED_TRACE(std::string(row.what) + ", save type " + std::to_string(type.saveType));
            int rc = -1;
            const Bytes bytes = Save(doc.get(), type.saveType, &rc);
            Opened o;
            Open(bytes, &o);
            ASSERT_NE(o.doc, nullptr);
            std::vector<GObj*> back;
            for (GObj* ob = DocSketchAt(o.doc, 0)->firstObject; ob; ob = ob->listNext)
                if (ob->objClass == kClassAxis) back.push_back(ob);
            ASSERT_EQ(back.size(), axes.size());
            bool differs = false;
            for (size_t i = 0; i < axes.size(); ++i)
                differs |= back[i]->textStyle.font != axes[i]->textStyle.font ||
                           back[i]->textStyle.size != axes[i]->textStyle.size ||
                           back[i]->textStyle.bold != axes[i]->textStyle.bold ||
                           AxisNumberColour(back[i]) != AxisNumberColour(axes[i]);
            EXPECT_EQ(differs, row.reduced) << "what the reopened page shows";
            EXPECT_EQ(rc, type.alwaysAsks ? kDocSaveOlder : row.reduced ? type.question : 0);
        }
    }
}

// Texts of coordinates, measurements and a function over the program's coordinate system read back
// with the values they showed: the system's origin and units come back with its axes, so every
// caption over it says and paints the same.
TEST_F(DocRoundTripProperty, CaptionsOverACoordinateSystemSayTheSameAfterTheReopen) {
    plottest::PrefsScope prefs;
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    // Coordinates of a point and its polar ones, its polar distance and direction, the coordinate
    // distances of two points, a segment's slope, a function of a picture's heights.
    const int rows[] = {57, 88, 75, 76, 102, 103, 101};
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        GObj* system = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(system, nullptr);
        GObj* a = geomtest::FreePoint(230, 110);
        GObj* b = geomtest::FreePoint(290, 60);
        GObj* segment = geomtest::Build(kRowSegment, {a, b});
        const int32_t index = meshscene::StorePicture(
            12, 9, [](int x, int y) { return 0xFF000000u | uint32_t(x * y); });
        ASSERT_NE(index, 0);
        GObj* picture = meshscene::FreePicture(12, 9, index, {1, 0, 40, 0, 1, 200});
        ASSERT_NE(picture, nullptr);
        GObjRecompute(picture, nullptr, 0);
        for (const int row : rows) {
            SCOPED_TRACE("row " + std::to_string(row));
            const int genus = ParentTemplateTable[ConstraintTable[row].parentTemplate][0];
            GObj* first = genus == kGenusPicture            ? picture
                          : GenusIsA(segment->genus, genus) ? segment
                                                            : a;
            std::vector<GObj*> parents = {first};
            if (row == 102) parents.push_back(b);
            parents.push_back(system);
            ArenaList list = 0;
            for (GObj* p : parents) ASSERT_EQ(GObjListAppend(&list, p), 1);
            ASSERT_TRUE(ConstraintCheckTemplate(list, row));
            uint16_t status = 0;
            GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
            ASSERT_NE(obj, nullptr);
            if (obj->objClass == kClassMeasure || obj->objClass == kClassCalc)
                MeasurePlace(obj, nullptr);
            GObjRecompute(obj, nullptr, 0);
            EXPECT_TRUE(obj->defined);
        }
    });
    ASSERT_NE(page, nullptr);
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 400, 300};
    Bytes first, second;
    Opened o;
    SaveReopenSave(doc.get(), &first, &o, &second);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(second == first);
    SketchRecord* again = DocSketchAt(o.doc, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Paint(again), Paint(page));
    // What each caption says, object by object.
    int captions = 0;
    for (GObj *x = page->firstObject, *y = again->firstObject; x && y;
         x = x->listNext, y = y->listNext) {
        if (std::find(std::begin(rows), std::end(rows), x->constraint) == std::end(rows)) continue;
        SCOPED_TRACE("row " + std::to_string(x->constraint));
        ASSERT_EQ(y->constraint, x->constraint);
        EXPECT_EQ(y->defined, x->defined);
        EXPECT_EQ(CaptionSays(y), CaptionSays(x));
        ++captions;
    }
    EXPECT_EQ(captions, int(std::size(rows)));
}

// A page read without a view lays its texts out when its view takes it; a table among them holds
// text records in its cells but no caption tree, and is left to its own layout.
TEST_F(DocRoundTripProperty, ATableOnAReopenedPageIsNoCaptionToLayOut) {
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    GObj* table = nullptr;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        for (int row = 0; row < kConstraintCount && !table; ++row)
            if (ConstraintTable[row].objClass == kClassTable)
                table = meshscene::FreeObject(kClassTable, ConstraintTable[row].genus);
    });
    ASSERT_NE(table, nullptr);
    table->defined = 1;
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 400, 300};
    int rc = -1;
    const Bytes bytes = Save(doc.get(), 2, &rc);
    ASSERT_EQ(rc, 0);
    Opened o;
    Open(bytes, &o);
    ASSERT_EQ(o.rc, 0);
    SketchRecord* again = DocSketchAt(o.doc, 0);
    ASSERT_NE(again, nullptr);
    // The view takes the page: its texts are laid out, the table's cells untouched.
    EXPECT_EQ(Paint(again), Paint(page));
}

// A locus of a coordinates text moves the text's point round its path to take the samples; the
// text also heads a table, so each sample works it out. When the locus puts its driver back, the
// text is worked out again and shows where its point stands, not the last sample's place, and
// the page saves that text.
TEST_F(DocRoundTripProperty, ATextALocusSamplesShowsItsPointWhereTheSamplesLeaveIt) {
    plottest::PrefsScope prefs;
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    std::string sampled, fresh;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        GObj* system = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(system, nullptr);
        GObj* circle = geomtest::Build(
            kRowCircle, {geomtest::FreePoint(200, 150), geomtest::FreePoint(260, 150)});
        GObj* driver = geomtest::Build(kRowPointOnPath, {circle}, {0.0, 1.0});
        ASSERT_NE(driver, nullptr);
        uint16_t status = 0;
        GObj* text =
            GObjCreate(57, 0, gobjtest::Parents({driver, system}), nullptr, 0, 1, 0, &status);
        ASSERT_NE(text, nullptr);
        GObjRecompute(text, nullptr, 0);
        GObj* table = GObjCreate(kRowValueTable, 0, gobjtest::Parents({text}), nullptr,
                                 gobjtest::Values({0.5}), 1, 0, &status);
        ASSERT_NE(table, nullptr);
        GObjRecompute(table, nullptr, 0);
        GObj* locus = LocusCreate(circle, text, driver, nullptr, &status);
        ASSERT_NE(locus, nullptr);
        GObjRecompute(locus, nullptr, 0);
        ASSERT_TRUE(locus->defined);
        sampled = CaptionSays(text);
        GObjRecompute(text, nullptr, 0);
        fresh = CaptionSays(text);
        // Left as the samples left it for the save below.
        GObjRecompute(locus, nullptr, 0);
    });
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(sampled, fresh);
    Bytes first, second;
    Opened o;
    SaveReopenSave(doc.get(), &first, &o, &second);
    EXPECT_EQ(first, second);
    // The reopened page samples its locus as it reads: its text says the same.
    GObj* again = nullptr;
    for (int p = 0; SketchRecord* s = DocSketchAt(o.doc, p); ++p)
        for (GObj* obj = s->firstObject; obj && !again; obj = obj->listNext)
            if (obj->constraint == 57) again = obj;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CaptionSays(again), fresh);
}

// A table of a function of a transformed picture's heights. Reading the page back, the function
// rebuilds its caption, which names the image and so derives the image's name; that rename
// refreshes the table while the function still holds the caption it is replacing. The table's
// live row shows the rebuilt caption, as the saved page had it.
TEST_F(DocRoundTripProperty, ATableOfAFunctionOfAPictureReadsBackAsSaved) {
    plottest::PrefsScope prefs;
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        GObj* system = GraphCreateAxesObjects(0, kCoordSysSquare, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(system, nullptr);
        const int32_t index = meshscene::StorePicture(
            12, 9, [](int x, int y) { return 0xFF000000u | uint32_t(x * y); });
        ASSERT_NE(index, 0);
        GObj* picture = meshscene::FreePicture(12, 9, index, {1, 0, 40, 0, 1, 200});
        ASSERT_NE(picture, nullptr);
        GObjRecompute(picture, nullptr, 0);
        uint16_t status = 0;
        constexpr int kRowTranslateByVector = 20;
        GObj* image = GObjCreate(
            kRowTranslateByVector, 0,
            gobjtest::Parents({picture, geomtest::FreePoint(10, 10), geomtest::FreePoint(60, 30)}),
            nullptr, 0, 1, 0, &status);
        ASSERT_NE(image, nullptr);
        GObjRecompute(image, nullptr, 0);
        GObj* f = DataFunction(image, system, &status);
        ASSERT_NE(f, nullptr);
        GObjRecompute(f, nullptr, 0);
        GObj* t = GObjCreate(kRowValueTable, 0, gobjtest::Parents({f}), nullptr, 0, 1, 0, &status);
        ASSERT_NE(t, nullptr);
        GObjRecompute(t, nullptr, 0);
    });
    ASSERT_NE(page, nullptr);
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 400, 300};
    Bytes first, second;
    Opened o;
    SaveReopenSave(doc.get(), &first, &o, &second);
    ASSERT_FALSE(HasFatalFailure());
    const auto a = doctest::DocRecords(first), b = doctest::DocRecords(second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].tag == uint32_t(kTableStoredTag)) {
            EXPECT_EQ(std::string(b[i].body.begin(), b[i].body.end()),
                      std::string(a[i].body.begin(), a[i].body.end()));
        }
    EXPECT_TRUE(second == first);
    SketchRecord* again = DocSketchAt(o.doc, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Paint(again), Paint(page));
}

// Names derived on first use while a reopened page is computed: a table's header of one
// measurement, built as another measurement's name is derived, derives a name in turn. Every
// header reads back as the measurement's caption names it, as the saved page had it.
TEST_F(DocRoundTripProperty, TableHeadersOfMeasurementsNamedWhileThePageComputes) {
    plottest::PrefsScope prefs;
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        GObj* ab = geomtest::Build(kRowSegment,
                                   {geomtest::FreePoint(40, 40), geomtest::FreePoint(140, 60)});
        GObj* cd = geomtest::Build(kRowSegment,
                                   {geomtest::FreePoint(60, 140), geomtest::FreePoint(200, 110)});
        // Measured as the tools measure: named, placed, computed.
        const auto measure = [](int row, GObj* parent) {
            uint16_t status = 0;
            GObj* m = GObjCreate(row, 0, gobjtest::Parents({parent}), nullptr, 0, 1, 0, &status);
            EXPECT_NE(m, nullptr) << "row " << row;
            if (!m) return m;
            LabelAutoNameBody(m);
            MeasurePlace(m, nullptr);
            GObjRecompute(m, nullptr, 0);
            return m;
        };
        GObj* length = measure(43, ab);
        GObj* slope = measure(53, cd);
        ASSERT_TRUE(length && slope);
        for (auto parents : {std::initializer_list<GObj*>{length, slope}, {slope}}) {
            uint16_t status = 0;
            GObj* t = GObjCreate(kRowValueTable, 0, gobjtest::Parents(parents), nullptr, 0, 1, 0,
                                 &status);
            ASSERT_NE(t, nullptr);
            GObjRecompute(t, nullptr, 0);
        }
    });
    ASSERT_NE(page, nullptr);
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 400, 300};
    Bytes first, second;
    Opened o;
    SaveReopenSave(doc.get(), &first, &o, &second);
    ASSERT_FALSE(HasFatalFailure());
    const auto a = doctest::DocRecords(first), b = doctest::DocRecords(second);
    ASSERT_EQ(a.size(), b.size());
    int tableRecords = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].tag, b[i].tag);
        if (a[i].tag != uint32_t(kTableStoredTag)) continue;
        ++tableRecords;
        EXPECT_EQ(std::string(b[i].body.begin(), b[i].body.end()),
                  std::string(a[i].body.begin(), a[i].body.end()));
    }
    EXPECT_EQ(tableRecords, 2);
    EXPECT_TRUE(second == first);
}

// A table of one measurement in several columns, made before the measurement's parents are
// named: the first header names them, and that rename reaches the table while it makes its
// headers. Every column is headed by the measurement's full name, as the reopened table heads
// them, and the saves are the same.
TEST_F(DocRoundTripProperty, ColumnsOfOneSourceNamedWhileTheHeadersAreMadeAreHeadedAlike) {
    plottest::PrefsScope prefs;
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    GObj* table = nullptr;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        GObj* distance = DistanceToAMirroredPerpendicular();
        ASSERT_NE(distance, nullptr);
        uint16_t status = 0;
        table = GObjCreate(kRowValueTable, 0, gobjtest::Parents({distance, distance, distance}),
                           nullptr, 0, 1, 0, &status);
        ASSERT_NE(table, nullptr);
        GObjRecompute(table, nullptr, 0);
    });
    ASSERT_NE(page, nullptr);
    const auto header = [](GObj* t, int column) {
        return MarkupSays(TableCellAt(t, 1, column)->node);
    };
    const std::string first = header(table, 1);
    EXPECT_NE(first.find("Udaljenost"), std::string::npos) << first;
    for (int column = 2; column <= 3; ++column)
        EXPECT_EQ(header(table, column), first) << "column " << column;
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 400, 300};
    Bytes saved, again;
    Opened o;
    SaveReopenSave(doc.get(), &saved, &o, &again);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(again == saved);
}

// Two tables of one measurement made before the measurement's parents are named: the first
// table's header names them, and that rename reaches the second table while the measurement is
// still being named. Both tables head it by its full name, before the save and after the reopen.
TEST_F(DocRoundTripProperty, TablesOfASourceNamedWhileAnotherTableHeadsItHeadItAlike) {
    plottest::PrefsScope prefs;
    ScopedDoc doc;
    doc->windowWidth = 400;
    doc->windowHeight = 300;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        GObj* distance = DistanceToAMirroredPerpendicular();
        ASSERT_NE(distance, nullptr);
        uint16_t status = 0;
        // Two tables (one and two columns: the same parents would make one table).
        GObj* tables[2] = {};
        for (int i = 0; i < 2; ++i) {
            tables[i] = GObjCreate(
                kRowValueTable, 0,
                i ? gobjtest::Parents({distance, distance}) : gobjtest::Parents({distance}),
                nullptr, 0, 1, 0, &status);
            ASSERT_NE(tables[i], nullptr);
        }
        GObjRecompute(tables[0], nullptr, 0);
        GObjRecompute(tables[1], nullptr, 0);
    });
    ASSERT_NE(page, nullptr);
    const auto headers = [](SketchRecord* s) {
        std::vector<std::string> out;
        for (GObj* t = s->firstObject; t; t = t->listNext) {
            if (t->constraint != kRowValueTable) continue;
            out.push_back(MarkupSays(TableCellAt(t, 1, 1)->node));
        }
        return out;
    };
    const std::vector<std::string> made = headers(page);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0].find("Udaljenost"), std::string::npos) << made[0];
    EXPECT_EQ(made[1], made[0]);
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 400, 300};
    Bytes saved, again;
    Opened o;
    SaveReopenSave(doc.get(), &saved, &o, &again);
    ASSERT_FALSE(HasFatalFailure());
    SketchRecord* back = DocSketchAt(o.doc, 0);
    ASSERT_NE(back, nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(back, &previous);
    EXPECT_EQ(headers(back), made);
    SketchSetCurrent(previous, nullptr);
    EXPECT_TRUE(again == saved);
    EXPECT_TRUE(Paint(back) == Paint(page));
}

// A picture placed by three points reads all three: a stored one with fewer is dropped as a
// construction whose parents do not fit, not computed from parents it does not have.
TEST_F(DocRoundTripProperty, APictureByPointsWithTooFewPointsIsDropped) {
    int row = -1;
    for (int r = 0; r < kConstraintCount && row < 0; ++r)
        if (ConstraintTable[r].compute == PicComputeByThreePoints) row = r;
    ASSERT_GE(row, 0);
    ScopedDoc doc;
    SketchRecord* page = doctest::AddPage(doc.get(), [&] {
        GObj* a = geomtest::FreePoint(10, 10);
        GObj* b = geomtest::FreePoint(60, 10);
        GObj* c = geomtest::FreePoint(10, 50);
        uint16_t status = 0;
        ASSERT_NE(GObjCreate(row, 0, gobjtest::Parents({a, b, c}), nullptr, 0, 1, 0, &status),
                  nullptr);
    });
    ASSERT_NE(page, nullptr);
    for (const uint32_t points : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        int rc = -1;
        auto records = sketchtest::Records(sketchtest::Write(page, 1, 2, &rc));
        ASSERT_EQ(rc, 0);
        // The picture's parent record names only the first points.
        auto parents = std::find_if(records.begin(), records.end(),
                                    [](const sketchtest::Record& r) { return r.tag == 2002; });
        ASSERT_NE(parents, records.end());
        parents->body = points == 1 ? sketchtest::U32s({1, 1}) : sketchtest::U32s({2, 1, 2});
        SketchRecord* back = nullptr;
        EXPECT_EQ(sketchtest::Read(sketchtest::Join(records), 1, 2, &back), 12);
        ASSERT_NE(back, nullptr);
        int objects = 0;
        for (GObj* o = back->firstObject; o; o = o->listNext) ++objects;
        EXPECT_EQ(objects, 3) << "the points only";
        SketchRecord* previous = nullptr;
        SketchSetCurrent(back, &previous);
        SketchDestroy(back);
        SketchSetCurrent(previous == back ? nullptr : previous, nullptr);
    }
}

}  // namespace
