// The plotting slot of the object sheet, run headless through the recording shell's scripted
// sheet: the domain in display units and back, its order and undo, the sample limits, continuity
// and arrows, and the template the record chooses.
#include "dialogs/propplot.h"

#include <gtest/gtest.h>

#include <functional>

#include "calc/sampled.h"
#include "dialogs/propmodel.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/picmesh.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/undo.h"
#include "tests/dialogs/prop_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/undo_reader.h"

namespace {

using plottest::AsCurve;

struct Fixture : PropSheetScript {
    plottest::PrefsScope prefs;
    calctest::CalcSketch sketch;
    GObj* system = nullptr;
    Fixture(int angleUnit = 0, int distanceUnit = 0) : sketch(angleUnit, distanceUnit) {
        system = plottest::MakeSystem(400, 300, 50, 40);
    }
    // Runs the sheet of obj with an edit of its plotting record.
    int Run(GObj* obj, int ok, std::function<void(FieldDescriptor*)> edit = {}, int newFlag = 0) {
        return RunSlot(obj, 4, ok, edit, newFlag);
    }
    GObj* Plot(int form, double minimum, double maximum) {
        GObj* plot = plottest::MakePlot({calctest::MakeFunction("x", {}, form)}, system, minimum,
                                        maximum, 41);
        EXPECT_NE(plot, nullptr);
        AsCurve(plot)->domain.form = form;
        return plot;
    }
};

FieldDescriptor Seen(Fixture& f, GObj* obj, int index) {
    FieldDescriptor seen = {};
    f.Run(obj, 0, [&](FieldDescriptor* r) { seen = r[index]; });
    return seen;
}

TEST(PropPagePlotting, DomainInDegreesAndBack) {
    Fixture f(1);  // degrees
    GObj* plot = f.Plot(2, 0, 3.141592653589793);
    EXPECT_NEAR(Seen(f, plot, 4).value.d, 180, 1e-9);
    EXPECT_EQ(PropPlotDomainUnit(plot), kPropUnitDegrees);
    f.Run(plot, 1, [](FieldDescriptor* r) {
        r[3].value.d = 0;
        r[4].value.d = 90;
    });
    EXPECT_EQ(AsCurve(plot)->domain.minimum, 0);
    EXPECT_EQ(AsCurve(plot)->domain.maximum, 90 * 0.017453292519943334);
    // Radians: the values as they are.
    f.sketch.SetUnits(0, 0);
    EXPECT_DOUBLE_EQ(Seen(f, plot, 4).value.d, 90 * 0.017453292519943334);
    EXPECT_EQ(PropPlotDomainUnit(plot), kPropUnitRadians);
    // Another angle unit shows 0.
    f.sketch.SetUnits(3, 0);
    EXPECT_EQ(Seen(f, plot, 4).value.d, 0);
    // A plot of y = f(x) has no angle variable.
    f.sketch.SetUnits(1, 0);
    GObj* line = f.Plot(0, -2, 5);
    EXPECT_EQ(Seen(f, line, 4).value.d, 5);
    EXPECT_EQ(PropPlotDomainUnit(line), -1);
}

TEST(PropPagePlotting, ReversedEqualAndUndoneDomains) {
    Fixture f;
    GObj* plot = f.Plot(0, -2, 2);
    SampledDomain& d = AsCurve(plot)->domain;
    const size_t history = UndoHistory().size();
    // Reversed ends are stored ascending, as one undo step.
    f.Run(plot, 1, [](FieldDescriptor* r) {
        r[3].value.d = 7;
        r[4].value.d = 3;
    });
    EXPECT_EQ(d.minimum, 3);
    EXPECT_EQ(d.maximum, 7);
    EXPECT_EQ(UndoHistory().size(), history + 1);
    UndoStep(1);
    EXPECT_EQ(d.minimum, -2);
    EXPECT_EQ(d.maximum, 2);
    // Equal ends change nothing.
    const size_t now = UndoHistory().size();
    f.Run(plot, 1, [](FieldDescriptor* r) {
        r[3].value.d = 4;
        r[4].value.d = 4;
    });
    EXPECT_EQ(d.minimum, -2);
    EXPECT_EQ(d.maximum, 2);
    EXPECT_EQ(UndoHistory().size(), now);
    // A new object records no undo step.
    f.Run(
        plot, 1,
        [](FieldDescriptor* r) {
            r[3].value.d = 0;
            r[4].value.d = 1;
        },
        1);
    EXPECT_EQ(d.maximum, 1);
    EXPECT_EQ(UndoHistory().size(), now);
    // Cancel: nothing.
    f.Run(plot, 0, [](FieldDescriptor* r) { r[4].value.d = 9; });
    EXPECT_EQ(d.maximum, 1);
}

TEST(PropPagePlotting, SamplesContinuityArrowsAndTemplate) {
    Fixture f;
    GObj* plot = f.Plot(0, -2, 2);
    SampledDomain& d = AsCurve(plot)->domain;
    const FieldDescriptor samples = Seen(f, plot, 0);
    EXPECT_EQ(samples.value.i, 41);
    EXPECT_EQ(samples.minimum, LocusClampSampleCount(plot, 0));
    EXPECT_EQ(samples.maximum, LocusClampSampleCount(plot, 1LL << 40));
    EXPECT_GE(samples.minimum, kSampledMinOtherSamples);
    // Counts outside the limits are clamped.
    f.Run(plot, 1, [](FieldDescriptor* r) { r[0].value.i = 1; });
    EXPECT_EQ(d.sampleCount, samples.minimum);
    f.Run(plot, 1, [](FieldDescriptor* r) { r[0].value.i = 100; });
    EXPECT_EQ(d.sampleCount, 100);
    // Discrete toggled and back; arrows with end points.
    const FieldDescriptor discrete = Seen(f, plot, 1);
    EXPECT_EQ(discrete.flags, 7);
    for (int on : {1, 0}) {
        f.Run(plot, 1, [on](FieldDescriptor* r) { r[1].value.i = on; });
        EXPECT_EQ(d.discrete, on);
    }
    EXPECT_EQ(Seen(f, plot, 6).flags, 7);
    f.Run(plot, 1, [](FieldDescriptor* r) { r[6].value.i = 0; });
    EXPECT_EQ(d.arrows, 0);
    // A closed domain has no end points: the arrows box is disabled and reads 0.
    d.domainKind = 0;
    d.arrows = 1;
    const FieldDescriptor closed = Seen(f, plot, 6);
    EXPECT_EQ(closed.flags, 2);
    EXPECT_EQ(closed.value.i, 0);
    f.Run(plot, 1);
    EXPECT_EQ(d.arrows, 1);
    // A function plot has a domain and a second domain object: template 181.
    FieldDescriptor record[8] = {};
    f.Run(plot, 0, [&](FieldDescriptor* r) { std::copy_n(r, 8, record); });
    int extent = 0;
    EXPECT_EQ(PropPageTemplate(4, record, &extent), 181);
    EXPECT_EQ(extent, 1284);
    // A point locus: no domain (template 168), at least 20 samples.
    GObj* locus = gobjtest::FreeOfClass(kClassSampled, kGenusPointLocus);
    locus->constraint = kRowLocus;
    SampledAsCurve(locus)->tracedClass = kClassPoint;
    SampledAsCurve(locus)->domain.sampleCount = 50;
    f.Run(locus, 0, [&](FieldDescriptor* r) { std::copy_n(r, 8, record); });
    EXPECT_EQ(record[0].minimum, kSampledMinPointSamples);
    EXPECT_EQ(PropPageTemplate(4, record, &extent), 168);
    EXPECT_EQ(extent, 1144);
}

TEST(PropPagePlotting, DistanceDomainOfAValueLocus) {
    for (int unit : {1, 2}) {
        SCOPED_TRACE(unit);
        Fixture f(0, unit);
        GObj* locus = gobjtest::FreeOfClass(kClassSampled, kGenusOtherLocus);
        locus->constraint = kRowValueLocus;
        SampledDomain& d = SampledAsCurve(locus)->domain;
        d.distanceParam = 1;
        d.domainKind = 0;
        d.sampleCount = 30;
        const double perUnit = unit == 1 ? calctest::kPixelsPerCm : calctest::kPixelsPerInch;
        d.minimum = 0;
        d.maximum = 3 * perUnit;
        FieldDescriptor record[8] = {};
        f.Run(locus, 1, [&](FieldDescriptor* r) {
            std::copy_n(r, 8, record);
            r[4].value.d = 5;
        });
        EXPECT_NEAR(record[4].value.d, 3, 1e-12);
        EXPECT_NEAR(d.maximum, 5 * perUnit, 1e-9);
        EXPECT_EQ(PropPlotDomainUnit(locus), kPropUnitPixels + unit);
        // A locus of a value has a domain but no second domain object: template 283.
        EXPECT_EQ(PropPageTemplate(4, record, nullptr), 283);
    }
}

}  // namespace

// A transformed picture: no continuity choice, and the allowed distortion as a class whose choice
// sets the mesh's tolerance (0.001, 0.25, 0.6, 0) and recomputes it; other curves hide it.
TEST(PropPagePlotting, PictureDistortionClasses) {
    meshscene::ImageStoreScope store;
    ASSERT_TRUE(store.ok);
    Fixture f;
    const int32_t index = meshscene::StorePicture(20, 10, [](int, int) { return 0xFF2050A0u; });
    ASSERT_NE(index, 0);
    GObj* pic = meshscene::FreePicture(20, 10, index, Mat23{1, 0, 30, 0, 1, 40});
    GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0.5), 50);
    ASSERT_NE(mesh, nullptr);
    const FieldDescriptor seen = Seen(f, mesh, 7);
    EXPECT_EQ(seen.flags, 3);
    EXPECT_EQ(seen.value.i, 2);  // a new mesh allows 0.6
    EXPECT_EQ(Seen(f, mesh, 1).flags, 0);
    EXPECT_EQ(Seen(f, mesh, 6).flags, 0);
    const double tolerances[4] = {0.001, 0.25, 0.6, 0.0};
    for (int k : {0, 1, 3, 2}) {
        SCOPED_TRACE(k);
        const uint32_t computed = mesh->recomputeCount;
        f.Run(mesh, 1, [k](FieldDescriptor* r) { r[7].value.i = k; });
        EXPECT_EQ(PicMeshTolerance(mesh), tolerances[k]);
        EXPECT_EQ(Seen(f, mesh, 7).value.i, k);
        EXPECT_GT(mesh->recomputeCount, computed);
        EXPECT_EQ(mesh->defined, 1);
    }
    // Nothing chosen, or Cancel: the distortion stays.
    f.Run(mesh, 1, [](FieldDescriptor* r) { r[7].value.i = -1; });
    EXPECT_EQ(PicMeshTolerance(mesh), 0.6);
    f.Run(mesh, 0, [](FieldDescriptor* r) { r[7].value.i = 0; });
    EXPECT_EQ(PicMeshTolerance(mesh), 0.6);
    // A function plot has none.
    EXPECT_EQ(Seen(f, f.Plot(0, -2, 2), 7).flags, 0);
}
