// Calculation objects: installing definitions, genus from dimensions, parameter ranges and
// values, clones, and the stored trailer.
#include "calc/calcobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "calc/calcsvc.h"
#include "calc/exprvector.h"
#include "calc/measure.h"
#include "docfile/pickle.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/support/arena_probe.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/textargs.h"
#include "text/textsvc.h"

using calctest::AsCalc;
using calctest::Candidates;
using calctest::MakeMeasurement;
using calctest::MakeParameter;
using calctest::Toks;

namespace {

// Construction numbers, passed to create and MakeMeasurement to choose what kind of object is
// made.
constexpr int kRowCalc = 56;
constexpr int kRowLength = 43;
constexpr int kRowAngle = 48;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A creation record holding a kernel-heap copy of the tokens (freed unless installed).
struct Record {
    // Installing a definition takes over the token array and sets this pointer to null, so the
    // destructor frees just what was not installed. The array must therefore come from the kernel
    // heap and not from a vector.
    CalcCreationRecord rec = {};
    Record(std::string_view notation, int form = kCalcFormCalculation) {
        set(Toks(notation), form);
    }
    // Replaces the tokens of a record already filled. An empty list gives a null array and count
    // 0, the shape used below for a function defined by data.
    void set(const std::vector<CalcToken>& t, int form) {
        KernelFree(rec.tokens);
        rec.form = form;
        rec.count = int(t.size());
        // Two bytes for each token, the size of a CalcToken, both here and in the copy.
        rec.tokens = t.empty() ? nullptr : static_cast<CalcToken*>(KernelAlloc(2 * t.size(), 0));
        if (!t.empty()) std::memcpy(rec.tokens, t.data(), 2 * t.size());
    }
    ~Record() { KernelFree(rec.tokens); }
};

// A class-11 object of the construction, made through object creation with the record.
GObj* create(int construction, std::initializer_list<GObj*> parents, CalcCreationRecord* rec) {
    // In the record's tokens $0, $1 and so on are indexes into the candidates in the order given.
    // Installation may drop or reorder them, so the tests read the parents back from the object
    // afterwards.
    GObjTemplate templ = {};
    templ.constraint = construction;
    templ.objClass = 11;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    return GObjCreateWithParents(&templ, rec, Candidates(parents), 0, nullptr, 1, 0, &status, 0);
}

// Returns a copy, so a list taken before a change can still be compared once the object's own
// array has been replaced.
std::vector<CalcToken> tokensOf(GObj* obj) {
    const CalcObject* c = AsCalc(obj);
    return {c->tokens, c->tokens + c->tokenCount};
}

// The references are resolved to pointers, so a test can list the expected parents as the objects
// it made.
std::vector<GObj*> parentsOf(GObj* obj) {
    std::vector<GObj*> out;
    for (ObjRef r : calctest::ParentsOf(obj)) out.push_back(ObjRefDeref(r));
    return out;
}

}  // namespace

TEST(CalcInstall, DeduplicatesParentsAndRenumbersTokens) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(2);
    GObj* b = MakeParameter(5);
    // Candidate 2 is the same object as candidate 0, so both uses of $2 must become $0 and the
    // object keeps two parents, not three.
    Record r("$0+$1*$2+$2");
    GObj* c = create(kRowCalc, {a, b, a}, &r.rec);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(parentsOf(c), (std::vector<GObj*>{a, b}));
    EXPECT_EQ(tokensOf(c), Toks("$0+$1*$0+$0"));
    EXPECT_EQ(r.rec.tokens, nullptr);  // taken over
    double v = 0;
    ASSERT_EQ(CalcComputeValue(c, nullptr), 1);
    v = AsCalc(c)->part.num.value;
    // a is 2 and b is 5: 2 + 5 * 2 + 2 = 14. A token renumbered to the wrong parent would change
    // the sum.
    EXPECT_DOUBLE_EQ(v, 2 + 5 * 2 + 2);
    EXPECT_EQ(CalcObjForm(c), kCalcFormCalculation);
    EXPECT_EQ(AsCalc(c)->notation, 0);
}

TEST(CalcInstall, DerivativeKeepsItsSourceFirst) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(3);
    GObj* f = calctest::MakeFunction("x^2", {});
    ASSERT_NE(f, nullptr);
    // The derived tokens need not name the source; the source stays parent 0 all the same, and
    // the parents the tokens name follow it. A plain function keeps only what its tokens name.
    struct Case {
        int construction;
        std::vector<GObj*> parents;
    };
    // The tokens name just candidate 1, which is a. Construction 90 still keeps f as parent 0,
    // giving f and a, while construction 85 drops the unnamed f and keeps a alone.
    for (const Case& k : {Case{90, {f, a}}, Case{85, {a}}}) {
        SCOPED_TRACE(k.construction);
        Record r("$1*x", 0);
        GObj* d = create(k.construction, {f, a}, &r.rec);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(parentsOf(d), k.parents);
    }
}

TEST(CalcInstall, FailedParseKeepsThePreviousDefinition) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(2);
    GObj* b = MakeParameter(3);
    Record r("$0*$1");
    GObj* c = create(kRowCalc, {a, b}, &r.rec);
    ASSERT_NE(c, nullptr);
    const int genus = c->genus;
    const auto tokens = tokensOf(c);
    // The address of the code, not a copy of it: finding it unchanged below shows that the program
    // was neither freed nor rebuilt.
    const uint16_t* code = AsCalc(c)->program.code;

    // An operator with nothing after it does not parse, so the definition is refused before
    // anything in the object is replaced.
    Record bad("$0+");
    EXPECT_EQ(CalcApplyDefinition(c, &bad.rec), 0);
    EXPECT_EQ(parentsOf(c), (std::vector<GObj*>{a, b}));
    EXPECT_EQ(tokensOf(c), tokens);
    EXPECT_EQ(AsCalc(c)->program.code, code);
    EXPECT_EQ(c->genus, genus);

    // A definition too long for the stored count is refused the same way.
    Record huge("1");
    // 65536 tokens are one more than the 16-bit count of a stored record can hold. The tokens
    // themselves are plain digits, so the length is the reason for the refusal.
    huge.set(std::vector<CalcToken>(65536, 1), kCalcFormCalculation);
    EXPECT_EQ(CalcApplyDefinition(c, &huge.rec), 0);
    EXPECT_EQ(tokensOf(c), tokens);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST(CalcInstall, OutOfMemoryAtEachStepLeavesTheObjectAsBefore) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(2);
    GObj* b = MakeParameter(3);
    // Both definitions bring a caption of their own, placed differently, so that a caption left
    // half-installed shows.
    auto withCaption = [](Record& r, int x, int precision) {
        // The caption in the record is a tree of its own, which the caller owns until a definition
        // is installed.
        ASSERT_EQ(CaptionInitFormat(12, &r.rec.caption), 1);
        r.rec.caption.x = x;
        r.rec.caption.precision = precision;
    };
    Record first("$0*$1");
    withCaption(first, 10, 1);
    GObj* c = create(kRowCalc, {a, b}, &first.rec);
    ASSERT_NE(c, nullptr);
    const auto tokens = tokensOf(c);
    const std::string program = calctest::ShowProgram(AsCalc(c)->program);
    // Gathers the caption's state in one comparable value. The trees are compared by address, so a
    // tree that was freed and rebuilt with the same content would still show as a change.
    auto caption = [c] {
        const CalcObject* k = AsCalc(c);
        return std::make_tuple(
            static_cast<const void*>(k->text.tree), static_cast<const void*>(k->text.refs),
            static_cast<const void*>(k->part.secondTree), k->text.x, k->text.y,
            k->part.num.precision, k->part.num.captionMode, k->part.captionItem, k->form);
    };
    const auto captionBefore = caption();
    ASSERT_NE(std::get<0>(captionBefore), nullptr);
    FailingAllocator fake;
    // Installed after the first definition is in place, so the failures hit the replacement and
    // not the set-up.
    RawAllocatorGuard guard(fake.Record());
    // A full arena: the lists the installation makes need the arena to grow, and that growth is
    // among the requests that fail.
    ArenaFiller filler;
    // n requests succeed before the failures begin. The loop raises n until the installation gets
    // through, so it stops the work at each allocation in turn without having to know how many
    // there are.
    for (long n = 0;; ++n) {
        Record next("$1-$0+2");
        withCaption(next, 40, 3);
        // Filled again in each round, because the attempt before may have left free room in the
        // arena, and then the growth would not be asked for.
        filler.Fill();
        // Taken after the filling, so that the filler's own use of the arena does not count as a
        // difference.
        const SketchSnapshot before = TakeSketchSnapshot();
        fake.FailFrom(n);
        const int ok = CalcApplyDefinition(c, &next.rec);
        // Failures are turned off before the checks, as the snapshots and strings below may need
        // memory themselves.
        fake.SucceedAlways();
        MeasurePlace(nullptr, &next.rec.caption);  // what was not installed
        if (ok) {
            // The parser numbers parents by first reference.
            EXPECT_EQ(calctest::ShowProgram(AsCalc(c)->program), "$0 $1 - 2 +");
            // The first reference in "$1-$0+2" is to b, so b becomes parent 0 and the program
            // reads $0 $1 - although the notation named them the other way round.
            EXPECT_EQ(parentsOf(c), (std::vector<GObj*>{b, a}));
            EXPECT_EQ(AsCalc(c)->text.x, 40);
            EXPECT_EQ(AsCalc(c)->part.num.precision, 3);
            EXPECT_EQ(SketchCheckInvariants(), "");
            break;
        }
        EXPECT_EQ(TakeSketchSnapshot(), before) << n;
        EXPECT_EQ(caption(), captionBefore) << n;
        EXPECT_EQ(tokensOf(c), tokens) << n;
        EXPECT_EQ(calctest::ShowProgram(AsCalc(c)->program), program) << n;
        EXPECT_EQ(parentsOf(c), (std::vector<GObj*>{a, b})) << n;
        EXPECT_EQ(SketchCheckInvariants(), "") << n;
        // An upper limit, so that an installation that can never succeed fails the test instead of
        // looping forever.
        ASSERT_LT(n, 50);
    }
    filler.Release();
}

TEST(CalcInstall, FormsOptionsAndLoadMode) {
    calctest::CalcSketch sketch;
    GObj* f = nullptr;
    {
        // The record lives in its own block and dies before the function is used, which shows that
        // the object does not depend on it.
        Record r("x^2", 0);
        f = create(85, {}, &r.rec);
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(AsCalc(f)->notation, 1);
    EXPECT_EQ(CalcObjForm(f), 0);
    {
        Record r("x+1", 1);
        // Two options at once on a function: the first clears the notation flag, while the second
        // is ignored because of the form.
        r.rec.optionBits = kCalcOptNoNotation | kCalcOptInPlace;
        ASSERT_EQ(CalcApplyDefinition(f, &r.rec), 1);
    }
    EXPECT_EQ(AsCalc(f)->notation, 0);
    EXPECT_EQ(AsCalc(f)->inPlaceEditing, 0);  // in-place editing is for calculations only
    EXPECT_EQ(CalcObjForm(f), 1);

    // A function defined by data gets no program.
    Record data("1", 0);
    // Emptied after construction: a null array and count 0 are valid for construction 101, whose
    // values come from data instead of tokens.
    data.set({}, 0);
    GObj* d = create(101, {}, &data.rec);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(AsCalc(d)->program.code, nullptr);
    EXPECT_EQ(AsCalc(d)->tokenCount, 0);

    // A parameter: in-place flag from the options; key increment 0 gives the default range.
    Record p("3 cm");
    // Construction 0 makes a free parameter. The centimetre unit gives it the distance genus,
    // whose default range starts at 0 and ends at 100.
    p.rec.optionBits = kCalcOptInPlace;
    GObj* q = create(0, {}, &p.rec);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->genus, kCalcGenusDistanceParam);
    EXPECT_EQ(AsCalc(q)->inPlaceEditing, 1);
    EXPECT_EQ(AsCalc(q)->rangeLow, 0);
    EXPECT_EQ(AsCalc(q)->rangeHigh, 100);
    EXPECT_EQ(AsCalc(q)->keyIncrement, 1);
    // The caption is placed for the installed form: the calculation row for a free calculation,
    // the functions' row for a function (their caption items).
    EXPECT_EQ(AsCalc(q)->part.captionItem, 32);
    EXPECT_EQ(AsCalc(f)->part.captionItem, 35);

    // While a document page is read, the stored genus stays.
    sketch->loadMode = kLoadDocumentRead;
    Record angle("30 deg");
    // The definition itself is replaced by an angle, and the genus stays at distance just because
    // of the load mode. The same tokens installed in interactive mode below change it to an angle.
    ASSERT_EQ(CalcApplyDefinition(q, &angle.rec), 1);
    EXPECT_EQ(q->genus, kCalcGenusDistanceParam);
    sketch->loadMode = kLoadInteractive;
    Record again("30 deg");
    ASSERT_EQ(CalcApplyDefinition(q, &again.rec), 1);
    EXPECT_EQ(q->genus, kCalcGenusAngleParam);
}

TEST(CalcInstall, NewDefinitionReleasesTheCompiledProgram) {
    calctest::CalcSketch sketch;
    // The function is compiled when first asked for, and the result is cached in the object. A new
    // definition must drop that cache, or evaluation would go on using the old formula.
    GObj* f = calctest::MakeFunction("x^2", {});
    ASSERT_NE(f, nullptr);
    int undefined = 1;
    ExprCompiled* held = ExprCompiledGet(f, &undefined);
    // ExprCompiledGet hands out a reference that the caller must release, and the cache holds one
    // as well.
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(AsCalc(f)->compiled, held);
    EXPECT_EQ(held->refCount, 2);  // the cache's and ours

    Record r("x+1", 0);
    ASSERT_EQ(CalcApplyDefinition(f, &r.rec), 1);
    EXPECT_EQ(AsCalc(f)->compiled, nullptr);
    // Our reference keeps the old compilation alive after the object has let go of it, so a caller
    // in the middle of an evaluation is not left with freed memory.
    EXPECT_EQ(held->refCount, 1);  // the cache gave its reference back
    ExprCompiledRelease(held);

    // The next compilation is of the new definition.
    ExprCompiled* fresh = ExprCompiledGet(f, &undefined);
    ASSERT_NE(fresh, nullptr);
    const double x = 2;
    double y = 0;
    // At x = 2 the new x+1 gives 3, while the old x^2 would give 4, so the result tells which
    // formula was compiled.
    ExprEvalVector(fresh, 1, &x, 0, &y, nullptr);
    EXPECT_EQ(y, 3);
    ExprCompiledRelease(fresh);
}

TEST(CalcGenus, FromDimensionsAndBareValues) {
    // Default units are enough here, since the genus follows from dimensions: length times length
    // is an area, while length plus angle has no single dimension and falls back to the general
    // measure.
    calctest::CalcSketch sketch;
    GObj* len = MakeMeasurement(kRowLength, 2);
    GObj* len2 = MakeMeasurement(kRowLength, 3);
    GObj* ang = MakeMeasurement(kRowAngle, 0.5);
    struct Case {
        const char* notation;
        std::initializer_list<GObj*> candidates;
        int genus;
        int bare;
    };
    // A bare value is one number with an optional minus, unit and power of ten. "2.5*10^12" still
    // is one, but "2.5*10^12+1" and "2*3" are calculations, and they get the general genus and not
    // a parameter's.
    const Case cases[] = {
        {"$0*$1", {len, len2}, kCalcGenusArea, 0},
        {"$0+$1", {len, ang}, kCalcGenusMeasure, 0},
        {"3 cm", {}, kCalcGenusDistanceParam, 1},
        {"30 deg", {}, kCalcGenusAngleParam, 1},
        {"7", {}, kCalcGenusNumberParam, 1},
        {"~7", {}, kCalcGenusNumberParam, 1},
        {"$0", {len}, kCalcGenusDistance, 0},
        {"$0", {ang}, kCalcGenusAngle, 0},
        {"2*3", {}, kCalcGenusMeasure, 0},
        {"~1.5 cm*10^~3", {}, kCalcGenusDistanceParam, 1},
        {"2.5*10^12", {}, kCalcGenusNumberParam, 1},
        {"2.5*10^12+1", {}, kCalcGenusMeasure, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.notation);
        Record r(k.notation);
        std::vector<GObj*> cands(k.candidates);
        GObj* c = nullptr;
        // create takes an initializer list, which cannot be built from a vector at run time, so
        // each possible length is written out.
        switch (cands.size()) {
            case 0:
                c = create(kRowCalc, {}, &r.rec);
                break;
            case 1:
                c = create(kRowCalc, {cands[0]}, &r.rec);
                break;
            default:
                c = create(kRowCalc, {cands[0], cands[1]}, &r.rec);
                break;
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->genus, k.genus);
        EXPECT_EQ(CalcIsBareValue(c), k.bare);
    }
    // Every value the value writer produces reads back as bare.
    for (double v : {-1.234567890123457e-100, 3.0, -0.5, 1e21}) {
        SCOPED_TRACE(v);
        Record r("0");
        GObj* c = create(0, {}, &r.rec);
        ASSERT_NE(c, nullptr);
        // The values cover a sign, a fraction, a whole number and very large and small exponents.
        // The written definition must stay bare, or the object would no longer count as a
        // parameter.
        ASSERT_EQ(CalcSetParamValue(c, 0, v), 1);
        EXPECT_EQ(CalcIsBareValue(c), 1) << calctest::ShowProgram(AsCalc(c)->program);
    }
}

TEST(CalcGenus, ParamGenusByFirstWord) {
    calctest::CalcSketch sketch(1);
    struct Case {
        const char* notation;
        int genus;
    };
    for (const Case& k : {Case{"4", 64}, Case{"4 cm", 65}, Case{"4 deg", 66}}) {
        SCOPED_TRACE(k.notation);
        Record r(k.notation);
        GObj* c = create(0, {}, &r.rec);
        ASSERT_NE(c, nullptr);
        // Set to a wrong genus first, so that the check shows it was worked out again from the
        // definition and not merely kept.
        c->genus = kCalcGenusMeasure;
        CalcSetParamGenus(c, 7, 0, 0);
        EXPECT_EQ(c->genus, k.genus);
        // 7 was asked for and 5 is the highest precision kept.
        EXPECT_EQ(AsCalc(c)->part.num.precision, 5);
        EXPECT_EQ(CalcIsParameter(c), 1);
    }
    // The default range follows a changed genus, a relabel or a forced call, and only those; a
    // relabel names the parameter; a description caption is set again (its second tree goes).
    Record r("4 deg");
    GObj* c = create(0, {}, &r.rec);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->genus, kCalcGenusAngleParam);
    // 7 is a marker that no default range contains: if it is still there after a call, the range
    // was not reset.
    AsCalc(c)->rangeHigh = 7;
    CalcSetParamGenus(c, -1, 0, 0);
    EXPECT_EQ(AsCalc(c)->rangeHigh, 7);
    // The last argument forces the reset although the genus has not changed. The call above with 0
    // there left the marker in place.
    CalcSetParamGenus(c, -1, 0, 1);
    EXPECT_NEAR(AsCalc(c)->rangeHigh, 2 * M_PI, 1e-12);  // 360 degrees
    AsCalc(c)->rangeHigh = 7;
    // Prepares the relabel case: a label that is still provisional and a description caption with
    // a second tree, both of which the call must replace.
    c->label.level = kLabelProvisional;
    AsCalc(c)->part.num.captionMode = 0;
    AsCalc(c)->part.secondTree = MfsNewNode(kMfsEmpty, nullptr, 0);
    CalcSetParamGenus(c, -1, 1, 0);
    EXPECT_NEAR(AsCalc(c)->rangeHigh, 2 * M_PI, 1e-12);
    EXPECT_GE(int(c->label.level), kLabelAutomatic);
    EXPECT_EQ(AsCalc(c)->part.secondTree, nullptr);
}

TEST(CalcParamRange, SetRangeClampsAndConverts) {
    calctest::CalcSketch sketch;
    GObj* num = MakeParameter(1, 1, kCalcGenusNumberParam);
    struct Case {
        // The rows trace the rules. Equal ends 5 and 5 open to 4 and 5. A speed of -3 is stored as
        // 3 with directions 0 and 1 exchanged, while direction 2 stays. Speed 0 and key increment
        // 0 become 1, a time of 0 becomes 0.001, and the upper limits are 500000 for speed and
        // 3600 for time.
        int direction;
        double low, high, speed, time, key;
        double eLow, eHigh, eSpeed, eTime, eKey;
        int eDirection;
    };
    const Case cases[] = {
        {0, 5, 5, 1, 1, 1, 4, 5, 1, 1, 1, 0},
        {0, 6, 2, 1, 1, 1, 2, 6, 1, 1, 1, 0},
        {0, 0, 1, -3, 1, 1, 0, 1, 3, 1, 1, 1},
        {1, 0, 1, -3, 1, 1, 0, 1, 3, 1, 1, 0},
        {2, 0, 1, -3, 1, 1, 0, 1, 3, 1, 1, 2},
        {0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0},
        {0, 0, 1, 1e6, 1e4, 0, 0, 1, 500000, 3600, 1, 0},
        {0, 0, 1, 1, 0, -2, 0, 1, 1, 0.001, 2, 0},
        {0, -2e6, 2e6, 1, 1, 1, -1e6, 1e6, 1, 1, 1, 0},
        // Both ends beyond one bound: the range stays ordered and inside the bounds.
        {0, 2e6, 3e6, 1, 1, 1, 999999, 1e6, 1, 1, 1, 0},
        {0, -3e6, -2e6, 1, 1, 1, -1e6, -999999, 1, 1, 1, 0},
        {0, -1e6, -1e6, 1, 1, 1, -1e6, -999999, 1, 1, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.low << " " << k.high << " " << k.speed);
        CalcSetRange(k.direction, num, 1, k.low, k.high, k.speed, k.time, k.key);
        const CalcObject* c = AsCalc(num);
        EXPECT_EQ(c->rangeLow, k.eLow);
        EXPECT_EQ(c->rangeHigh, k.eHigh);
        EXPECT_EQ(c->speed, k.eSpeed);
        EXPECT_EQ(c->time, k.eTime);
        EXPECT_EQ(c->keyIncrement, k.eKey);
        // The 4 comes from the third argument being 1, and the low bits hold the direction after a
        // negative speed has been turned round.
        EXPECT_EQ(c->rangeFlags, 4 | k.eDirection);
    }
    // A NaN anywhere leaves the range as it was.
    CalcSetRange(2, num, 0, 1, 9, 2, 3, 4);
    // The range stored just before is 1 to 9 with flags 2. The calls in the loop ask for flags 4,
    // so the flags check proves that nothing at all was taken over, not even the values that were
    // valid.
    for (int i = 0; i < 5; ++i) {
        double v[5] = {1, 9, 2, 3, 4};
        v[i] = kNaN;
        CalcSetRange(0, num, 1, v[0], v[1], v[2], v[3], v[4]);
        const CalcObject* c = AsCalc(num);
        EXPECT_EQ(c->rangeLow, 1) << i;
        EXPECT_EQ(c->rangeHigh, 9) << i;
        EXPECT_EQ(c->speed, 2) << i;
        EXPECT_EQ(c->time, 3) << i;
        EXPECT_EQ(c->keyIncrement, 4) << i;
        EXPECT_EQ(c->rangeFlags, 2) << i;
    }

    // Angle parameters in a degree sketch are stored in radians and read back in degrees.
    sketch.SetUnits(1, 1);
    GObj* ang = MakeParameter(1, 1, kCalcGenusAngleParam);
    // Given in degrees, as the sketch shows them, and stored in radians: 180 becomes about
    // 3.14159.
    CalcSetRange(0, ang, 0, 0, 180, 45, 1, 5);
    EXPECT_DOUBLE_EQ(AsCalc(ang)->rangeHigh, 180 * 0.017453292519943334);
    double low, high, speed, time, key;
    int continuous, direction;
    CalcGetRange(ang, &time, &low, &high, &speed, &key, &continuous, &direction, 0);
    EXPECT_NEAR(high, 180, 1e-12);
    EXPECT_NEAR(key, 5, 1e-12);
    // The range was set with 0 as third argument, so flag 4 is clear, and that reads back as
    // continuous.
    EXPECT_EQ(continuous, 1);
    // The last argument 1 asks for the stored values without conversion, so the high end comes
    // back in radians.
    CalcGetRange(ang, &time, &low, &high, &speed, &key, &continuous, &direction, 1);
    EXPECT_DOUBLE_EQ(high, AsCalc(ang)->rangeHigh);
    // Distance parameters through the centimetre factor.
    GObj* dist = MakeParameter(1, 1, kCalcGenusDistanceParam);
    CalcSetRange(0, dist, 0, 0, 2, 1, 1, 1);
    // The stored distance is in pixels: 2 cm become twice the pixels per centimetre, and reading
    // in sketch units divides again.
    EXPECT_DOUBLE_EQ(AsCalc(dist)->rangeHigh, 2 * calctest::kPixelsPerCm);
    CalcGetRange(dist, &time, &low, &high, &speed, &key, &continuous, &direction, 0);
    EXPECT_NEAR(high, 2, 1e-12);
}

TEST(CalcParamRange, DefaultRanges) {
    calctest::CalcSketch sketch;
    GObj* ang = MakeParameter(1, 1, kCalcGenusAngleParam);
    CalcDefaultRange(ang, -1);
    EXPECT_EQ(AsCalc(ang)->rangeLow, 0);
    // A full turn in radians, with a speed of 45 degrees and a key step of 5 degrees. The reads
    // below show the same numbers after conversion.
    EXPECT_EQ(AsCalc(ang)->rangeHigh, 6.2831853071796);
    EXPECT_EQ(AsCalc(ang)->speed, 0.78539816339745);
    EXPECT_EQ(AsCalc(ang)->keyIncrement, 0.08726646259971667);
    EXPECT_EQ(AsCalc(ang)->rangeFlags, 0);
    sketch.SetUnits(1, 0);
    CalcDefaultRange(ang, -1);
    double low, high, speed, time, key;
    int continuous, direction;
    CalcGetRange(ang, &time, &low, &high, &speed, &key, &continuous, &direction, 0);
    EXPECT_NEAR(high, 360, 1e-9);
    EXPECT_NEAR(speed, 45, 1e-12);
    EXPECT_NEAR(key, 5, 1e-12);

    GObj* num = MakeParameter(1, 1, kCalcGenusNumberParam);
    // The key increment follows the digit asked for, as long as the object shows that digit. With
    // precision 2, digit 2 gives 0.01, while digit 3 would not be visible and gives 1.
    AsCalc(num)->part.num.precision = 2;
    CalcDefaultRange(num, 2);
    EXPECT_EQ(AsCalc(num)->rangeLow, -100);
    EXPECT_EQ(AsCalc(num)->rangeHigh, 100);
    EXPECT_DOUBLE_EQ(AsCalc(num)->keyIncrement, 0.01);
    EXPECT_EQ(AsCalc(num)->rangeFlags, 2);
    CalcDefaultRange(num, 3);  // above the object's precision
    EXPECT_EQ(AsCalc(num)->keyIncrement, 1);
    GObj* dist = MakeParameter(1, 1, kCalcGenusDistanceParam);
    CalcDefaultRange(dist, -1);
    // A distance starts at 0, unlike a number, whose default range reaches down to -100.
    EXPECT_EQ(AsCalc(dist)->rangeLow, 0);
}

TEST(CalcParamValue, SetValueReplacesTheDefinition) {
    calctest::CalcSketch sketch;
    Record r("1");
    GObj* p = create(0, {}, &r.rec);
    ASSERT_NE(p, nullptr);
    // The object is computed and its caption filled first, so that the number slot holds a node.
    // Otherwise finding it empty later would prove nothing.
    GObjUpdateFrom(p);
    CaptionRefreshValue(p);
    TextObject* text = &AsCalc(p)->text;
    ASSERT_NE(NodeSlotAt(text->refs, kCaptionSlotNumber)->node, nullptr);
    // A wrong genus, which setting the value must correct.
    p->genus = kCalcGenusMeasure;
    const uint32_t count = p->recomputeCount;
    ASSERT_EQ(CalcSetParamValue(p, 0, -1.234567890123457e-100), 1);
    // Exactly one recomputation for one change, so that dependent objects are not recomputed
    // twice.
    EXPECT_EQ(p->recomputeCount, count + 1);
    EXPECT_EQ(p->genus, kCalcGenusNumberParam);
    // The caption's slots are cleared so that it shows the new value.
    EXPECT_EQ(NodeSlotAt(text->refs, kCaptionSlotNumber)->node, nullptr);
    // A negative value with sixteen digits and a three-digit exponent is a long definition, chosen
    // to press on the token capacity.
    EXPECT_LE(AsCalc(p)->tokenCount, kCalcParamTokenCapacity);
    ASSERT_EQ(CalcComputeValue(p, nullptr), 1);
    EXPECT_DOUBLE_EQ(AsCalc(p)->part.num.value, -1.234567890123457e-100);

    const auto tokens = tokensOf(p);
    // Infinity and NaN cannot be written as tokens. They are refused before anything changes, so
    // neither the definition nor the recomputation count moves.
    for (double bad : {kInf, -kInf, kNaN}) {
        EXPECT_EQ(CalcSetParamValue(p, 0, bad), 0);
        EXPECT_EQ(tokensOf(p), tokens);
        EXPECT_EQ(p->recomputeCount, count + 1);
    }
}

namespace {

// Scripts the parameter prompt: the edit runs on the dialog's record, then the dialog answers.
struct ParamPrompt {
    // Guard for the recording shell services, so that the prompt goes to the script below and no
    // real dialog opens.
    ShellServicesGuard shell{RecordingShellServices()};
    ParameterCommandRecord seen{};
    // The script captures this, so a ParamPrompt has to stay where it was built until the dialog
    // has run.
    ParamPrompt(std::function<void(ParameterCommandRecord&)> edit, int answer) {
        ServiceLog().Clear();
        UiRunDialogScript() = {[this, edit](void* data) {
            auto& rec = *static_cast<ParameterCommandRecord*>(data);
            // Copied before the edit, so the tests can check what the dialog was opened with apart
            // from what the user made of it.
            seen = rec;
            edit(rec);
        }};
        ServiceLog().Script("UiRunDialog", int64_t{answer});
    }
    // A test may expect that no dialog opens. Its script is then still queued and would answer the
    // next test's prompt.
    ~ParamPrompt() { UiRunDialogScript().clear(); }
    // The kind of the one dialog that ran, or -1 when there was none or more than one.
    static int kind() {
        const auto calls = ServiceLog().Calls("UiRunDialog");
        return calls.size() == 1 ? int(std::get<int64_t>(calls[0].args[2])) : -1;
    }
};

// There is no check of the length: the name and its terminator must fit the record's field, as the
// short names used here do.
void setName(ParameterCommandRecord& rec, const char16_t* name) {
    std::u16string n = name;
    std::copy(n.begin(), n.end(), rec.name);
    rec.name[n.size()] = 0;
}

}  // namespace

TEST(CalcParamValue, PromptForANewParameter) {
    calctest::CalcSketch sketch(1);  // degrees
    calctest::KeyDef def("1");
    char16_t name[8] = u"t1";
    int genus = kCalcGenusNumberParam;
    {
        ParamPrompt prompt(
            [](ParameterCommandRecord& rec) {
                rec.value = 30;
                rec.unitKind = 1;
                setName(rec, u"alpha beta");
            },
            1);
        // A null object stands for a parameter yet to be made, so the result goes to the
        // definition, the genus and the name buffer passed in.
        ASSERT_EQ(CalcEditValueDialogImpl(def.get(), nullptr, &genus, name, 8), 1);
        EXPECT_EQ(ParamPrompt::kind(), kParameterDialogKind);
        EXPECT_EQ(std::u16string(prompt.seen.title), u"Novi parametar");
        EXPECT_EQ(std::u16string(prompt.seen.name), u"t1");
        // The prompt opens with what the definition already holds: 1, without a unit.
        EXPECT_EQ(prompt.seen.value, 1);
        EXPECT_EQ(prompt.seen.unitKind, 0);
    }
    // In a sketch set to degrees, unit kind 1 with the value 30 is stored as "30 deg", and the
    // genus passed in follows from number to angle.
    EXPECT_EQ(genus, kCalcGenusAngleParam);
    EXPECT_EQ(calctest::Show(def.tokens()), calctest::Show(Toks("30 deg")));
    EXPECT_EQ(std::u16string(name), u"alpha b");  // cut to the buffer, terminated

    // Cancel leaves everything.
    ParamPrompt cancel([](ParameterCommandRecord& rec) { rec.value = 5; }, 0);
    EXPECT_EQ(CalcEditValueDialogImpl(def.get(), nullptr, &genus, name, 8), 0);
    EXPECT_EQ(calctest::Show(def.tokens()), calctest::Show(Toks("30 deg")));
    EXPECT_EQ(genus, kCalcGenusAngleParam);
}

TEST(CalcParamValue, PromptEditsAParameter) {
    calctest::CalcSketch sketch;
    Record r("2");
    GObj* p = create(0, {}, &r.rec);
    ASSERT_NE(p, nullptr);
    // A label and a precision of its own, so that the prompt's first contents can be told from
    // defaults.
    LabelSetTextUser(p, u"a", 0);
    AsCalc(p)->part.num.precision = 3;
    const auto before = tokensOf(p);
    {
        // The record's own entry runs the same prompt.
        ParamPrompt prompt(
            [](ParameterCommandRecord& rec) {
                setName(rec, u"b");
                rec.precision = 1;
            },
            1);
        ASSERT_EQ(CalcEditValueDialog(p), 1);
        EXPECT_EQ(std::u16string(prompt.seen.title), u"Uređivanje vrijednosti parametra");
        EXPECT_EQ(std::u16string(prompt.seen.name), u"a");
        EXPECT_EQ(prompt.seen.value, 2);
        EXPECT_EQ(prompt.seen.precision, 3);
    }
    // The first prompt changes the name and asks for precision 1. The name is taken over, but the
    // object keeps its 3 digits and, as the value is the same, its tokens.
    int length = 0;
    const char16_t* label = LabelGetText(p, 2, &length);
    EXPECT_EQ(std::u16string(label, size_t(length)), u"b");
    EXPECT_EQ(AsCalc(p)->part.num.precision, 3);  // never lowered
    EXPECT_EQ(tokensOf(p), before);               // the value did not change

    {
        ParamPrompt prompt(
            [](ParameterCommandRecord& rec) {
                rec.value = 7.5;
                rec.precision = 9;
            },
            1);
        ASSERT_EQ(CalcEditValueDialog(p), 1);
    }
    // 9 was asked for. Raising the precision is allowed, but it stops at 5.
    EXPECT_EQ(AsCalc(p)->part.num.precision, 5);
    ASSERT_EQ(CalcComputeValue(p, nullptr), 1);
    EXPECT_EQ(AsCalc(p)->part.num.value, 7.5);
    EXPECT_EQ(p->genus, kCalcGenusNumberParam);

    // A prompt that yields no finite value changes nothing.
    {
        ParamPrompt prompt([](ParameterCommandRecord& rec) { rec.value = kInf; }, 1);
        // The answer was to accept, so it is the infinite value that makes the call return 0.
        EXPECT_EQ(CalcEditValueDialog(p), 0);
    }
    ASSERT_EQ(CalcComputeValue(p, nullptr), 1);
    EXPECT_EQ(AsCalc(p)->part.num.value, 7.5);
    // Only parameters are prompted for.
    GObj* m = MakeMeasurement(kRowLength, 3);
    {
        ParamPrompt prompt([](ParameterCommandRecord&) {}, 1);
        EXPECT_EQ(CalcEditValueDialog(m), 0);
        // -1 means that no dialog opened at all: the measurement is turned away before the prompt,
        // not after it.
        EXPECT_EQ(ParamPrompt::kind(), -1);
    }
}

namespace {

// The caption without its styling, which is enough to compare the wording.
std::string captionOf(GObj* obj) {
    return calctest::CaptionPlainText(AsCalc(obj)->text.tree);
}

}  // namespace

TEST(CalcText, FunctionCaptions) {
    calctest::CalcSketch sketch;
    GObj* f = calctest::MakeFunction("2*x", {});
    ASSERT_NE(f, nullptr);
    LabelSetTextUser(f, u"f", 0);
    // Cleared references mark the caption as out of date. Without this the call below would keep
    // the tree that is already there.
    TextObjClearRefs(f);
    CalcComputeFunction(f);
    EXPECT_EQ(captionOf(f).rfind("f(x) = ", 0), 0u) << captionOf(f);

    // A current caption is kept; so is any caption while a rebuild runs.
    MfsNode* tree = AsCalc(f)->text.tree;
    CalcComputeFunction(f);
    EXPECT_EQ(AsCalc(f)->text.tree, tree);
    TextObjClearRefs(f);
    // The references are cleared again, so the caption is out of date and just the guard holds
    // back the rebuild.
    AsCalc(f)->part.rebuildGuard = 1;
    CalcComputeFunction(f);
    EXPECT_EQ(AsCalc(f)->text.tree, tree);
    AsCalc(f)->part.rebuildGuard = 0;

    // An approximate derivative reads with the approximation sign.
    f->genus = kCalcGenusApproxDerivative;
    CalcComputeFunction(f);
    // The references are still cleared from above and the guard is off, so this call does rebuild,
    // now with the genus that brings the other sign.
    EXPECT_NE(AsCalc(f)->text.tree, tree);
    EXPECT_EQ(captionOf(f).rfind("f(x) ≈ ", 0), 0u) << captionOf(f);
}

TEST(CalcText, FunctionTextArguments) {
    calctest::CalcSketch sketch;
    GObj* f = calctest::MakeFunction("2*x", {});
    ASSERT_NE(f, nullptr);
    LabelSetTextUser(f, u"f", 0);
    TextObjClearRefs(f);
    CalcComputeFunction(f);
    const TextArgRoutines* args = CalcComputeDispatch(f);
    ASSERT_NE(args, nullptr);
    // Functions have a routine table of their own, so the two kinds of object must not get the
    // same one.
    EXPECT_NE(args, CalcComputeDispatch(MakeParameter(1)));  // calculations: the measurements'

    const TextArgRow* rows = nullptr;
    ASSERT_EQ(args->forms(f, &rows), 5);
    // Pairs of sub-mode and menu item, in the order in which the forms are offered. They share one
    // group.
    const int expected[][2] = {{0, 5}, {10, 0}, {14, 7}, {15, 9}, {16, 10}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].subMode, expected[i][0]);
        EXPECT_EQ(rows[i].group, 27);
        EXPECT_EQ(rows[i].item, expected[i][1]);
    }
    struct Case {
        int form, subMode;
        const char* text;  // exact; "=" the caption's text; "f" names the function only
        int reparse, keep;
    };
    const std::string caption = calctest::CaptionPlainText(AsCalc(f)->text.tree);
    // Sub-modes 15 and 16 give the names of the two variables, which depend on the form: x and y
    // for form 0, θ and r for form 2. Sub-modes 0 and 1 give the full caption and differ in the
    // styled and reparse flags.
    const Case cases[] = {
        {0, 15, "x", 1, 1}, {0, 16, "y", 1, 1}, {2, 15, "θ", 1, 1}, {2, 16, "r", 1, 1},
        {0, 2, "f", 1, 1},  {0, 13, "", 1, 1},  {0, 0, "=", 1, 0},  {0, 1, "=", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "form " << k.form << " sub-mode " << k.subMode);
        // Just the field is changed, without a new definition, because the variable names are
        // taken from the form when the text is asked for.
        AsCalc(f)->form = k.form;
        // Starting at -1, a value none of the flags takes, so an output that is not written fails
        // its check.
        int reparse = -1, plain = -1, styled = -1, keep = -1;
        MfsStyle style{};
        MfsNode* tree = args->formTree(f, k.subMode, &reparse, &plain, &styled, &style, &keep, 1);
        ASSERT_NE(tree, nullptr);
        EXPECT_NE(tree, AsCalc(f)->text.tree);  // the caller's own
        const std::string text = calctest::CaptionPlainText(tree);
        const std::string want = k.text;
        if (want == "=") {
            EXPECT_EQ(text, caption);
        } else if (want == "f") {
            EXPECT_NE(text.find('f'), std::string::npos) << text;
            EXPECT_EQ(text.find('='), std::string::npos) << text;
        } else if (want.empty()) {  // the definition alone, without the function's head
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text.find("f("), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, want);
        }
        EXPECT_EQ(reparse, k.reparse);
        EXPECT_EQ(keep, k.keep);
        EXPECT_EQ(styled, k.subMode == 1 ? 1 : 0);
        EXPECT_EQ(style.size, AsCalc(f)->text.style.size);
        // The tree is a separate copy made for the caller, so it is freed here and the caption's
        // own tree is left alone.
        MfsFreeTree(tree);
        int a = -1, b = -1, c = -1;
        args->formFlags(f, k.subMode, &a, &b, &c);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 1);
        EXPECT_EQ(c, 0);
    }
    // Puts back the form the function was made with before the sketch is taken down.
    AsCalc(f)->form = 0;
}

TEST(CalcText, ValuePartClickStartsEditing) {
    calctest::CalcSketch sketch;
    Record r("2");
    GObj* p = create(0, {}, &r.rec);
    ASSERT_NE(p, nullptr);
    GObjUpdateFrom(p);
    ASSERT_TRUE(p->defined);
    CaptionRefreshValue(p);
    TextObject* t = &AsCalc(p)->text;
    ASSERT_NE(t->tree, nullptr);
    ASSERT_NE(t->refs, nullptr);
    ASSERT_GT(t->refs->count, kCaptionSlotExtra);
    // The whole caption stands for the value part here.
    t->refs->slots[kCaptionSlotExtra].node = t->tree;
    Rect16 part{};
    // The bounds come from the object itself, so the points below do not depend on font sizes: one
    // is the middle of the part, the other 40 pixels beyond its corner.
    ASSERT_EQ(TextObjRefBounds(kCaptionSlotExtra, p, &part), 1);
    const int16_t inside[2] = {int16_t((part.left + part.right) / 2),
                               int16_t((part.top + part.bottom) / 2)};
    const int16_t outside[2] = {int16_t(part.right + 40), int16_t(part.bottom + 40)};

    // Recording services, so the start of editing is noted in the log and no editor opens.
    TextServicesGuard text(RecordingTextServices());
    ServiceLog().Clear();
    int cursor = 0;
    // The fourth argument is the stage of the click: 1 starts it, 2 and 3 follow the pointer, 4 is
    // the release. Starting outside the part is refused with 0, but once started, moving outside
    // still returns 1.
    EXPECT_EQ(CalcTextPartTrack(p, inside, 0, 1, nullptr, &cursor), 1);
    EXPECT_EQ(CalcTextPartTrack(p, outside, 0, 1, nullptr, &cursor), 0);
    EXPECT_EQ(CalcTextPartTrack(p, inside, 0, 2, nullptr, &cursor), 1);
    EXPECT_EQ(CalcTextPartTrack(p, outside, 0, 3, nullptr, &cursor), 1);
    // A release off the part ends the tracking without editing; on it, editing starts there.
    EXPECT_EQ(CalcTextPartTrack(p, outside, 0, 4, nullptr, &cursor), 0);
    EXPECT_TRUE(ServiceLog().Calls("TxtBeginEdit").empty());
    // The release returns 0 in both places, so the log is what tells a click that opened the
    // editor from one that was abandoned.
    EXPECT_EQ(CalcTextPartTrack(p, inside, 0, 4, nullptr, &cursor), 0);
    const auto calls = ServiceLog().Calls("TxtBeginEdit");
    ASSERT_EQ(calls.size(), 1u);
    // Mode 1: the parameter's value.
    EXPECT_EQ(std::get<int64_t>(calls[0].args[3]), 1);
    // A calculation that is not a parameter has no value part to click.
    p->genus = kCalcGenusMeasure;
    EXPECT_EQ(CalcTextPartTrack(p, inside, 0, 1, nullptr, &cursor), 0);
}

TEST(CalcParamValue, NewDefinitions) {
    calctest::CalcSketch sketch;
    // A precision set for this test, so that finding 3 in the new caption shows that it came from
    // the sketch's settings.
    sketch->settings.precisions[2] = 3;
    for (int form : {kCalcFormCalculation, 0}) {
        SCOPED_TRACE(form);
        CalcCreationRecord rec;
        ASSERT_EQ(CalcInitDefinition(form, &rec), 1);
        EXPECT_EQ(rec.form, form);
        ASSERT_EQ(rec.count, 1);
        EXPECT_EQ(calctest::Show({rec.tokens, 1}), calctest::Show(Toks("0")));
        EXPECT_EQ(rec.optionBits, 0);
        EXPECT_EQ(rec.caption.captionMode, 3);
        EXPECT_EQ(rec.caption.precision, 3);
        EXPECT_NE(rec.caption.tree, nullptr);
        // It installs as it is.
        GObj* c = create(form == kCalcFormCalculation ? 0 : 85, {}, &rec);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(AsCalc(c)->part.captionItem, form == kCalcFormCalculation ? 32 : 35);
    }
    // Out of memory at either allocation: failure, nothing held.
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // The record needs two blocks. Failing the second one checks that the first is given back,
    // which the count of live blocks shows.
    for (long n = 0; n < 2; ++n) {
        CalcCreationRecord rec;
        fake.FailFrom(n);
        EXPECT_EQ(CalcInitDefinition(kCalcFormCalculation, &rec), 0) << n;
        fake.SucceedAlways();
        EXPECT_EQ(fake.liveBlocks(), 0u) << n;
    }
}

TEST(CalcParamValue, InPlaceValueEditing) {
    calctest::CalcSketch sketch;
    Record r("2.5");
    GObj* p = create(0, {}, &r.rec);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(CalcComputeValue(p, nullptr), 1);
    // With two decimals the text offered for editing is "2.50": it is written as the caption shows
    // it, not in its shortest form.
    AsCalc(p)->part.num.precision = 2;
    MfsNode* shown = CalcParamEditText(p);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(calctest::CaptionPlainText(shown), "2.50");
    MfsFreeTree(shown);

    struct Case {
        const char16_t* typed;
        int set;
        double value;
    };
    // The rows build on each other. The first sets 7.25, so typing the same again returns 0, and
    // after the unreadable text the value is still 7.25. A typed calculation is evaluated, 2*(1+2)
    // = 6.
    const Case cases[] = {
        {u"7.25", 1, 7.25},
        {u"7.25", 0, 7.25},  // unchanged: nothing is set
        {u"abc", -1, 7.25},
        {u"2*(1+2)", 1, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::string(k.typed, k.typed + 1));
        const auto before = tokensOf(p);
        const std::u16string typed = k.typed;
        MfsNode* edited = MfsNewTextNodeW(nullptr, typed.data(), int(typed.size()));
        ASSERT_NE(edited, nullptr);
        EXPECT_EQ(CalcParamFromEditText(p, edited), k.set);  // the tree is freed either way
        ASSERT_EQ(CalcComputeValue(p, nullptr), 1);
        EXPECT_EQ(AsCalc(p)->part.num.value, k.value);
        // 0 and -1 both leave the definition as it was, token for token, and not just its value.
        if (k.set <= 0) {
            EXPECT_EQ(tokensOf(p), before);
        }
    }
    // Only parameters take an edited value.
    GObj* m = MakeMeasurement(kRowLength, 3);
    // The tree is handed over in the call, so the test keeps no pointer to it and has nothing to
    // free.
    EXPECT_EQ(CalcParamFromEditText(m, MfsNewTextNodeW(nullptr, u"4", 1)), 0);
}

TEST(CalcCloneCopy, CloneSharesTheProgramAndIsFreedFirst) {
    calctest::CalcSketch sketch;
    GObj* a = MakeParameter(4);
    Record r("$0*2");
    GObj* c = create(kRowCalc, {a}, &r.rec);
    ASSERT_NE(c, nullptr);
    GObj* copy = CalcClone(nullptr, c);
    ASSERT_NE(copy, nullptr);
    // The clone borrows the program of its source and holds neither tokens nor a compiled form. It
    // can be evaluated but must be destroyed before the source, as the program is not its own.
    EXPECT_EQ(AsCalc(copy)->program.code, AsCalc(c)->program.code);
    EXPECT_EQ(AsCalc(copy)->tokens, nullptr);
    EXPECT_EQ(AsCalc(copy)->compiled, nullptr);
    EXPECT_EQ(AsCalc(copy)->part.num.captionMode, 1);
    ASSERT_EQ(CalcComputeValue(copy, nullptr), 1);
    EXPECT_EQ(AsCalc(copy)->part.num.value, 8);
    GObjDestroy(copy, 0, 1);  // frees nothing of the source's (ASan would see a double free)
    // The source is evaluated after its clone is gone: 4 * 2 is still 8, so the shared program was
    // left in place.
    ASSERT_EQ(CalcComputeValue(c, nullptr), 1);
    EXPECT_EQ(AsCalc(c)->part.num.value, 8);

    // Objects without tokens are not cloned.
    Record data("1", 0);
    data.set({}, 0);
    // Defined by data, so it has neither tokens nor a program that a clone could borrow.
    GObj* d = create(101, {}, &data.rec);
    EXPECT_EQ(CalcClone(nullptr, d), nullptr);

    // The iteration hook copies the defined state and, when defined, the value.
    GObj* to = MakeParameter(0, 0);
    AsCalc(c)->part.num.value = 2.5;
    AsCalc(c)->part.num.valueDefined = 1;
    c->defined = 1;
    // The value travels together with its defined flag, while the target keeps its own definition.
    CalcCopyValue(c, to);
    EXPECT_EQ(to->defined, 1);
    EXPECT_EQ(AsCalc(to)->part.num.valueDefined, 1);
    EXPECT_EQ(AsCalc(to)->part.num.value, 2.5);
    c->defined = 0;
    AsCalc(c)->part.num.value = 7;
    CalcCopyValue(c, to);
    EXPECT_EQ(to->defined, 0);
    // When the source is undefined just that state is copied. Its 7 is not, and the target keeps
    // the 2.5 from before.
    EXPECT_EQ(AsCalc(to)->part.num.value, 2.5);
}

TEST(CalcCloneCopyDeathTest, FreeingASourceWithALiveCloneStops) {
    if (!kKernelChecked) GTEST_SKIP() << "checked builds only";
    // The threadsafe style runs the test program anew for the child process, so the statement does
    // not start from a forked copy of this one's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            calctest::CalcSketch sketch;
            Record r("2");
            GObj* c = create(0, {}, &r.rec);
            GObj* copy = CalcClone(nullptr, c);
            (void)copy;
            CalcFree(c);
        },
        "");
}

TEST(CalcRecord, TrailerRoundTripsByteForByte) {
    // tag, length 64, header 48, count 2, form 4, flags 6, options 2, key 0.5, low -1, high 1,
    // speed 2, time 1, tokens 0x3001 0x1005.
    const std::vector<uint8_t> fixture = {
        0x07, 0x09, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x02,
        0x00, 0x04, 0x00, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xE0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x01, 0x30, 0x05, 0x10};
    // The header length at offset 8 counts from offset 12, so 12 + 48 = 60 is where the tokens
    // begin. Two tokens of two bytes then give the 64 bytes stated at offset 4.
    CalcCreationRecord rec = {};
    ASSERT_EQ(CalcTrailerRead(fixture.data(), fixture.size(), 0, &rec), 0);
    EXPECT_EQ(rec.count, 2);
    EXPECT_EQ(rec.form, 4);
    EXPECT_EQ(rec.rangeFlags, 6);
    EXPECT_EQ(rec.optionBits, 2);
    EXPECT_EQ(rec.keyIncrement, 0.5);
    EXPECT_EQ(rec.rangeLow, -1);
    EXPECT_EQ(rec.rangeHigh, 1);
    EXPECT_EQ(rec.speed, 2);
    EXPECT_EQ(rec.time, 1);
    std::vector<uint8_t> out(fixture.size());
    // One byte too few: the writer returns 0 instead of writing a part of the trailer.
    EXPECT_EQ(CalcTrailerWrite(&rec, out.data(), out.size() - 1), 0u);  // no room
    ASSERT_EQ(CalcTrailerWrite(&rec, out.data(), out.size()), fixture.size());
    EXPECT_EQ(out, fixture);
    KernelFree(rec.tokens);

    // From a document the unary minus reads as the sign token.
    rec = {};
    // The third argument is 1 for data from a document. With 0, as above, the tokens keep the
    // values that were stored, which the byte-for-byte comparison needs.
    ASSERT_EQ(CalcTrailerRead(fixture.data(), fixture.size(), 1, &rec), 0);
    EXPECT_EQ(rec.tokens[1], kTokSub);
    KernelFree(rec.tokens);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int fromDocument;
        int result;
    };
    // Overwrites bytes of the good trailer from the given offset on, then drops cut bytes from the
    // end. Each bad case thus differs from a valid trailer in one place.
    auto patched = [&](size_t at, std::vector<uint8_t> with, size_t cut = 0) {
        std::vector<uint8_t> b = fixture;
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        b.resize(b.size() - cut);
        return b;
    };
    // A 60-byte header: the same trailer with 12 more header bytes before the tokens.
    std::vector<uint8_t> longer(fixture.begin(), fixture.begin() + 60);
    // With 60 header bytes the tokens move to offset 12 + 60 = 72. A reader that assumed the usual
    // header would find zeros at offset 60 instead.
    longer[8] = 60;
    longer.insert(longer.end(), 12, 0);
    longer.insert(longer.end(), {0x01, 0x30, 0x05, 0x10});
    // A 40-byte header: the doubles from time on are missing.
    std::vector<uint8_t> shorter(fixture.begin(), fixture.begin() + 52);
    // With 40 header bytes the tokens start at offset 12 + 40 = 52, where the time would otherwise
    // stand.
    shorter[8] = 40;
    shorter.insert(shorter.end(), {0x01, 0x30, 0x05, 0x10});
    std::vector<uint8_t> shortForm5 = shorter;
    shortForm5[14] = 5;
    // Result 39 marks a damaged trailer. A count of 3 needs 60 + 6 = 66 bytes and there are 64,
    // and a header of 128 bytes ends past the buffer. Result 4 is a longer header, which is still
    // read. Result 12 is form 5, refused from a document and also with the 40-byte header, but
    // accepted otherwise.
    const Case cases[] = {
        {"header 60", longer, 1, 4},
        {"header 2", patched(8, {2}), 1, 39},
        {"header past the end", patched(8, {0x80}), 1, 39},
        {"wrong tag", patched(0, {0x08}), 1, 39},
        {"a token past the end", patched(12, {3}), 1, 39},
        {"header 40", shorter, 1, 0},
        {"header 40, form 5", shortForm5, 0, 12},
        {"form 5 from a document", patched(14, {5}), 1, 12},
        {"form 5 otherwise", patched(14, {5}), 0, 0},
        {"cut short", patched(0, {}, 1), 0, 39},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // An exact-size heap copy, so that ASan sees any read past the end.
        std::vector<uint8_t> exact(k.bytes);
        exact.shrink_to_fit();
        CalcCreationRecord r = {};
        EXPECT_EQ(CalcTrailerRead(exact.data(), exact.size(), k.fromDocument, &r), k.result);
        // Result 4 is not a failure: the token check shows that the extra header bytes were
        // skipped and not read as tokens.
        if (k.result == 0 || k.result == 4) {
            EXPECT_EQ(r.count, 2);
            EXPECT_EQ(r.tokens[0], 0x3001);
        }
        if (std::string(k.what) == "header 40") {
            // A field the short header does not reach keeps the 0 it had in the empty record.
            EXPECT_EQ(r.time, 0);
        }
        // Run for refused trailers too, whose record started out with a null token pointer.
        KernelFree(r.tokens);
    }

    // The previous format.
    CalcCreationRecord old = {};
    // The writer just reads these tokens, so an array on the stack will do and must not be passed
    // to KernelFree.
    CalcToken toks[2] = {0x3001, 0x1005};
    old.form = 2;
    old.count = 2;
    old.tokens = toks;
    uint8_t buf[8];
    // The previous format holds just the form, the count and the tokens, two bytes each: 4 + 2 * 2
    // = 8. The range and the options are not stored.
    ASSERT_EQ(CalcTrailerWriteOld(&old, buf, sizeof buf), 8);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8),
              (std::vector<uint8_t>{2, 0, 2, 0, 0x01, 0x30, 0x05, 0x10}));
    CalcCreationRecord back = {};
    ASSERT_EQ(CalcTrailerReadOld(buf, sizeof buf, &back), 0);
    EXPECT_EQ(back.form, 2);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.tokens[1], kTokSub);
    KernelFree(back.tokens);
    // The count still says two tokens, so with 7 bytes the last one is cut and the trailer is
    // refused.
    EXPECT_EQ(CalcTrailerReadOld(buf, 7, &back), 39);
    old.form = 6;
    EXPECT_EQ(CalcTrailerWriteOld(&old, buf, sizeof buf), -13);
}

TEST(CalcRecord, MeasuredSizes) {
    calctest::CalcSketch sketch;
    // The bytes a stored record of the object takes, measured through op.
    auto measure = [](GObj* obj, int saveType, int (*op)(PickleContext*)) {
        // A measuring pass adds up sizes without a buffer to write to. The destination is a record
        // of unknown size, hence the -1, and the descriptor decides which format is measured: save
        // type 2 for the current one, 1 for the previous one.
        PickleContext ctx{};
        ctx.pass = kPicklePassMeasure;
        ctx.source.kind = kPickleSideObject;
        ctx.source.obj = obj;
        ctx.destination.kind = kPickleSideRecord;
        ctx.destination.size = -1;
        DocFormatDescriptorFill(&ctx.destination.desc, 1, saveType);
        EXPECT_LT(op(&ctx), kPickleAbort);
        return ctx.destination.size;
    };
    for (const char* notation : {"1", "1+2*3", "~1.5 cm*10^~3"}) {
        SCOPED_TRACE(notation);
        Record r(notation);
        GObj* c = create(0, {}, &r.rec);
        ASSERT_NE(c, nullptr);
        const int n = AsCalc(c)->tokenCount;
        // After the measurement part: 60 + 2n bytes, or 4 + 2n in the previous format.
        EXPECT_EQ(measure(c, 2, CalcStoredRecord) - measure(c, 2, MeasureStreamRecord), 60 + 2 * n);
        EXPECT_EQ(measure(c, 1, CalcStoredRecord) - measure(c, 1, MeasureStreamRecord), 4 + 2 * n);
    }
}

TEST(CalcText, DefinitionEqualsComparesFormCountAndTokens) {
    calctest::CalcSketch sketch;
    Record r("1+2");
    GObj* c = create(0, {}, &r.rec);
    ASSERT_NE(c, nullptr);
    struct Case {
        const char* notation;
        int form;
        int equal;
    };
    // The second row has the same tokens with another form, the third another count and the fourth
    // the same count with one token changed, so each part of the comparison is tested by itself.
    for (const Case& k :
         {Case{"1+2", 4, 1}, Case{"1+2", 0, 0}, Case{"1+2+3", 4, 0}, Case{"1*2", 4, 0}}) {
        SCOPED_TRACE(k.notation);
        Record other(k.notation, k.form);
        EXPECT_EQ(CalcDefinitionEquals(c, &other.rec), k.equal);
    }
    GObj* m = MakeMeasurement(kRowLength, 1);
    Record same("1+2");
    // The other object is a measurement, which has no definition to compare, so the answer is 0.
    EXPECT_EQ(CalcDefinitionEquals(m, &same.rec), 0);
}

namespace {

// Labels of the objects, as the label services would give them.
std::map<const GObj*, std::u16string> gLabels;

// Installed as a plain function pointer, which is why the labels lie in a global map. An object
// without an entry gets the static empty string, so the pointer returned stays valid and length is
// set in either case.
const char16_t* scriptedLabel(GObj* obj, int, int* length) {
    const auto it = gLabels.find(obj);
    static const std::u16string none;
    const std::u16string& s = it == gLabels.end() ? none : it->second;
    *length = int(s.size());
    return s.c_str();
}

std::u16string definitionText(GObj* obj) {
    // Asked first without a buffer, the function returns the length it needs. The second call must
    // return the same, and the '#' filling shows whether the terminator was really written at the
    // end.
    const int n = CalcDefinitionText(obj, nullptr, 0);
    std::u16string s(size_t(n) + 1, u'#');
    EXPECT_EQ(CalcDefinitionText(obj, s.data(), n + 1), n);
    EXPECT_EQ(s[size_t(n)], 0);
    s.resize(size_t(n));
    return s;
}

}  // namespace

TEST(CalcText, DefinitionTextOfFunctionsCalculationsAndDerivatives) {
    calctest::CalcSketch sketch;
    TextServicesGuard text(*TextServicesDefault());
    // Just the label lookup is replaced. The other entries of the record stay the default text
    // services.
    text.record().LabelGetText = scriptedLabel;
    gLabels.clear();
    GObj* a = MakeParameter(2);
    GObj* ab = MakeParameter(3);
    gLabels[a] = u"a";
    // A label with a blank in it, which has to appear in brackets so that the formula stays
    // readable.
    gLabels[ab] = u"a b";
    Record fr("2*x", 0);
    GObj* f = create(85, {}, &fr.rec);
    ASSERT_NE(f, nullptr);
    gLabels[f] = u"f";
    EXPECT_EQ(definitionText(f), u"f(x) = 2*x");

    // @2 is a call of candidate 2, the function f, and its argument follows in the same notation.
    Record cr("$0+$1*@2(3)", kCalcFormCalculation);
    GObj* c = create(kRowCalc, {a, ab, f}, &cr.rec);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(definitionText(c), u"a+(a b)*f(3)");

    Record pr("x+1", 2);
    GObj* polar = create(85, {}, &pr.rec);
    // Form 2 turns the x of the notation into θ, both in the head and in the formula.
    gLabels[polar] = u"r";
    EXPECT_EQ(definitionText(polar), u"r(θ) = θ+1");

    // An approximate derivative shows only what it derives.
    Record gr("x", 0);
    GObj* g = create(kRowDerivative, {f}, &gr.rec);  // the source stays parent 0
    ASSERT_NE(g, nullptr);
    g->genus = kCalcGenusApproxDerivative;
    gLabels[g] = u"g";
    // The tokens of g are just "x", and they do not show: for this genus the text is built from
    // the label and the variable of parent 0.
    EXPECT_EQ(definitionText(g), u"g(x) = d/dx f(x)");

    // A capacity that cuts the text: terminated, in bounds (ASan checks the heap copy).
    for (int cap : {1, 2, 5}) {
        std::vector<char16_t> small(size_t(cap), u'#');
        // The return value is what was written without the terminator, so a capacity of 1 gives 0
        // and an empty string. Without a buffer it is the full length, 10.
        EXPECT_EQ(CalcDefinitionText(f, small.data(), cap), cap - 1);
        EXPECT_EQ(small[size_t(cap - 1)], 0);
        EXPECT_EQ(std::u16string(small.data()), std::u16string(u"f(x) = 2*x").substr(0, cap - 1));
    }
    EXPECT_EQ(CalcDefinitionText(f, nullptr, 0), 10);
    // The map is keyed by object addresses that become invalid when the sketch goes, so the
    // entries must not outlive this test.
    gLabels.clear();
}

TEST(CalcStep, RepeatsWithinTheDeadlineMakeOneUndoStep) {
    calctest::CalcSketch sketch(1);
    FakeClock clock;
    ToolServicesGuard tools(RecordingToolServices());
    ServiceLog().Clear();
    Record r("10");
    GObj* p = create(0, {}, &r.rec);
    ASSERT_NE(p, nullptr);
    // A key increment of 2 differs from the default 1, so the values show that the object's own
    // step is used.
    AsCalc(p)->keyIncrement = 2;
    // CalcStepValue takes no object: it acts on the selection, so the parameter has to be
    // selected.
    SelAddObject(p);
    auto value = [&] {
        EXPECT_EQ(CalcComputeValue(p, nullptr), 1);
        return AsCalc(p)->part.num.value;
    };
    // The undo records the steps made, through the real recorder.
    auto records = [] {
        int n = 0;
        // Follows the chain of undo records from the newest back. The tests compare the count
        // before and after, so records already there do not matter.
        for (UndoRecord* u = CurrentSketch->undoTop; u; u = UndoRecordPrevious(u)) ++n;
        return n;
    };
    const int before = records();
    CalcStepValue(1);
    clock.AdvanceMs(300);
    CalcStepValue(1);
    // 1000 ms have now passed since the first step but just 700 since the second. The series goes
    // on, so the time allowed is counted from the latest step and not from the first.
    clock.AdvanceMs(700);
    CalcStepValue(1);
    // Three steps of 2 from 10. They make a single undo record, so one undo goes back to 10 and
    // not to 14.
    EXPECT_EQ(value(), 16);
    EXPECT_EQ(records(), before + 1);
    EXPECT_EQ(ServiceLog().Calls("MotionStopForObject").size(), 3u);
    // Undo gives back the value before the repeat, redo the value after it.
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(value(), 10);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(value(), 16);
    // The parameter is selected anew after the undo and redo, so that the steps below have it as
    // their one target.
    SelClearSelection();
    SelAddObject(p);

    struct Case {
        const char* what;
        std::function<void()> before;
        int direction;
        double expected;
    };
    // The rows run on from the value 16, and each makes two steps. The pause gives 18 and then 20,
    // stepping down gives 18 and then 16, and the structure change gives 14 and then 12.
    const Case cases[] = {
        {"a pause of 751 ms", [&] { clock.AdvanceMs(751); }, 1, 18},
        {"a step down", [] {}, -1, 18},
        {"a structure change", [&] { sketch->structureCounter++; }, -1, 14},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.before();
        const int made = records();
        CalcStepValue(k.direction);
        EXPECT_EQ(value(), k.expected);
        EXPECT_EQ(records(), made + 1);
        // The second step in the same direction must not add a record, which shows that the break
        // was a single event and a new series has begun.
        CalcStepValue(k.direction);  // continues the new repeat
        EXPECT_EQ(value(), k.expected + 2 * k.direction);
        EXPECT_EQ(records(), made + 1);
    }

    // Degree parameters step by their key increment in degrees.
    Record ar("30 deg");
    GObj* angle = create(0, {}, &ar.rec);
    ASSERT_EQ(angle->genus, kCalcGenusAngleParam);
    // Gives the angle its default key increment, stored in radians. The step from 30 to 35 shows
    // that it is converted back to degrees before it is added.
    CalcDefaultRange(angle, -1);  // 5 degrees
    SelClearSelection();
    SelAddObject(angle);
    clock.AdvanceMs(1000);
    CalcStepValue(1);
    ASSERT_EQ(CalcComputeValue(angle, nullptr), 1);
    EXPECT_NEAR(AsCalc(angle)->part.num.value, 35, 1e-12);  // evaluated in degrees
    EXPECT_EQ(angle->genus, kCalcGenusAngleParam);
    SelClearSelection();
}

TEST(CalcParamValue, NewNumberObject) {
    calctest::CalcSketch sketch;
    // Set to a value of this test's own, so the precision check below shows that the new object
    // follows the sketch.
    sketch->settings.precisions[2] = 4;
    GObj* n = CalcNewNumberObject(2.5);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->genus, kCalcGenusNumberParam);
    EXPECT_EQ(CalcObjForm(n), kCalcFormCalculation);
    // Without being told otherwise the object gets the default range of a number, -100 to 100 with
    // a key increment of 1.
    EXPECT_EQ(AsCalc(n)->rangeLow, -100);
    EXPECT_EQ(AsCalc(n)->keyIncrement, 1);
    ASSERT_EQ(CalcComputeValue(n, nullptr), 1);
    EXPECT_EQ(AsCalc(n)->part.num.value, 2.5);
    // The calculation's caption record: the sketch's precision for numbers, the described name.
    EXPECT_EQ(AsCalc(n)->part.num.precision, sketch->settings.precisions[2]);
    EXPECT_EQ(AsCalc(n)->part.num.captionMode, 3);
    EXPECT_NE(AsCalc(n)->text.tree, nullptr);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

// --- CalcRangeRead ---

namespace {

class CalcRangeRead : public StreamTest {};

}  // namespace

// Ranges read from a document go through the rules of setting a range: a time of 0 or above an
// hour, an infinite speed, ends out of order or beyond the bounds and a negative key increment
// are held to them; a NaN anywhere gives the default range. A valid range reads back bit for bit.
TEST_F(CalcRangeRead, ADocumentsRangesAreHeldToTheSetRangeRules) {
    calctest::CalcSketch sketch;
    struct Case {
        const char* what;
        double low, high, speed, time, key;
        int flags;
        double eLow, eHigh, eSpeed, eTime, eKey;
        int eFlags;
    };
    // The flags follow the same rules as when a range is set: the minus infinite speed becomes
    // 500000 with the direction turned round, so 4 turns into 5. The NaN rows lose all their
    // stored values, even the valid ones, and come back with flags 2.
    const Case cases[] = {
        {"as stored", 0.1, 0.7, 0.3, 2.5, 0.01, 6, 0.1, 0.7, 0.3, 2.5, 0.01, 6},
        {"time 0", 0, 1, 1, 0, 1, 2, 0, 1, 1, 0.001, 1, 2},
        {"time above an hour", 0, 1, 1, 1e9, 1, 2, 0, 1, 1, 3600, 1, 2},
        {"infinite speed", 0, 1, kInf, 1, 1, 4, 0, 1, 500000, 1, 1, 4},
        {"minus infinite speed", 0, 1, -kInf, 1, 1, 4, 0, 1, 500000, 1, 1, 5},
        {"speed 0", 0, 1, 0, 1, 1, 2, 0, 1, 1, 1, 1, 2},
        {"ends exchanged", 5, 2, 1, 1, 1, 2, 2, 5, 1, 1, 1, 2},
        {"ends equal", 5, 5, 1, 1, 1, 2, 4, 5, 1, 1, 1, 2},
        {"ends beyond the bounds", -5e6, 5e6, 1, 1, 1, 2, -1e6, 1e6, 1, 1, 1, 2},
        {"negative key increment", 0, 1, 1, 1, -0.5, 2, 0, 1, 1, 1, 0.5, 2},
        {"NaN time", 0, 1, 1, kNaN, 1, 0, -100, 100, 1, 1, 1, 2},
        {"NaN key increment", 0, 1, 1, 1, kNaN, 0, -100, 100, 1, 1, 1, 2},
        {"NaN end", kNaN, 1, 1, 1, 1, 0, -100, 100, 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        // One object for each row, all on one page, so a single write and read covers the whole
        // table.
        GObj* p = CalcNewNumberObject(2.5);
        ASSERT_NE(p, nullptr);
        CalcObject* o = AsCalc(p);
        // Written straight into the fields. CalcSetRange would correct the values at once, and
        // nothing bad would ever reach the page.
        o->rangeLow = c.low;
        o->rangeHigh = c.high;
        o->speed = c.speed;
        o->time = c.time;
        o->keyIncrement = c.key;
        o->rangeFlags = c.flags;
    }
    SketchRecord* back = sketchtest::WriteAndReadPage(sketch.get());
    ASSERT_NE(back, nullptr);
    // The objects are copied out before their sketch is destroyed. The pointers inside the copies
    // are stale after that, so just the plain range fields may be used.
    std::vector<CalcObject> read;
    for (GObj* o = back->firstObject; o; o = o->listNext)
        if (o->objClass == kClassCalc) read.push_back(*AsCalc(o));
    SketchRecord* previous = nullptr;
    // The sketch that was read is made current while it is destroyed, and then the one before it
    // is put back, because the fixture's own sketch still has to be taken down.
    SketchSetCurrent(back, &previous);
    SketchDestroy(back);
    SketchSetCurrent(previous, nullptr);
    // Row and object are matched by position, which relies on the page keeping the order in which
    // the objects were made. A wrong count would shift the pairs, so it stops the test here.
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < read.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read[i].rangeLow, c.eLow);
        EXPECT_EQ(read[i].rangeHigh, c.eHigh);
        EXPECT_EQ(read[i].speed, c.eSpeed);
        EXPECT_EQ(read[i].time, c.eTime);
        EXPECT_EQ(read[i].keyIncrement, c.eKey);
        EXPECT_EQ(read[i].rangeFlags, c.eFlags);
    }
}

// The previous format's calculation trailer knows forms 0 to 4 only: any other is a damaged
// record.
TEST_F(CalcRangeRead, PreviousFormatTrailerRefusesUnknownForms) {
    for (int form : {0, 1, 2, 3, 4, 5, 6, 100, 0xFFFF}) {
        SCOPED_TRACE(form);
        // The form is stored low byte first in two bytes. The forms 100 and 0xFFFF check that the
        // whole word is tested. The rest is a valid trailer with two tokens, so the form alone
        // decides.
        const uint8_t bytes[8] = {uint8_t(form), uint8_t(form >> 8), 2, 0, 0x01, 0x30, 0x05, 0x10};
        CalcCreationRecord rec = {};
        const int rc = CalcTrailerReadOld(bytes, sizeof bytes, &rec);
        EXPECT_EQ(rc, form <= 4 ? 0 : 39);
        if (rc == 0) {
            EXPECT_EQ(rec.form, form);
            EXPECT_EQ(rec.count, 2);
        } else {
            // A refused record must not hold a token array, or a caller that just looks at the
            // result would leak it.
            EXPECT_EQ(rec.tokens, nullptr);
        }
        KernelFree(rec.tokens);
    }
}

// A measurement record of the previous format: its caption mode follows its name slot (word 1 of
// the trailer, 0 when empty) and its stored text: with the slot empty, a text ending in blanks
// and "=" is the name (mode 2) or, with nothing before them, the automatic caption (mode 1).
TEST_F(CalcRangeRead, PreviousFormatMeasurementReadsItsCaptionModeAndNameSlot) {
    calctest::CalcSketch sketch;
    DocFormatDescriptor desc;
    // The last argument is save type 1, the previous format, which fixes the file kind and the
    // text encoding used below.
    DocFormatDescriptorFill(&desc, 1, 1);
    ASSERT_GE(desc.fileKind, 1);
    ASSERT_LE(desc.fileKind, 4);
    const struct {
        const char* text;
        int nameSlot;
        int mode;
    } cases[] = {
        {"AB = ", 0, 2}, {"AB=", 0, 2}, {" = ", 0, 1},   {"=", 0, 1},
        {"AB", 0, 0},    {"", 0, 0},    {"AB = ", 3, 0},
    };
    // The mode is worked out from the name slot and the text together. "AB = " with an empty slot
    // is a name, mode 2, but with slot 3 the same text gives mode 0. Without the "=" the text is
    // no name either, and the mode is 0 again.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' slot " << c.nameSlot);
        MfsNode* tree = MfsNewTextNodeA(nullptr, c.text, int32_t(std::strlen(c.text)));
        ASSERT_NE(tree, nullptr);
        std::string text;
        ASSERT_EQ(TextRecordEncode(tree, desc.fileKind, desc.encoding, &text), 0);
        MfsTreeFree(tree);
        // Room for exactly the text record and the trailer after it. The check below makes sure
        // that the text ends where the trailer is to start.
        std::vector<uint8_t> bytes(TextRecordSizeFor(text.size()) + kMeasureTrailerSize);
        size_t written = 0;
        ASSERT_EQ(TextRecordWrite(MfsStyle{}, 0, 0,
                                  {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                                  {bytes.data(), bytes.size()}, &written),
                  0);
        ASSERT_EQ(written + kMeasureTrailerSize, bytes.size());
        // Four words, low byte first: the name slot is word 1, at bytes 2 and 3.
        const uint8_t trailer[8] = {0, 0, uint8_t(c.nameSlot), 0, 1, 0, 3, 0};
        std::memcpy(bytes.data() + written, trailer, sizeof trailer);
        // The object gets a caption of its own when it is made, so the mode checked at the end has
        // to come from the record.
        GObj* m = MakeMeasurement(kRowLength, 7);
        ASSERT_NE(m, nullptr);
        PickleContext ctx{};
        // A transfer from record to object is the reading direction. The cursor and size describe
        // the buffer, and the descriptor tells the reader to expect the previous format.
        ctx.pass = kPicklePassTransfer;
        ctx.source.kind = kPickleSideRecord;
        ctx.source.cursor = bytes.data();
        ctx.source.size = int32_t(bytes.size());
        ctx.source.desc = desc;
        ctx.destination.kind = kPickleSideObject;
        ctx.destination.obj = m;
        EXPECT_LT(MeasureStreamRecord(&ctx), kPickleUnknown);
        EXPECT_EQ(CalcValueOf(m)->captionMode, c.mode);
        EXPECT_EQ(CalcValueOf(m)->precision, 3);
    }
}
