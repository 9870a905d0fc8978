// Colour by parameter: normalising values over a range, the spectrum, grey, RGB and HSV colours,
// the compute of construction 89 and its stored colour record.
#include "geometry/paramcolor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dialogs/dlgsvc.h"
#include "docfile/pickle.h"
#include "geometry/circleobj.h"
#include "geometry/constraint.h"
#include "geometry/polygonobj.h"
#include "geometry/straightobj.h"
#include "kernel/loadstore.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "plat/system.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Move;
using geomtest::Pos;
using geomtest::ValueObject;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kRowPolygon = 8;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Lets a failed comparison print the three channels as numbers.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The result starts at -1, outside the 0 to 1 range, so a call that leaves it unwritten shows up
// as a failure.
double Map(double start, double value, int mode, double end) {
    double r = -1;
    ParamColorMap(start, value, &r, mode, end);
    return r;
}
// The defaults ask for the spectrum with clamping over 0 to 1; spectrum = 0 asks for grey. The
// channels start at 1, 2, 3 so that an unwritten one is noticed.
Rgb Spectrum(double value, int spectrum = 1, double start = 0, double end = 1, int mode = 0) {
    uint8_t c[3] = {1, 2, 3};
    ParamColorSpectrum(end, value, c, mode, start, spectrum);
    return {c[0], c[1], c[2]};
}
// Maps three values with one shared range of 0 to 1, clamped. A nonzero rgb reads them as red,
// green and blue, and 0 reads them as hue, saturation and value.
Rgb Three(double a, double b, double c, int rgb) {
    const double v[3] = {a, b, c};
    uint8_t out[3] = {1, 2, 3};
    ParamColorThree(0, v, 0, 1, rgb, out);
    return {out[0], out[1], out[2]};
}
// The packed colour holds red in the lowest byte, then green, then blue.
Rgb Colour(GObj* obj) {
    return {int(obj->colour & 0xFF), int((obj->colour >> 8) & 0xFF),
            int((obj->colour >> 16) & 0xFF)};
}

// --- Normalising ---

TEST(ParamColorMap, RangeModes) {
    // The fraction is (value - start) / (end - start), so 12 on 20 to 10 is -8 / -10 = 0.8. Wrap
    // leaves exactly 1 at 1 but sends 2 to 0, and takes -0.25 up to 0.75. Bounce repeats every 2
    // and folds the second half back: 1.25 gives 2 - 1.25 = 0.75.
    const struct {
        int mode;
        double start, value, end, want;
    } cases[] = {
        // clamp: below, inside, at the ends, above
        {0, 0, -3, 1, 0},
        {0, 0, 0.4, 1, 0.4},
        {0, 0, 0, 1, 0},
        {0, 0, 1, 1, 1},
        {0, 0, 7.5, 1, 1},
        {0, 10, 15, 20, 0.5},
        // a reversed range runs the other way
        {0, 20, 15, 10, 0.5},
        {0, 20, 12, 10, 0.8},
        // wrap
        {1, 0, 1, 1, 1},
        {1, 0, 2, 1, 0},
        {1, 0, 2.25, 1, 0.25},
        {1, 0, -0.25, 1, 0.75},
        // bounce
        {2, 0, 1.25, 1, 0.75},
        {2, 0, 2, 1, 0},
        {2, 0, 3, 1, 1},
        {2, 0, -0.25, 1, 0.25},
        {2, 0, 1, 1, 1},
        {2, 0, 0.5, 1, 0.5},
        // an empty range maps everything to 0
        {0, 3, 3, 3, 0},
        {1, 3, 8, 3, 0},
        {2, 3, -1, 3, 0},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, which results such as 0.8 may need
    // after the division.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Map(c.start, c.value, c.mode, c.end), c.want)
            << "mode " << c.mode << " value " << c.value << " range " << c.start << ".." << c.end;
}

// Whatever goes in, the fraction must stay within 0 to 1, because the colour code scales it to a
// byte and converting an out-of-range or NaN double to an integer is undefined.
TEST(ParamColorMap, NoNumberGivesAFraction) {
    for (int mode : {0, 1, 2}) {
        for (double v : {kNaN, kInf, -kInf, 1e308, -1e308}) {
            const double r = Map(0, v, mode, 1);
            EXPECT_TRUE(r >= 0 && r <= 1) << mode << " " << v << " -> " << r;
        }
        // A range that overflows when subtracted.
        const double r = Map(-1e308, 0, mode, 1.7e308);
        // The width would be 2.7e308, above the largest double of about 1.8e308, so it becomes
        // infinite.
        EXPECT_TRUE(r >= 0 && r <= 1) << mode;
        // Bytes come out whatever the value.
        for (double v : {kNaN, kInf, -kInf}) {
            // Grey writes one level to all channels, so red and green must agree; the starting
            // bytes 1 and 2 would not.
            EXPECT_EQ(Spectrum(v, 0, 0, 1, mode).r, Spectrum(v, 0, 0, 1, mode).g);
            // A value that is not finite has to settle at fraction 0 or 1 in all three modes, so
            // only the two end colours of the spectrum are accepted.
            const Rgb s = Spectrum(v, 1, 0, 1, mode);
            EXPECT_TRUE(s == Rgb({233, 0, 255}) || s == Rgb({255, 0, 0})) << s;
        }
    }
    // Clamp keeps the ends for the infinities.
    EXPECT_EQ(Map(0, kInf, 0, 1), 1);
    EXPECT_EQ(Map(0, -kInf, 0, 1), 0);
    // NaN compares false with everything, so clamping needs a definite answer for it: 0, whether
    // the NaN is the value or the start of the range.
    EXPECT_EQ(Map(0, kNaN, 0, 1), 0);
    EXPECT_EQ(Map(kNaN, 0.5, 0, 1), 0);
}

// --- Colours ---

TEST(ParamColorMap, SpectrumAndGrey) {
    EXPECT_EQ(Spectrum(0), Rgb({233, 0, 255}));
    EXPECT_EQ(Spectrum(1), Rgb({255, 0, 0}));
    // Wavelengths 4400, 5100 and 6450 start the second, third and fourth pieces.
    const double span = 2900;
    // With a range of 0 to 2900 the value is an offset from wavelength 3850: 550 is 4400, 1250 is
    // 5100 and 2600 is 6450. Testing exactly at the joins shows which piece owns its boundary.
    EXPECT_EQ(Spectrum(550, 1, 0, span), Rgb({0, 0, 255}));
    EXPECT_EQ(Spectrum(1250, 1, 0, span), Rgb({0, 255, 0}));
    EXPECT_EQ(Spectrum(2600, 1, 0, span), Rgb({255, 0, 0}));
    // One sample inside each piece, the channels truncated toward zero.
    EXPECT_EQ(Spectrum(0.125), Rgb({79, 0, 255}));
    // 3850 + 0.25 x 2900 = 4575 lies between 4400 and 5100, on the way from pure blue to pure
    // green.
    EXPECT_EQ(Spectrum(0.25), Rgb({0, 111, 239}));
    EXPECT_EQ(Spectrum(0.5), Rgb({69, 249, 0}));
    // 3850 + 0.875 x 2900 = 6387.5, a little short of 6450 where green runs out, which leaves
    // green at 23.
    EXPECT_EQ(Spectrum(0.875), Rgb({254, 23, 0}));
    // Grey: r x 255 in every channel.
    EXPECT_EQ(Spectrum(0, 0), Rgb({0, 0, 0}));
    // 0.5 x 255 = 127.5 is cut to 127; rounding to nearest would give 128 and break this and the
    // other half-level expectations.
    EXPECT_EQ(Spectrum(0.5, 0), Rgb({127, 127, 127}));
    EXPECT_EQ(Spectrum(1, 0), Rgb({255, 255, 255}));
    EXPECT_EQ(Spectrum(9, 0), Rgb({255, 255, 255}));
    // The range and mode apply first: 30 over 10 ... 50 is a quarter.
    EXPECT_EQ(Spectrum(30, 1, 10, 90), Spectrum(0.25));
    // Mode 2 bounces 1.75 back to 2 - 1.75 = 0.25.
    EXPECT_EQ(Spectrum(1.75, 0, 0, 1, 2), Spectrum(0.25, 0));
}

TEST(ParamColorMap, RgbAndHsv) {
    // RGB keeps the order red, green, blue.
    EXPECT_EQ(Three(1, 0, 0.5, 1), Rgb({255, 0, 127}));
    EXPECT_EQ(Three(0, 0.25, 1, 1), Rgb({0, 63, 255}));
    // HSV: H = 1 is H = 0; S = 0 is grey at V.
    EXPECT_EQ(Three(1, 1, 1, 0), Three(0, 1, 1, 0));
    EXPECT_EQ(Three(0, 1, 1, 0), Rgb({255, 0, 0}));
    // With no saturation the hue of 0.3 has no influence.
    EXPECT_EQ(Three(0.3, 0, 0.5, 0), Rgb({127, 127, 127}));
    // One sample in each sextant: H = (i + 0.5) / 6, S = 1, V = 1 gives f = 0.5.
    const Rgb sextants[6] = {{255, 127, 0}, {127, 255, 0}, {0, 255, 127},
                             {0, 127, 255}, {127, 0, 255}, {255, 0, 127}};
    // At f = 0.5 the rising and the falling channel are both 127, so these samples check which
    // channel gets which role in each sextant. For i = 2, H = 2.5 / 6 gives full green, no red and
    // blue halfway up.
    for (int i = 0; i < 6; i++) EXPECT_EQ(Three((i + 0.5) / 6, 1, 1, 0), sextants[i]) << i;
    // p, q and t with S and V below 1: H = 1/12, S = 0.5, V = 0.8.
    EXPECT_EQ(Three(1.0 / 12, 0.5, 0.8, 0), Rgb({204, 153, 102}));
}

// --- Construction 89 ---

using geomtest::ParamColoured;

// Changes the number inside a measurement and recomputes what depends on it, so images have their
// new colour when this returns. The cast requires an object laid out as a MeasureObject, as
// ValueObject supplies. Passing defined = 0 marks the value undefined while the number itself
// stays usable.
void SetValue(GObj* value, double v, int defined = 1) {
    auto* m = reinterpret_cast<MeasureObject*>(value);
    m->part.num.value = v;
    m->part.num.valueDefined = defined;
    GObjUpdateFrom(value);
}

// In the mode argument the high hex digit picks the model, 0x10 spectrum and 0x20 grey, and the
// low digit the range mode, here 0 for clamp. The last two arguments are the start and end of the
// range.
TEST(ParamColorCompute, OneSourceInEachModel) {
    ScopedSketch sketch;
    GObj* p = FreePoint(30, 40);
    GObj* v = ValueObject(0.25);
    // An image of the same parents is found again (duplicate rule 1): the grey one colours the
    // target's first image.
    GObj* spectrum = ParamColoured(p, {v}, 0x10, 0, 1);
    GObj* grey = ParamColoured(spectrum, {v}, 0x20, 0, 1);
    EXPECT_EQ(ParamColoured(p, {v}, 0x20, 0, 1), spectrum);
    ASSERT_TRUE(spectrum && grey);
    EXPECT_EQ(spectrum->defined, 1);
    EXPECT_EQ(Colour(spectrum), Spectrum(0.25));
    EXPECT_EQ(Colour(grey), Rgb({63, 63, 63}));
    // The image takes over the class of its target, so a coloured point is itself a point.
    EXPECT_EQ(spectrum->objClass, p->objClass);
    EXPECT_EQ(Pos(spectrum).x, 30);
    EXPECT_EQ(Pos(spectrum).y, 40);
    // The colour follows the value.
    SetValue(v, 0.5);
    EXPECT_EQ(Colour(spectrum), Spectrum(0.5));
    EXPECT_EQ(Colour(grey), Rgb({127, 127, 127}));
}

// Models 0x30 and 0x40 are RGB and HSV. The second image is built on the first because the same
// target with the same values would return the existing image.
TEST(ParamColorCompute, ThreeSourcesInEachModel) {
    ScopedSketch sketch;
    GObj* p = FreePoint(0, 0);
    // Parents after the target: the last selected first, so red (or hue) is the third.
    GObj* blue = ValueObject(1);
    GObj* green = ValueObject(0.25);
    GObj* red = ValueObject(0.5);
    GObj* rgb = ParamColoured(p, {blue, green, red}, 0x30, 0, 1);
    GObj* hsv = ParamColoured(rgb, {blue, green, red}, 0x40, 0, 1);
    ASSERT_TRUE(rgb && hsv);
    EXPECT_EQ(Colour(rgb), Rgb({127, 63, 255}));
    // In HSV the same three parents give H = 0.5, S = 0.25 and V = 1, in the reverse of parent
    // order.
    EXPECT_EQ(Colour(hsv), Three(0.5, 0.25, 1, 0));
    // Two sources make no colour.
    GObj* two = ParamColoured(p, {blue, green}, 0x30, 0, 1);
    ASSERT_NE(two, nullptr);
    // The object is still created with the wrong number of values; it is only left undefined.
    EXPECT_EQ(two->defined, 0);
}

// An unusable value makes the image undefined but must not overwrite its colour or position, and a
// usable one brings it back without rebuilding.
TEST(ParamColorCompute, NoNumberKeepsTheLastColourAndGeometry) {
    ScopedSketch sketch;
    GObj* p = FreePoint(10, 20);
    GObj* v = ValueObject(0.5);
    GObj* img = ParamColoured(p, {v}, 0x10, 0, 1);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->defined, 1);
    const uint32_t colour = img->colour;
    for (double bad : {kNaN, kInf, -kInf}) {
        SetValue(v, bad);
        EXPECT_EQ(img->defined, 0) << bad;
        EXPECT_EQ(img->colour, colour);
        EXPECT_EQ(Pos(img).x, 10);
    }
    // Here the number is a good 0.5 and only the flag says undefined, so the flag has to be tested
    // apart from the number.
    SetValue(v, 0.5, 0);
    EXPECT_EQ(img->defined, 0);
    // 0.875 differs from the earlier 0.5, so a kept old colour could not pass for a new one.
    SetValue(v, 0.875);
    EXPECT_EQ(img->defined, 1);
    EXPECT_EQ(Colour(img), Spectrum(0.875));
}

// One point, a, is a parent of the segment, circle and polygon as well as a target itself, so a
// single move reaches all four kinds of image. The value stays 0, which fixes their colour at the
// violet end.
TEST(ParamColorCompute, CopiesAndFollowsTheTargetsGeometry) {
    ScopedSketch sketch;
    GObj* a = FreePoint(10, 10);
    GObj* b = FreePoint(70, 10);
    GObj* c = FreePoint(40, 60);
    GObj* v = ValueObject(0);
    GObj* segment = Build(kRowSegment, {a, b});
    GObj* circle = Build(kRowCircle, {a, b});
    GObj* polygon = Build(kRowPolygon, {a, b, c});
    GObj* point = ParamColoured(a, {v}, 0x10, 0, 1);
    GObj* seg = ParamColoured(segment, {v}, 0x10, 0, 1);
    GObj* circ = ParamColoured(circle, {v}, 0x10, 0, 1);
    GObj* poly = ParamColoured(polygon, {v}, 0x10, 0, 1);
    ASSERT_TRUE(point && seg && circ && poly);
    // Run once after building and again after the move, because an image could copy its target
    // correctly at first and then fail to follow it.
    auto check = [&](const char* when) {
        EXPECT_EQ(Pos(point).x, Pos(a).x) << when;
        EXPECT_EQ(Pos(point).y, Pos(a).y) << when;
        const StraightRecord* s = StraightObjRecord(seg);
        const StraightRecord* t = StraightObjRecord(segment);
        EXPECT_EQ(s->x0, t->x0) << when;
        EXPECT_EQ(s->y1, t->y1) << when;
        const auto* ci = reinterpret_cast<CircleObject*>(circ);
        const auto* co = reinterpret_cast<CircleObject*>(circle);
        EXPECT_EQ(ci->centre[0], co->centre[0]) << when;
        EXPECT_EQ(ci->radius, co->radius) << when;
        const auto* pi = reinterpret_cast<PolygonObject*>(poly);
        const auto* po = reinterpret_cast<PolygonObject*>(polygon);
        // A failed ASSERT leaves the lambda here, so the loop does not read vertices by a count
        // the image does not share.
        ASSERT_EQ(pi->count, po->count) << when;
        for (int i = 0; i < po->count; i++) {
            EXPECT_EQ(pi->vertices[i].x, po->vertices[i].x) << when << i;
            EXPECT_EQ(pi->vertices[i].y, po->vertices[i].y) << when << i;
        }
        for (GObj* img : {point, seg, circ, poly}) {
            EXPECT_EQ(img->defined, 1) << when;
            EXPECT_EQ(Colour(img), Rgb({233, 0, 255})) << when;
        }
    };
    check("built");
    Move(a, -25, 35);
    EXPECT_EQ(Pos(point).x, -25);
    check("dragged");
}

// Saving takes two passes over the same context: the measure pass only reports the size, and the
// transfer pass writes into a buffer the caller has allocated from it.
TEST(ParamColorCompute, RecordRoundTripsThroughAStoredRecord) {
    ScopedSketch sketch;
    GObj* p = FreePoint(0, 0);
    GObj* v = ValueObject(0.5);
    GObj* img = ParamColoured(p, {v}, 0x21, -2.5, 1e10);
    ASSERT_NE(img, nullptr);
    PickleContext ctx = {};
    ctx.pass = kPicklePassMeasure;
    ctx.source = {kPickleSideObject, -1, nullptr, 0, img, nullptr, {}};
    ctx.destination = {kPickleSideRecord, -1, nullptr, 0, nullptr, nullptr, {1, 9, 4, 5}};
    ASSERT_EQ(ParamColorPickle(&ctx), 0);
    ASSERT_EQ(ctx.destination.size, 24);
    // The 0xAA filling makes a field that was not written differ from the expected value.
    std::vector<uint8_t> bytes(24, 0xAA);
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = bytes.data();
    ctx.destination.size = 24;
    ASSERT_EQ(ParamColorPickle(&ctx), 0);
    // The stored fields are little-endian: mode at byte 4, start at 8 and end at 16, which makes
    // 24 bytes in all.
    EXPECT_EQ(LoadLe(bytes.data() + 4, 4), 0x21u);
    EXPECT_EQ(LoadLeF64(bytes.data() + 8), -2.5);
    EXPECT_EQ(LoadLeF64(bytes.data() + 16), 1e10);

    ArenaList list = 0;
    PickleContext back = {};
    back.pass = kPicklePassTransfer;
    // For loading, the sides swap: the record becomes the source and the object side receives a
    // value list, which starts empty.
    back.source = {kPickleSideRecord, 24, bytes.data(), 0, nullptr, nullptr, {1, 9, 4, 5}};
    back.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
    ASSERT_EQ(ParamColorPickle(&back), 0);
    ParamColorRecord rec;
    ASSERT_TRUE(ParamColorRecordOf(list, &rec));
    EXPECT_EQ(ArenaCountOf(list), 5);
    EXPECT_EQ(rec.mode, 0x21u);
    EXPECT_EQ(rec.start, -2.5);
    EXPECT_EQ(rec.end, 1e10);
    // The context still points at this list, so it is released before the next load fills it
    // again.
    ArenaFree(&list);
    // A short record is read with the rest at zero and reported.
    back.source.size = 12;
    // Twelve bytes cover the mode at 4 to 7 but stop before the end at 16. The list is filled even
    // when the result is kPickleShort, so it has to be freed in that case too.
    ASSERT_EQ(ParamColorPickle(&back), kPickleShort);
    ASSERT_TRUE(ParamColorRecordOf(list, &rec));
    EXPECT_EQ(rec.mode, 0x21u);
    EXPECT_EQ(rec.end, 0);
    ArenaFree(&list);
}

// An empty range maps every value to fraction 0, so 7 over 3 to 3 gives the first spectrum colour.
// It does not count as a missing number, and the image stays defined.
TEST(ParamColorCompute, EmptyStoredRangeStaysDefined) {
    ScopedSketch sketch;
    GObj* p = FreePoint(0, 0);
    GObj* v = ValueObject(7);
    GObj* img = ParamColoured(p, {v}, 0x12, 3, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->defined, 1);
    EXPECT_EQ(Colour(img), Rgb({233, 0, 255}));
}

// The second image has the first as its target, so finding the source must walk through both to
// reach the plain point. A point that is no image, and null, give null.
TEST(ParamColorCompute, FindSourceAndGetRange) {
    ScopedSketch sketch;
    GObj* p = FreePoint(0, 0);
    GObj* v = ValueObject(0.5);
    GObj* first = ParamColoured(p, {v}, 0x11, 2, 5);
    GObj* second = ParamColoured(first, {v, v, v}, 0x40, 0, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ParamColorFindSource(second), p);
    EXPECT_EQ(ParamColorFindSource(first), p);
    EXPECT_EQ(ParamColorFindSource(p), nullptr);
    EXPECT_EQ(ParamColorFindSource(nullptr), nullptr);
    double start = 0, end = 0;
    int mode = -1;
    // Mode 0x11 comes back in two parts: the model 0x10 as the result and the range mode 1 through
    // the pointer. Note the argument order, with the end before the start.
    EXPECT_EQ(ParamColorGetRange(first, &end, &mode, &start), 0x10);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(mode, 1);
    // Null is accepted for outputs the caller does not want.
    EXPECT_EQ(ParamColorGetRange(second, nullptr, &mode, nullptr), 0x40);
    EXPECT_EQ(mode, 0);
    mode = -1;
    EXPECT_EQ(ParamColorGetRange(p, &end, &mode, &start), 0);
    // For an object that is not coloured by parameter the result is 0 and the output keeps its old
    // -1.
    EXPECT_EQ(mode, -1);
}

// --- The command ---

// The recording services, a sketch, an empty dialog script and the program's starting records.
struct CommandFixture {
    // Members are set up before the constructor body and torn down after the destructor body, so
    // the log and script are cleared while the recording services are installed.
    calctest::CalcSketch sketch{0, 0};
    ShellServicesGuard shell{RecordingShellServices()};
    TextServicesGuard text{RecordingTextServices()};
    CommandFixture() {
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        ParamColorResetSettings();
        plat::ResetBeepCount();
    }
    // The remembered settings are global and outlive the sketch, so they are reset here as well as
    // at the start; otherwise one test's range would become the next one's default.
    ~CommandFixture() {
        UiRunDialogScript().clear();
        ParamColorResetSettings();
    }
    // Runs the command with the dialog answering ok (1) or Cancel (0) after setting the record.
    void Run(int ok, int model = 0, int repetition = 0, double start = 0, double end = 1) {
        // Two things are prepared before the command runs: the answer the dialog returns, and the
        // function that fills in its record as a user would. Both must be in place first because
        // the command opens the dialog itself.
        ServiceLog().Script("UiRunDialog", int64_t{ok});
        UiRunDialogScript() = {[=](void* data) {
            auto* r = static_cast<ParamColorDialogRecord*>(data);
            r->model = model;
            r->repetition = repetition;
            r->start = start;
            r->end = end;
        }};
        ParamColorCommand(0);
    }
};

std::vector<GObj*> Objects() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}
std::vector<GObj*> Selected() {
    std::vector<GObj*> out;
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) out.push_back(o);
    return out;
}
// Keeps the sketch's own object order, which the tests rely on when they match images to targets.
std::vector<GObj*> Images() {
    std::vector<GObj*> out;
    for (GObj* o : Objects())
        if (o->constraint == kRowParamColour) out.push_back(o);
    return out;
}

// Runs with automatic point labels off and on. The value is selected between the two targets, so
// the command must sort the selection into values and targets itself.
TEST(ParamColorCommand, OneValueColoursEachTargetInOneBatch) {
    for (int labels : {0, 1}) {
        CommandFixture f;
        f.sketch->settings.labelNewPoints = labels;
        GObj* a = FreePoint(10, 10);
        GObj* b = FreePoint(50, 10);
        GObj* seg = Build(kRowSegment, {a, b});
        GObj* v = ValueObject(0.5);
        seg->traced = 1;
        for (GObj* o : {a, v, seg}) SelAddObject(o);
        const size_t before = Objects().size();
        f.Run(1, 1, 2, -1, 3);
        const auto calls = ServiceLog().Calls("UiRunDialog");
        ASSERT_EQ(calls.size(), 1u);
        // One value opens the dialog with 12 and 46, while three values use 13 and 47.
        EXPECT_EQ(calls[0].args[2], FakeArg{int64_t{12}});
        EXPECT_EQ(calls[0].args[4], FakeArg{int64_t{46}});
        const auto images = Images();
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(Objects().size(), before + 2);
        // The images are the selection; the targets are hidden as replaced.
        EXPECT_EQ(Selected(), images);
        EXPECT_EQ(GObjListAt(images[0]->parents, 0), a);
        EXPECT_EQ(GObjListAt(images[1]->parents, 0), seg);
        EXPECT_EQ(a->hidden, 4);
        EXPECT_EQ(seg->hidden, 4);
        EXPECT_EQ(v->hidden, 0);
        EXPECT_EQ(images[0]->traced, 0);
        // The trace setting passes from target to image: the segment was traced, the point was
        // not.
        EXPECT_EQ(images[1]->traced, 1);
        for (GObj* img : images) {
            ParamColorRecord rec;
            ASSERT_TRUE(ParamColorRecordOf(img->values, &rec));
            // Model 1 with a single value is grey, 0x20, and repetition 2 is bounce, which
            // together make 0x22.
            EXPECT_EQ(rec.mode, 0x22u);
            EXPECT_EQ(rec.start, -1);
            EXPECT_EQ(rec.end, 3);
            EXPECT_EQ(GObjListAt(img->parents, 1), v);
            // (0.5 + 1) / 4 = 0.375, and 0.375 x 255 = 95.6 is cut to 95.
            EXPECT_EQ(Colour(img), Rgb({95, 95, 95}));
        }
        // Of the two images only the point asks for a label, so one call is expected when labels
        // are on.
        EXPECT_EQ(ServiceLog().Calls("LabelAutoShowPoint").size(), labels ? 1u : 0u);
        // One undo takes both images away and shows the targets again; redo brings them back.
        EXPECT_EQ(UndoStep(1), 0);
        // UndoStep(1) undoes and UndoStep(0) redoes. Creating the images and hiding the targets
        // must form one step, or a single undo would leave half of the change behind.
        EXPECT_EQ(Images().size(), 0u);
        EXPECT_EQ(a->hidden, 0);
        EXPECT_EQ(seg->hidden, 0);
        EXPECT_EQ(UndoStep(0), 0);
        EXPECT_EQ(Images().size(), 2u);
        EXPECT_EQ(a->hidden, 4);
    }
}

TEST(ParamColorCommand, ThreeValuesAndTheRememberedRecord) {
    CommandFixture f;
    GObj* p = FreePoint(0, 0);
    GObj* r = ValueObject(1);
    GObj* g = ValueObject(0);
    GObj* b = ValueObject(0.5);
    for (GObj* o : {r, g, b, p}) SelAddObject(o);
    f.Run(1, 0, 1, 0, 2);
    auto calls = ServiceLog().Calls("UiRunDialog");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[2], FakeArg{int64_t{13}});
    EXPECT_EQ(calls[0].args[4], FakeArg{int64_t{47}});
    auto images = Images();
    ASSERT_EQ(images.size(), 1u);
    // Parents: the target, then the values most recently selected first.
    EXPECT_EQ(GObjListAt(images[0]->parents, 1), b);
    EXPECT_EQ(GObjListAt(images[0]->parents, 3), r);
    ParamColorRecord rec;
    ASSERT_TRUE(ParamColorRecordOf(images[0]->values, &rec));
    // With three values model 0 means RGB, 0x30, and repetition 1 is wrap, so the mode is 0x31.
    EXPECT_EQ(rec.mode, 0x31u);
    // Red 1 / 2, green 0, blue 0.5 / 2 over 0 ... 2.
    EXPECT_EQ(Colour(images[0]), Rgb({127, 0, 63}));
    EXPECT_EQ(TriColorizeSettings.repetition, 1);
    EXPECT_EQ(TriColorizeSettings.end, 2);

    // The next dialog starts from the record and the range used last.
    ParamColorDialogRecord seen = {};
    ServiceLog().Clear();
    ServiceLog().Script("UiRunDialog", int64_t{0});
    // The script copies the record as the dialog receives it, before anything is changed, and the
    // scripted Cancel keeps the command from using it.
    UiRunDialogScript() = {[&](void* data) { seen = *static_cast<ParamColorDialogRecord*>(data); }};
    SelClearSelection();
    for (GObj* o : {FreePoint(5, 5), ValueObject(3)}) SelAddObject(o);
    ParamColorCommand(0);
    EXPECT_EQ(seen.model, 0);
    EXPECT_EQ(seen.start, 0);
    // One value and three values have separate settings records, yet the end of 2 entered for
    // three values appears here, so the range carries over between the two dialogs.
    EXPECT_EQ(seen.end, 2);
    EXPECT_EQ(Images().size(), 1u);
}

TEST(ParamColorCommand, CancelEmptyRangeAndWrongCountsChangeNothing) {
    CommandFixture f;
    GObj* p = FreePoint(0, 0);
    GObj* v = ValueObject(1);
    GObj* w = ValueObject(2);
    const size_t before = Objects().size();
    auto selectOnly = [](std::initializer_list<GObj*> objs) {
        SelClearSelection();
        for (GObj* o : objs) SelAddObject(o);
    };
    // Cancel, and a range whose start is its end.
    selectOnly({p, v});
    f.Run(0);
    // The dialog is confirmed here, but a range of 4 to 4 is refused afterwards: no object is made
    // and the remembered range stays 0 to 1.
    f.Run(1, 0, 0, 4, 4);
    EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 2u);
    EXPECT_EQ(Objects().size(), before);
    EXPECT_EQ(Selected().size(), 2u);
    EXPECT_EQ(p->hidden, 0);
    EXPECT_EQ(UniColorizeSettings.start, 0);
    EXPECT_EQ(UniColorizeSettings.end, 1);
    // No values, or two, beep without a dialog; no targets do nothing at all.
    ServiceLog().Clear();
    // One value or three are accepted, so with a target present both zero and two values are
    // errors that beep before a dialog opens.
    for (auto sel : {std::vector<GObj*>{p}, std::vector<GObj*>{p, v, w}}) {
        SelClearSelection();
        for (GObj* o : sel) SelAddObject(o);
        const int64_t beeps = plat::BeepCount();
        f.Run(1);
        EXPECT_EQ(plat::BeepCount(), beeps + 1);
    }
    // A value with no target is not treated as an error, so the beep count must stay the same.
    selectOnly({v});
    const int64_t beeps = plat::BeepCount();
    f.Run(1);
    EXPECT_EQ(plat::BeepCount(), beeps);
    EXPECT_TRUE(ServiceLog().Calls("UiRunDialog").empty());
    EXPECT_EQ(Objects().size(), before);
}

}  // namespace
