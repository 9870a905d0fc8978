/*
 * Builds small plots for tests: a coordinate system, a plot over one or two functions in it, and
 * the plot's samples computed directly with PlotPointAt. PrefsScope pins the sampling preferences
 * so that results do not depend on the values before. The system must exist before the plot, and
 * FillSamples needs a finished plot.
 */
#include "tests/support/plot_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calc/coordsys.h"
#include "docfile/prefs.h"
#include "kernel/gobj.h"
#include "tests/support/calc_fixture.h"

namespace plottest {

PrefsScope::PrefsScope() : saved_(new KernelPrefsRecord(KernelPrefs)) {
    KernelPrefs.plotSamples = 750;
    KernelPrefs.locusSamples = 500;
    KernelPrefs.maxSamples = 250000;
}

PrefsScope::~PrefsScope() {
    KernelPrefs = *saved_;
    delete saved_;
}

GObj* MakeSystem(double ox, double oy, double ux, double uy) {
    GObj* obj = calctest::MakeObject(0, 8, 0, 0);
    if (!obj) return nullptr;
    auto* cs = reinterpret_cast<CoordSystem*>(obj);
    cs->origin[0] = ox;
    cs->origin[1] = oy;
    cs->unit[0] = ux;
    cs->unit[1] = uy;
    obj->defined = 1;
    return obj;
}

GObj* MakePlot(std::initializer_list<GObj*> functions, GObj* system, double minimum, double maximum,
               int count, bool polar) {
    SampledDomain domain = {};
    domain.minimum = minimum;
    domain.maximum = maximum;
    domain.sampleCount = count;
    domain.domainKind = kCurveDomainLine;
    domain.arrows = 1;
    std::vector<GObj*> parents(functions);
    parents.push_back(system);
    // The parents are the functions followed by the system, so two parents mean one function, and
    // polar then has no effect. Otherwise parents[2] is read, so two functions are needed.
    const int construction = parents.size() == 2 ? 86 : polar ? 122 : 121;
    GObj* obj = nullptr;
    if (parents.size() == 2) {
        obj = calctest::MakeObject(construction, 6, 55,
                                   calctest::Candidates({parents[0], parents[1]}), &domain);
    } else {
        obj = calctest::MakeObject(construction, 6, 76,
                                   calctest::Candidates({parents[0], parents[1], parents[2]}),
                                   &domain);
    }
    if (obj) obj->defined = 1;
    return obj;
}

void FillSamples(GObj* plot) {
    SampledCurve* c = AsCurve(plot);
    const int n = c->domain.sampleCount;
    // Both ends are sampled, so the count must be at least 2: 5 samples from 0 to 10 lie 2.5
    // apart.
    const double step = (c->domain.maximum - c->domain.minimum) / (n - 1);
    for (int i = 0; i < n; i++) {
        PlotSample* s = SampledCurveSample(c, i);
        const double t = i == n - 1 ? c->domain.maximum : c->domain.minimum + i * step;
        GeomPoint p = {0, 0};
        int defined = 0;
        PlotPointAt(plot, t, &p, &defined);
        // A point outside the 16-bit range is stored as (0, 0) with its flag 0, but keeps its t.
        const bool inRange =
            defined && p.x < 32767 && p.x >= -32768 && p.y < 32767 && p.y >= -32768;
        *s = {inRange ? p.x : 0, inRange ? p.y : 0, t, inRange ? 1 : 0, 0};
    }
}

}  // namespace plottest
