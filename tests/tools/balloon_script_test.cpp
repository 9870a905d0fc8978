// The information tool through the scripted harness with the real text record: a click on a
// midpoint shows its balloon with the description and its two links, a click on the segment's
// link adds the segment's balloon, and Escape closes both in ten quick fading steps. The
// harness checks the sketch after every command.
#include <gtest/gtest.h>

#include <string>

#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/track_script.h"
#include "text/balloon.h"
#include "text/label.h"
#include "text/richtext.h"
#include "text/textsvc.h"

namespace {

std::string At(Point16 p) {
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

int Count(const RichTextLink* links) {
    int n = 0;
    for (; links; links = links->next) ++n;
    return n;
}

// A point of the balloon's body over the link, found through the hit test, or (-1, -1).
Point16 Over(InfoBalloon* balloon, RichTextLink* link) {
    const Rect16& r = balloon->body;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) {
            void* under = nullptr;
            const Point16 p{int16_t(x), int16_t(y)};
            if (BalloonHitTest(p, &under) == balloon && under == link) return p;
        }
    return Point16{-1, -1};
}

using BalloonScript = DrawFixture;

}  // namespace

TEST_F(BalloonScript, AMidpointsBalloonItsSegmentLinkAndEscape) {
    TrackHarness h({0, 0, 640, 480});
    h.text().record() = *TextServicesDefault();
    GObj* a = geomtest::FreePoint(100, 150);
    GObj* b = geomtest::FreePoint(300, 150);
    GObj* ab = geomtest::Build(kRowSegment, {a, b});
    GObj* m = geomtest::Build(kRowMidpoint, {ab});
    ASSERT_NE(m, nullptr);
    LabelSetTextUser(a, u"A", 0);
    LabelSetTextUser(b, u"B", 0);
    LabelSetTextUser(m, u"M", 0);
    h.NameNewObjects();

    ASSERT_EQ(h.Run("tool 12; click 200 150"), "");
    InfoBalloon* first = h.sketch()->balloons;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->next, nullptr) << "one balloon";
    EXPECT_EQ(first->owner, m->ref);
    const std::string text = calctest::CaptionPlainText(first->tree);
    EXPECT_NE(text.find(" je polovište "), std::string::npos) << text;
    EXPECT_EQ(Count(first->links), 2);
    RichTextLink* segment = nullptr;
    for (RichTextLink* l = first->links; l; l = l->next)
        if (l->action == kLinkDescribe && RichTextLinkTarget(l) == ab) segment = l;
    ASSERT_NE(segment, nullptr);
    const Point16 over = Over(first, segment);
    ASSERT_GE(over.x, 0);

    ASSERT_EQ(h.Run("move " + At(over) + "; expect cursor 20; click " + At(over)), "");
    ASSERT_NE(h.sketch()->balloons, first);
    InfoBalloon* second = h.sketch()->balloons;
    EXPECT_EQ(second->owner, ab->ref);
    EXPECT_EQ(second->next, first) << "two balloons";

    ASSERT_EQ(h.Run("key escape"), "");
    EXPECT_EQ(first->kind, kBalloonKindClosing);
    EXPECT_EQ(second->kind, kBalloonKindClosing);
    // Ten closing steps of 50 ms, each taken on the first 33-ms tick past its deadline.
    ASSERT_EQ(h.Run("tick 12"), "");
    EXPECT_NE(h.sketch()->balloons, nullptr) << "still fading";
    ASSERT_EQ(h.Run("tick 10"), "");
    EXPECT_EQ(h.sketch()->balloons, nullptr);
}
