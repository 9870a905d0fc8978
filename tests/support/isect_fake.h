// A seam for the curve-curve solver: while installed, chosen objects answer with a fake solver
// record (a polyline that counts its prepare, release and evaluate calls, or any record a test
// gives), and the intersection of two compatible plots runs a test's function instead of the
// sampled-curve code. Other objects keep their curve class's record.
//
//   FakeCurveGuard fake;
//   fake.Polyline(plot, points);       // chord i covers parameters [i, i + 1]
//   ... IsectBlockFill / recompute ...
//   EXPECT_EQ(fake.Evaluates(plot), 3);
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "geometry/isectsolve.h"

class FakeCurveGuard {
  public:
    FakeCurveGuard();
    ~FakeCurveGuard();
    FakeCurveGuard(const FakeCurveGuard&) = delete;
    FakeCurveGuard& operator=(const FakeCurveGuard&) = delete;

    // obj becomes the polyline through points: parameter t in [0, chords], evaluate false outside,
    // derivative the chord's direction; pieces are the chords, (i, s) maps to i + s. With
    // withRelease the record has prepare and release operations, else neither.
    void Polyline(GObj* obj, std::vector<GeomPoint> points, bool withRelease = true);
    // obj answers with ops (null: no record).
    void Record(GObj* obj, const IsectCurveOps* ops);
    // The polyline obj evaluates with a NaN derivative.
    void NanDerivative(GObj* obj);
    // Stands in for the intersection of two compatible plots.
    void Sampled(std::function<void(IsectFillContext*, GObj*, GObj*)> fn) { sampled_ = fn; }

    int Prepares(GObj* obj) const;
    int Releases(GObj* obj) const;
    int Evaluates(GObj* obj) const;
    int SampledCalls() const { return sampledCalls_; }
    void ClearCounts();

  private:
    struct Curve {
        std::vector<GeomPoint> points;
        bool nanDerivative = false;
        int prepares = 0, releases = 0, evaluates = 0;
    };
    static FakeCurveGuard* current_;
    static bool OpsOf(void* context, GObj* obj, const IsectCurveOps** out);
    static void SampledHook(void* context, IsectFillContext* ctx, GObj* a, GObj* b);
    static Curve* CurveOf(GObj* obj);
    static void Prepare(GObj* obj, IsectScratch* scratch);
    static void Release(GObj* obj, IsectScratch* scratch);
    static bool Evaluate(GObj* obj, double t, GeomPoint* point, GeomPoint* deriv);
    static void Enumerate(IsectFillContext* ctx, IsectPieceFn piece, GObj* obj);
    static double Map(GObj* obj, int32_t piece, double s);
    static const IsectCurveOps kWithRelease;
    static const IsectCurveOps kNoRelease;

    IsectOpsOverride record_;
    const IsectOpsOverride* previous_;
    FakeCurveGuard* previousCurrent_;
    std::map<GObj*, Curve> curves_;
    std::map<GObj*, const IsectCurveOps*> records_;
    std::function<void(IsectFillContext*, GObj*, GObj*)> sampled_;
    int sampledCalls_ = 0;
};
