// Plots for the sampled-curve suites: a coordinate system object with settable origin and units,
// function and parametric plots made through the kernel, and their samples filled from the exact
// points as the plot sampler fills them.
//
//   plottest::PrefsScope prefs;
//   calctest::CalcSketch sketch;
//   GObj* cs = plottest::MakeSystem(400, 300, 50, 40);
//   GObj* plot = plottest::MakePlot({calctest::MakeFunction("x*x", {})}, cs, -2, 2, 41);
//   plottest::FillSamples(plot);
#pragma once

#include <initializer_list>

#include "calc/sampled.h"

struct KernelPrefsRecord;

namespace plottest {

// Keeps the preference record for the scope, with the sample-count preferences at their
// defaults (plots 750, loci 500, at most 250000).
class PrefsScope {
  public:
    PrefsScope();
    ~PrefsScope();
    PrefsScope(const PrefsScope&) = delete;
    PrefsScope& operator=(const PrefsScope&) = delete;

  private:
    KernelPrefsRecord* saved_;
};

// A defined coordinate system (class 8, free) with origin (ox, oy) and units (ux, uy) in pixels.
GObj* MakeSystem(double ox, double oy, double ux, double uy);
// A plot of one function (construction 86) or two (121, or 122 with polar set) in the system,
// created with a domain record {minimum, maximum, count, domain kind 3}; null on failure.
GObj* MakePlot(std::initializer_list<GObj*> functions, GObj* system, double minimum, double maximum,
               int count, bool polar = false);
inline SampledCurve* AsCurve(GObj* obj) {
    return reinterpret_cast<SampledCurve*>(obj);
}
// Fills every sample at t = minimum + i step through PlotPointAt (the last exactly at the
// maximum); samples outside the 16-bit range or undefined get flag 0, the others 1.
void FillSamples(GObj* plot);

}  // namespace plottest
