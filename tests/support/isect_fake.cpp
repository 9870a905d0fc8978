/*
 * Puts an override in front of the solver's record lookup for as long as a guard lives. The lookup
 * passes the guard as context, but the curve operations take none, so they reach their polyline
 * through the static current_. Guards can nest: each saves the override and the current guard it
 * found and puts them back, which requires destroying them in reverse order.
 */
#include "tests/support/isect_fake.h"

#include <cmath>
#include <limits>

FakeCurveGuard* FakeCurveGuard::current_ = nullptr;

const IsectCurveOps FakeCurveGuard::kWithRelease = {
    .prepare = Prepare,
    .release = Release,
    .evaluate = Evaluate,
    .intersectSegment = nullptr,
    .enumeratePieces = Enumerate,
    .mapPieceParameter = Map,
};

// With prepare null, Prepares and Releases stay at 0 for such a curve.
const IsectCurveOps FakeCurveGuard::kNoRelease = {
    .prepare = nullptr,
    .release = nullptr,
    .evaluate = Evaluate,
    .intersectSegment = nullptr,
    .enumeratePieces = Enumerate,
    .mapPieceParameter = Map,
};

FakeCurveGuard::FakeCurveGuard() : record_{OpsOf, SampledHook, this} {
    previous_ = IsectOpsOverrideInstall(&record_);
    previousCurrent_ = current_;
    current_ = this;
}

FakeCurveGuard::~FakeCurveGuard() {
    IsectOpsOverrideInstall(previous_);
    current_ = previousCurrent_;
}

// Replaces the points but keeps the counts and the NaN setting the object already has.
void FakeCurveGuard::Polyline(GObj* obj, std::vector<GeomPoint> points, bool withRelease) {
    curves_[obj].points = std::move(points);
    records_[obj] = withRelease ? &kWithRelease : &kNoRelease;
}

void FakeCurveGuard::Record(GObj* obj, const IsectCurveOps* ops) {
    records_[obj] = ops;
}

void FakeCurveGuard::NanDerivative(GObj* obj) {
    curves_[obj].nanDerivative = true;
}

int FakeCurveGuard::Prepares(GObj* obj) const {
    auto it = curves_.find(obj);
    return it == curves_.end() ? 0 : it->second.prepares;
}

int FakeCurveGuard::Releases(GObj* obj) const {
    auto it = curves_.find(obj);
    return it == curves_.end() ? 0 : it->second.releases;
}

int FakeCurveGuard::Evaluates(GObj* obj) const {
    auto it = curves_.find(obj);
    return it == curves_.end() ? 0 : it->second.evaluates;
}

void FakeCurveGuard::ClearCounts() {
    // Only the counts are reset; points, records and the sampled function stay.
    for (auto& [obj, c] : curves_) c.prepares = c.releases = c.evaluates = 0;
    sampledCalls_ = 0;
}

bool FakeCurveGuard::OpsOf(void* context, GObj* obj, const IsectCurveOps** out) {
    auto* self = static_cast<FakeCurveGuard*>(context);
    auto it = self->records_.find(obj);
    // False means the object has no entry here. An entry holding null still returns true, which is
    // how Record(obj, nullptr) differs from never naming the object.
    if (it == self->records_.end()) return false;
    *out = it->second;
    return true;
}

void FakeCurveGuard::SampledHook(void* context, IsectFillContext* ctx, GObj* a, GObj* b) {
    auto* self = static_cast<FakeCurveGuard*>(context);
    self->sampledCalls_++;
    if (self->sampled_) self->sampled_(ctx, a, b);
}

FakeCurveGuard::Curve* FakeCurveGuard::CurveOf(GObj* obj) {
    if (!current_) return nullptr;
    auto it = current_->curves_.find(obj);
    return it == current_->curves_.end() ? nullptr : &it->second;
}

void FakeCurveGuard::Prepare(GObj* obj, IsectScratch*) {
    if (Curve* c = CurveOf(obj)) c->prepares++;
}

void FakeCurveGuard::Release(GObj* obj, IsectScratch*) {
    if (Curve* c = CurveOf(obj)) c->releases++;
}

bool FakeCurveGuard::Evaluate(GObj* obj, double t, GeomPoint* point, GeomPoint* deriv) {
    Curve* c = CurveOf(obj);
    if (!c) return false;
    // Counted before the range check, so rejected parameters count too.
    c->evaluates++;
    const int chords = int(c->points.size()) - 1;
    // Written as a negated range so that a NaN t is rejected as well.
    if (chords < 1 || !(t >= 0 && t <= chords)) return false;
    int i = int(std::floor(t));
    // The end parameter belongs to the last chord: with three points, t = 2 floors to 2, becomes i
    // = 1 and s = 1, and gives points[2].
    if (i >= chords) i = chords - 1;
    const double s = t - i;
    const GeomPoint a = c->points[i], b = c->points[i + 1];
    *point = {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)};
    *deriv = {b.x - a.x, b.y - a.y};
    if (c->nanDerivative) deriv->x = std::numeric_limits<double>::quiet_NaN();
    return true;
}

void FakeCurveGuard::Enumerate(IsectFillContext* ctx, IsectPieceFn piece, GObj* obj) {
    Curve* c = CurveOf(obj);
    if (!c) return;
    // i + 1 < size also holds for an empty list, where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < c->points.size(); i++)
        piece(ctx, c->points[i], c->points[i + 1], int32_t(i));
}

double FakeCurveGuard::Map(GObj*, int32_t piece, double s) {
    // Piece 2 at s = 0.5 is parameter 2.5, the numbering Evaluate uses.
    return piece + s;
}
