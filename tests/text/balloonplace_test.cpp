// Balloon placement: the shrunk-window rule, covering windows, other balloons, the avoided box,
// objects and the centre term each moving the winner; ties and the early stop.
#include "text/balloonplace.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "draw/balloonshape.h"

namespace {

// Both helpers below lay out this same text size, so a box from BoxAt is the box that
// BalloonPlaceBest weighs for the same shape and anchor.
constexpr int kTextW = 60, kTextH = 15;

// Value initialisation leaves each list null with a count of 0, so a test starts from the window
// alone and adds just the terms it examines.
BalloonScene SceneIn(Rect16 window) {
    BalloonScene s{};
    s.window = window;
    return s;
}

// Needs at least one anchor, since a placement that finds no place fails the expectation. The
// default tail of 1 matches the one BoxAt passes.
BalloonPlace Place(const BalloonScene& scene, std::vector<Point16> anchors, int tail = 1) {
    BalloonPlace out{};
    EXPECT_TRUE(
        BalloonPlaceBest(kTextW, kTextH, tail, anchors.data(), int(anchors.size()), &scene, &out));
    return out;
}

// The geometry comes relative to the anchor, so adding the anchor turns it into window
// coordinates. The other two results are not needed here.
Rect16 BoxAt(int shape, Point16 anchor) {
    Rect16 r, t;
    Point16 o;
    EXPECT_EQ(GfxGradientShapeGeometry(shape, kTextW, kTextH, 1, &r, &o, &t), 1);
    return Rect16{int16_t(r.left + anchor.x), int16_t(r.top + anchor.y),
                  int16_t(r.right + anchor.x), int16_t(r.bottom + anchor.y)};
}

// The comparisons are strict: boxes that only share an edge do not meet, as with x ranges 0 to 10
// and 10 to 20, where 10 < 10 fails. A box without width or height meets nothing.
bool Meet(const Rect16& a, const Rect16& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

const Rect16 kWindow = {0, 0, 400, 300};

}  // namespace

TEST(BalloonPlacement, ACandidateOutsideTheShrunkWindowLosesToAnyThatMeetsIt) {
    // At (5, 5) only the shape below and to the right meets the window shrunk by 10 pixels.
    const Point16 corner = {5, 5};
    BalloonScene scene = SceneIn(kWindow);
    for (int shape : {0, 1, 3}) {
        const Rect16 box = BoxAt(shape, corner);
        // The largest limit keeps the early stop out of the way, so this is the complete score.
        EXPECT_EQ(BalloonPlacementScore(&box, &scene, std::numeric_limits<int64_t>::max()),
                  kBalloonScoreOutside)
            << shape;
    }
    // Even buried under a covering window (the worst it can score), it wins.
    const Rect16 cover = {0, 0, 400, 300};
    scene.covering = &cover;
    scene.coveringCount = 1;
    const BalloonPlace p = Place(scene, {corner});
    EXPECT_EQ(p.shape, 2);
    EXPECT_LT(p.score, kBalloonScoreOutside);
    EXPECT_TRUE(Meet(p.box, kWindow));
}

TEST(BalloonPlacement, EachTermMovesTheWinner) {
    const Point16 centre = {200, 150};
    // The winner without obstacles comes first; its own box then serves as the obstacle in each
    // case.
    const BalloonScene plain = SceneIn(kWindow);
    const BalloonPlace first = Place(plain, {centre});
    const Rect16 taken = first.box;
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. They store the address
        // of the box, which must outlive the scene.
        void (*add)(BalloonScene*, const Rect16*);
    };
    const Case cases[] = {
        {"a covering window",
         [](BalloonScene* s, const Rect16* r) { s->covering = r, s->coveringCount = 1; }},
        {"another balloon",
         [](BalloonScene* s, const Rect16* r) { s->balloons = r, s->balloonCount = 1; }},
        {"the avoided balloon", [](BalloonScene* s, const Rect16* r) { s->avoid = r; }},
        {"an object", [](BalloonScene* s, const Rect16* r) { s->objects = r, s->objectCount = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that terms do not add up from one case to the next.
        BalloonScene scene = plain;
        c.add(&scene, &taken);
        const BalloonPlace p = Place(scene, {centre});
        // With a single anchor, only the shape can change.
        EXPECT_NE(p.shape, first.shape);
        EXPECT_FALSE(Meet(p.box, taken)) << "the balloon goes to another side";
    }
    // The centre term: of two anchors the one farther from the window's centre wins; moving the
    // window's centre next to it turns the choice.
    const std::vector<Point16> two = {{200, 150}, {100, 200}};
    EXPECT_EQ(Place(plain, two).anchor.x, 100);
    // Same size as before, but the centre is now ((-100 + 300) / 2, (50 + 350) / 2) = (100, 200),
    // exactly the second anchor, so the first becomes the farther one.
    const BalloonScene shifted = SceneIn(Rect16{-100, 50, 300, 350});
    EXPECT_EQ(Place(shifted, two).anchor.x, 200);
}

TEST(BalloonPlacement, TiesKeepTheEarlierShapeAndAnchor) {
    // In a huge window every candidate scores 0.
    const BalloonScene scene = SceneIn(Rect16{0, 0, 32000, 32000});
    // Eight candidates tie, four shapes at two anchors, so the result shows purely which one is
    // kept.
    const BalloonPlace p = Place(scene, {{300, 300}, {400, 400}});
    EXPECT_EQ(p.score, 0);
    EXPECT_EQ(p.shape, 0);
    EXPECT_EQ(p.anchor.x, 300);
    EXPECT_EQ(p.anchor.y, 300);
}

TEST(BalloonPlacement, TheEarlyStopChoosesAsAFullScoreWould) {
    // A crowded scene: covering windows, balloons, objects and an avoided box.
    const Rect16 covering[] = {{0, 0, 120, 300}, {300, 0, 400, 80}};
    const Rect16 balloons[] = {{150, 60, 260, 120}, {180, 160, 330, 220}};
    const Rect16 objects[] = {{140, 120, 170, 150}, {210, 140, 260, 190}, {60, 60, 380, 70}};
    const Rect16 avoid = {200, 100, 240, 130};
    BalloonScene scene = SceneIn(kWindow);
    scene.covering = covering, scene.coveringCount = 2;
    scene.balloons = balloons, scene.balloonCount = 2;
    scene.objects = objects, scene.objectCount = 3;
    // The avoided box overlaps the first balloon, and the second object overlaps the second
    // balloon, so one candidate can collect several terms at once.
    scene.avoid = &avoid;
    const std::vector<Point16> anchors = {{200, 150}, {150, 100}, {250, 200}, {380, 280}};
    int bestShape = -1, bestAnchor = -1;
    int64_t best = 0;
    for (int shape = 0; shape < 4; ++shape)
        for (size_t i = 0; i < anchors.size(); ++i) {
            const Rect16 box = BoxAt(shape, anchors[i]);
            const int64_t full =
                BalloonPlacementScore(&box, &scene, std::numeric_limits<int64_t>::max());
            // A limit below the full score stops at or above the limit.
            EXPECT_GE(BalloonPlacementScore(&box, &scene, full / 2), full / 2);
            // The strict comparison keeps the first of equal scores, shape by shape and then
            // anchor by anchor. The negative shape makes the first candidate count whatever its
            // score, so the initial 0 in best is not compared.
            if (bestShape < 0 || full < best) best = full, bestShape = shape, bestAnchor = int(i);
        }
    const BalloonPlace p = Place(scene, anchors);
    EXPECT_EQ(p.shape, bestShape);
    EXPECT_EQ(p.anchor.x, anchors[size_t(bestAnchor)].x);
    EXPECT_EQ(p.anchor.y, anchors[size_t(bestAnchor)].y);
    // The winner's score must be complete, not a partial sum left by an early stop.
    EXPECT_EQ(p.score, best);
}

TEST(BalloonPlacement, ZeroAreasDivideNothing) {
    const Rect16 flat = {100, 100, 100, 140};
    const Rect16 dot = {150, 150, 150, 150};
    BalloonScene scene = SceneIn(kWindow);
    // A candidate without width counts as outside even though it lies within the window.
    EXPECT_EQ(BalloonPlacementScore(&flat, &scene, std::numeric_limits<int64_t>::max()),
              kBalloonScoreOutside);
    scene.balloons = &dot, scene.balloonCount = 1;
    scene.objects = &dot, scene.objectCount = 1;
    scene.avoid = &dot;
    scene.covering = &dot, scene.coveringCount = 1;
    // The dot sits right at this box's anchor, and it fills all four roles, so each term gets an
    // area of 0.
    const Rect16 box = BoxAt(2, {150, 150});
    EXPECT_LT(BalloonPlacementScore(&box, &scene, std::numeric_limits<int64_t>::max()), 100);
    // An empty window shrunk by 10 pixels turns inside out, from 60 to 40, so no box can meet it.
    const BalloonScene none = SceneIn(Rect16{50, 50, 50, 50});
    EXPECT_EQ(BalloonPlacementScore(&box, &none, std::numeric_limits<int64_t>::max()),
              kBalloonScoreOutside);
    // No anchor, no place.
    BalloonPlace out{};
    EXPECT_FALSE(BalloonPlaceBest(kTextW, kTextH, 1, nullptr, 0, &scene, &out));
}
