// The view painted in horizontal bands on the worker pool, in the real window: a drag of P in a
// fan of spokes, a large document opened from the command line and scrolls by the hand (Alt held)
// and by the scroll bars show, with four bands, the pixels the same actions show with one band,
// in the back buffer (every byte) and on screen; objects across the rows where bands meet are
// drawn there.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/shellapp.h"
#include "app/viewcore.h"
#include "bench/fan_scene.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "draw/viewpaint.h"
#include "draw/viewpaintroad.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/pool.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/thread_fake.h"
#include "tools/drag.h"

namespace {

constexpr int kBands = 4;

// What the view shows: every byte of its back buffer and the canvas's pixels on screen, with
// the scroll position they were taken at.
struct Shot {
    std::vector<uint8_t> back;  // rows of width * 4 bytes
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> screen;  // rows of screenWidth * 3 bytes
    int screenWidth = 0, screenHeight = 0;
    int scrollX = 0, scrollY = 0;

    plat::PixelView Back() const {
        plat::PixelView v;
        v.data = const_cast<uint8_t*>(back.data());
        v.width = width;
        v.height = height;
        v.stride = width * 4;
        v.alpha = alpha;
        return v;
    }
};

Shot Take(CDVNView* view) {
    Shot s;
    const plat::PixelView v = plattest::ViewOf(view->core.port.backDC);
    s.width = v.width;
    s.height = v.height;
    s.alpha = v.alpha;
    for (int y = 0; y < v.height; ++y) {
        const uint8_t* row = v.data + size_t(y) * size_t(v.stride);
        s.back.insert(s.back.end(), row, row + size_t(v.width) * 4);
    }
    const wxImage image = ShellWindowCapture(view->canvas);
    s.screenWidth = image.GetWidth();
    s.screenHeight = image.GetHeight();
    s.screen.assign(image.GetData(), image.GetData() + size_t(s.screenWidth) * s.screenHeight * 3);
    s.scrollX = view->core.geom.scrollX;
    s.scrollY = view->core.geom.scrollY;
    return s;
}

// "" when both show the same, else the first difference.
std::string Difference(const Shot& a, const Shot& b) {
    std::ostringstream out;
    if (a.scrollX != b.scrollX || a.scrollY != b.scrollY)
        out << "scrolled to " << a.scrollX << ", " << a.scrollY << " against " << b.scrollX << ", "
            << b.scrollY;
    else if (a.width != b.width || a.height != b.height || a.alpha != b.alpha)
        out << "back buffer " << a.width << " x " << a.height << " against " << b.width << " x "
            << b.height;
    else if (a.screenWidth != b.screenWidth || a.screenHeight != b.screenHeight)
        out << "screen " << a.screenWidth << " x " << a.screenHeight << " against " << b.screenWidth
            << " x " << b.screenHeight;
    if (!out.str().empty()) return out.str();
    auto first = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
        return size_t(std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin());
    };
    if (const size_t i = first(a.back, b.back); i < a.back.size()) {
        const size_t pixel = i / 4;
        out << "back buffer pixel " << pixel % size_t(a.width) << ", " << pixel / size_t(a.width)
            << " byte " << i % 4 << ": " << int(a.back[i]) << " against " << int(b.back[i]);
    } else if (const size_t j = first(a.screen, b.screen); j < a.screen.size()) {
        const size_t pixel = j / 3;
        out << "screen pixel " << pixel % size_t(a.screenWidth) << ", "
            << pixel / size_t(a.screenWidth) << ": " << int(a.screen[j]) << " against "
            << int(b.screen[j]);
    }
    return out.str();
}

// The bands each banded paint drew, as their threads start them.
struct BandRecord {
    uint32_t run;  // the banded paint's number
    int band;
    Rect16 rows;
};
std::mutex bandLock;
std::vector<BandRecord> bandLog;

void WatchBand(int band, const Rect16& rows, bool done) {
    if (done) return;
    std::lock_guard<std::mutex> hold(bandLock);
    bandLog.push_back({ViewPaintBandedRuns, band, rows});
}

// The rows (sketch coordinates) where the bands of the last banded paint meet, top to bottom;
// forgets the log.
std::vector<int> TakeEdges() {
    std::lock_guard<std::mutex> hold(bandLock);
    uint32_t last = 0;
    for (const BandRecord& r : bandLog) last = std::max(last, r.run);
    std::vector<std::pair<int, Rect16>> bands;
    for (const BandRecord& r : bandLog)
        if (r.run == last && r.rows.bottom > r.rows.top) bands.push_back({r.band, r.rows});
    bandLog.clear();
    std::sort(bands.begin(), bands.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> edges;
    for (size_t i = 1; i < bands.size(); ++i) edges.push_back(bands[i].second.top);
    return edges;
}

// A point's place and colour, and a segment's ends, in sketch coordinates.
struct Dot {
    GeomPoint at;
    COLORREF colour;
};
struct Spoke {
    GeomPoint from, to;
};

std::vector<Dot> Dots(const std::vector<GObj*>& points) {
    std::vector<Dot> dots;
    for (GObj* obj : points) dots.push_back({PointObjPosition(obj), obj->colour});
    return dots;
}

// Pixel probes at the rows where bands met: the centre of a point whose disc reaches across such
// a row (no other point near) is the point's colour, and a steep segment across it inks the pixel
// its middle line passes on the rows on both sides. Returns the probes made.
int ProbeEdges(const Shot& shot, const std::vector<int>& edges, const std::vector<Dot>& dots,
               const std::vector<Spoke>& spokes, COLORREF background) {
    const plat::PixelView back = shot.Back();
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < back.width && y < back.height;
    };
    int probes = 0;
    for (const int edge : edges) {
        SCOPED_TRACE(testing::Message() << "bands meet at row " << edge);
        for (const Dot& dot : dots) {
            const long row = std::lround(dot.at.y);
            if (row < edge - 1 || row > edge) continue;
            bool alone = true;
            for (const Dot& other : dots)
                if (&other != &dot && std::hypot(other.at.x - dot.at.x, other.at.y - dot.at.y) < 8)
                    alone = false;
            const int x = int(std::lround(dot.at.x)) - shot.scrollX, y = int(row) - shot.scrollY;
            if (!alone || !inside(x, y)) continue;
            EXPECT_EQ(plattest::RgbAt(back, x, y), dot.colour) << dot.at.x << ", " << dot.at.y;
            ++probes;
        }
        for (const Spoke& s : spokes) {
            const double dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
            if (std::abs(dy) < 2 * std::abs(dx)) continue;
            if (std::min(s.from.y, s.to.y) > edge - 4 || std::max(s.from.y, s.to.y) < edge + 4)
                continue;
            for (const int row : {edge - 1, edge}) {
                const double x = s.from.x + (row + 0.5 - s.from.y) * dx / dy;
                const int px = int(std::floor(x)) - shot.scrollX, py = row - shot.scrollY;
                if (!inside(px, py)) continue;
                EXPECT_NE(plattest::RgbAt(back, px, py), background)
                    << "segment from " << s.from.x << ", " << s.from.y << " to " << s.to.x << ", "
                    << s.to.y << " at row " << row;
                ++probes;
            }
        }
    }
    return probes;
}

// The large document: the fan of 2,500 spokes about (400, 300), 10,001 objects.
constexpr fanscene::Shape kLargeFan = {400, 300, 60, 220, 0.75};
constexpr int kLargeSpokes = 2500;

class BandedPaintUi : public ShellFixture {
  protected:
    // The pool has kBands workers whatever the machine; the band count and the band watch go
    // back as they were after the test (Restart passes through SetUp and TearDown, so these
    // live in the fixture's own life).
    BandedPaintUi() : bands_(ViewCorePaintBands) { ViewPaintBandWatch = WatchBand; }
    ~BandedPaintUi() override {
        ViewPaintBandWatch = nullptr;
        ViewCorePaintBands = bands_;
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }

    // Writes the large document once; its path.
    const std::string& LargePath() {
        if (path_.empty()) {
            char pattern[] = "/tmp/dvbandsXXXXXX";
            EXPECT_NE(mkdtemp(pattern), nullptr);
            folder_ = pattern;
            path_ = folder_ + "/lepeza.dvn";
            EXPECT_EQ(StreamTableInit(), 0);
            PrefFillDefaults(&KernelPrefs, 1);
            EXPECT_EQ(fanscene::SaveDocument(path_, kLargeFan, kLargeSpokes, 800, 600, ScenePoint,
                                             SceneMake),
                      0);
        }
        return path_;
    }

    // The view of the document at path_ once it is shown, or null.
    CDVNView* LargeView() const {
        wxDocManager* m = app_ ? app_->DocManager() : nullptr;
        if (!m) return nullptr;
        for (wxList::compatibility_iterator node = m->GetDocuments().GetFirst(); node;
             node = node->GetNext()) {
            auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
            if (!doc || doc->GetFilename().utf8_string() != path_) continue;
            const std::vector<CDVNView*> views = doc->Views();
            if (!views.empty() && views.front()->core.initialised && views.front()->canvas &&
                views.front()->canvas->IsShownOnScreen())
                return views.front();
        }
        return nullptr;
    }

    // Starts the program with the large document on its command line, painting in bands, and
    // waits until its view shows it; the view, or null.
    CDVNView* StartWithLargeDocument(int bands) {
        ViewCorePaintBands = bands;
        Restart({LargePath()});
        if (!WaitForView() || !ShellRunUntil([&] { return LargeView() != nullptr; }, 20000))
            return nullptr;
        Settle(500);
        return LargeView();
    }

    // Paints the whole view anew with one band, so that each round of actions starts from the
    // same pixels.
    void RepaintWhole(CDVNView* view) {
        ViewCorePaintBands = 1;
        SketchRecord* previous = nullptr;
        SketchSetCurrent(view->Doc()->Front(), &previous);
        SketchUnionUpdateRect(nullptr);
        ViewPaintRefresh(1);
        SketchSetCurrent(previous, nullptr);
        Settle(200);
    }

    // Marks every open document saved, so that the quit asks nothing.
    void ForgetChanges() {
        if (!app_) return;
        for (wxList::compatibility_iterator node = app_->DocManager()->GetDocuments().GetFirst();
             node; node = node->GetNext())
            if (auto* d = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()))) {
                MarkDocumentSaved(d);
                d->Modify(false);
            }
    }

    PoolSettingsGuard pool_{{kBands, kPoolParkTimeoutMs}};
    int bands_;
    std::string folder_, path_;
};

// A drag of P in the fan of 333 spokes, held at three places and brought back: with four bands
// each place shows the bytes and screen pixels of the same drag with one band.
TEST_F(BandedPaintUi, ADragInTheFanShowsWhatOneBandShows) {
    ASSERT_TRUE(WaitForView());
    app_->MainFrame()->Raise();
    Settle();
    CDVNView* view = View();
    SketchRecord* front = view->Doc()->Front();
    constexpr double kCx = 200, kCy = 170;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(front, &previous);
    GObj* p = ScenePoint(kCx, kCy);
    ASSERT_NE(p, nullptr);
    const std::vector<GObj*> fan =
        fanscene::BuildSpokes(p, fanscene::Shape{kCx, kCy, 30, 110, 1}, 333, ScenePoint, SceneMake);
    SketchSetCurrent(previous, nullptr);
    ASSERT_EQ(fan.size(), 4u * 333);
    // Each spoke is its end F, the segment PF, its midpoint and the circle.
    std::vector<GObj*> points = {p};
    for (size_t i = 0; i < fan.size(); i += 4) {
        points.push_back(fan[i]);
        points.push_back(fan[i + 2]);
    }
    const GeomPoint start = PointObjPosition(p);
    const wxPoint at =
        view->canvas->ClientToScreen(wxPoint(int(std::lround(start.x)), int(std::lround(start.y))));
    // Offsets of P from its start where the drag holds.
    const wxPoint holds[] = {{40, 25}, {95, -35}, {10, 70}};
    struct Held {
        Shot shot;
        std::vector<int> edges;
        std::vector<Dot> dots;
        std::vector<Spoke> spokes;
    };

    wxUIActionSimulator sim;
    // Moves the pointer from offset `from` to `to` in short steps, then waits for P to be there.
    auto moveTo = [&](wxPoint from, wxPoint to) {
        for (int k = 1; k <= 6; ++k) {
            sim.MouseMove(at + from + (to - from) * k / 6);
            Settle(40);
        }
        const bool there = ShellRunUntil(
            [&] {
                const GeomPoint q = PointObjPosition(p);
                return q.x == start.x + to.x && q.y == start.y + to.y;
            },
            10000);
        EXPECT_TRUE(there) << to.x << ", " << to.y;
        Settle(200);
    };
    // The drag to each hold and back, painted in bands; what each hold and the end show.
    auto drag = [&](int bands) {
        RepaintWhole(view);
        ViewCorePaintBands = bands;
        const uint32_t banded = ViewPaintBandedRuns;
        TakeEdges();
        std::vector<Held> held;
        sim.MouseMove(at);
        Settle(100);
        sim.MouseDown();
        Settle(100);
        wxPoint now(0, 0);
        for (const wxPoint& to : holds) {
            moveTo(now, to);
            now = to;
            Held h;
            h.shot = Take(view);
            h.edges = TakeEdges();
            h.dots = Dots(points);
            for (size_t i = 0; i < fan.size(); i += 4)
                h.spokes.push_back({PointObjPosition(p), PointObjPosition(fan[i])});
            held.push_back(h);
        }
        moveTo(now, wxPoint(0, 0));
        sim.MouseUp();
        Settle(300);
        EXPECT_FALSE(DragState.active);
        held.push_back({Take(view), TakeEdges(), {}, {}});
        if (bands == 1) {
            EXPECT_EQ(ViewPaintBandedRuns, banded);
        } else {
            EXPECT_GT(ViewPaintBandedRuns, banded);
        }
        return held;
    };
    // A first drag with one band leaves P selected, as each later drag starts.
    drag(1);
    const std::vector<Held> one = drag(1);
    const std::vector<Held> four = drag(kBands);
    ASSERT_EQ(one.size(), four.size());
    int probes = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "hold " << i);
        EXPECT_EQ(Difference(four[i].shot, one[i].shot), "");
        if (i + 1 == one.size()) continue;
        // The last banded paint of each hold had four bands; none ran with one band.
        EXPECT_EQ(four[i].edges.size(), size_t(kBands - 1));
        EXPECT_TRUE(one[i].edges.empty());
        for (const Held* h : {&four[i], &one[i]})
            probes += ProbeEdges(h->shot, four[i].edges, four[i].dots, four[i].spokes,
                                 view->core.port.background);
    }
    EXPECT_GT(probes, 0);
    MarkDocumentSaved();
}

// The document of 10,001 objects opened from the command line paints in four bands the bytes it
// paints in one; then scrolls by the hand (Alt held while dragging) and by both scroll bars, each
// painting the uncovered rows in bands, show what the same scrolls show with one band.
TEST_F(BandedPaintUi, TheLargeDocumentOpenedAndScrolledShowsWhatOneBandShows) {
    const uint32_t bandedBefore = ViewPaintBandedRuns;
    CDVNView* view = StartWithLargeDocument(kBands);
    ASSERT_NE(view, nullptr);
    EXPECT_GT(ViewPaintBandedRuns, bandedBefore);
    const Shot openedInBands = Take(view);
    const std::vector<int> openEdges = TakeEdges();
    EXPECT_EQ(openEdges.size(), size_t(kBands - 1));
    ForgetChanges();

    const uint32_t bandedAfter = ViewPaintBandedRuns;
    view = StartWithLargeDocument(1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ViewPaintBandedRuns, bandedAfter);
    const Shot openedInOne = Take(view);
    EXPECT_EQ(Difference(openedInBands, openedInOne), "");

    SketchRecord* front = view->Doc()->Front();
    std::vector<GObj*> points;
    std::vector<Spoke> spokes;
    for (GObj* obj = front->firstObject; obj; obj = obj->listNext)
        if (obj->objClass == kClassPoint) points.push_back(obj);
    EXPECT_EQ(points.size(), size_t(1 + 2 * kLargeSpokes));
    const std::vector<Dot> dots = Dots(points);
    const GeomPoint centre = PointObjPosition(front->firstObject);
    EXPECT_EQ(centre.x, kLargeFan.cx);
    EXPECT_EQ(centre.y, kLargeFan.cy);
    for (int i = 0; i < kLargeSpokes; ++i)
        spokes.push_back({centre, fanscene::SpokeEnd(kLargeFan, i)});
    {
        int probes = 0;
        for (const Shot* s : {&openedInBands, &openedInOne})
            probes += ProbeEdges(*s, openEdges, dots, spokes, view->core.port.background);
        EXPECT_GT(probes, 0);
    }

    // A smaller window, so that both scroll bars have room to move.
    {
        wxFrame* main = app_->MainFrame();
        const wxSize before = view->canvas->GetClientSize();
        main->SetSize(main->GetSize() - wxSize(260, 180));
        ASSERT_TRUE(ShellRunUntil(
            [&] {
                const wxSize now = view->canvas->GetClientSize();
                return now.x < before.x && now.y < before.y;
            },
            3000));
        Settle(300);
        ASSERT_GT(view->hbar->GetRange(), view->hbar->GetThumbSize());
        ASSERT_GT(view->vbar->GetRange(), view->vbar->GetThumbSize());
    }
    wxUIActionSimulator sim;
    const wxSize client = view->canvas->GetClientSize();
    // Scrolls the view by the hand: Alt held, the picture dragged up and left.
    auto byHand = [&] {
        const wxPoint from = view->canvas->ClientToScreen(wxPoint(client.x / 2, client.y / 2));
        sim.MouseMove(from);
        Settle(100);
        sim.KeyDown(WXK_ALT);
        Settle(50);
        sim.MouseDown();
        Settle(50);
        for (int k = 1; k <= 2; ++k) {
            sim.MouseMove(from - wxPoint(40 * k, 60 * k));
            Settle(100);
        }
        sim.MouseUp();
        Settle(50);
        sim.KeyUp(WXK_ALT);
    };
    // Clicks a scroll bar near its far end.
    auto byBar = [&](wxScrollBar* bar, bool vertical) {
        const wxRect r = bar->GetScreenRect();
        const wxPoint to = vertical ? wxPoint(r.x + r.width / 2, r.y + r.height * 4 / 5)
                                    : wxPoint(r.x + r.width * 4 / 5, r.y + r.height / 2);
        sim.MouseMove(to);
        Settle(100);
        sim.MouseClick();
    };
    struct Scroll {
        const char* name;
        std::function<void()> act;
    } scrolls[] = {
        {"by the vertical bar", [&] { byBar(view->vbar, true); }},
        {"by the horizontal bar", [&] { byBar(view->hbar, false); }},
        {"by hand", byHand},
    };
    auto round = [&](int bands) {
        view->ScrollTo(0, 0);
        Settle(200);
        RepaintWhole(view);
        ViewCorePaintBands = bands;
        TakeEdges();
        std::vector<Shot> shots;
        for (const Scroll& s : scrolls) {
            SCOPED_TRACE(s.name);
            const int x = view->core.geom.scrollX, y = view->core.geom.scrollY;
            const uint32_t banded = ViewPaintBandedRuns;
            s.act();
            EXPECT_TRUE(ShellRunUntil(
                [&] { return view->core.geom.scrollX != x || view->core.geom.scrollY != y; }, 5000))
                << x << ", " << y << " bars " << view->hbar->GetThumbPosition() << "/"
                << view->hbar->GetThumbSize() << "/" << view->hbar->GetRange() << " "
                << view->vbar->GetThumbPosition() << "/" << view->vbar->GetThumbSize() << "/"
                << view->vbar->GetRange() << " " << view->vbar->GetScreenRect().x << ","
                << view->vbar->GetScreenRect().y << "," << view->vbar->GetScreenRect().width << ","
                << view->vbar->GetScreenRect().height << " shown " << view->vbar->IsShownOnScreen();
            Settle(400);
            if (bands == 1) {
                EXPECT_EQ(ViewPaintBandedRuns, banded);
            } else {
                EXPECT_GT(ViewPaintBandedRuns, banded);
            }
            shots.push_back(Take(view));
            TakeEdges();
        }
        return shots;
    };
    const std::vector<Shot> one = round(1);
    const std::vector<Shot> four = round(kBands);
    ASSERT_EQ(one.size(), four.size());
    for (size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(scrolls[i].name);
        EXPECT_EQ(Difference(four[i], one[i]), "");
    }
    ForgetChanges();
}

}  // namespace

// ---- A drag that leaves traces

namespace {

// A drag of a traced P in a fan of 33 spokes, some of whose circles are traced too: every step's
// paint draws the moving traced objects into the layers and is painted in four bands; each step
// shows the bytes and screen pixels the same drag shows with one band.
TEST_F(BandedPaintUi, ADragThatLeavesTracesShowsWhatOneBandShows) {
    ASSERT_TRUE(WaitForView());
    app_->MainFrame()->Raise();
    Settle();
    CDVNView* view = View();
    SketchRecord* front = view->Doc()->Front();
    constexpr double kCx = 220, kCy = 190;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(front, &previous);
    GObj* p = ScenePoint(kCx, kCy);
    ASSERT_NE(p, nullptr);
    const std::vector<GObj*> fan =
        fanscene::BuildSpokes(p, fanscene::Shape{kCx, kCy, 30, 110, 1}, 33, ScenePoint, SceneMake);
    SketchSetCurrent(previous, nullptr);
    ASSERT_EQ(fan.size(), 4u * 33);
    // Traces that do not fade, so that what a step shows does not depend on the time it took.
    front->settings.traceFading = 0;
    p->traced = 1;
    for (size_t i = 3; i < fan.size(); i += 4 * 4) fan[i]->traced = 1;
    const GeomPoint start = PointObjPosition(p);
    const wxPoint at =
        view->canvas->ClientToScreen(wxPoint(int(std::lround(start.x)), int(std::lround(start.y))));
    // Offsets of P from its start, one pointer position each.
    std::vector<wxPoint> path;
    for (int k = 1; k <= 8; ++k) path.push_back({9 * k, 4 * k - (k % 3) * 5});
    for (int k = 1; k <= 4; ++k) path.push_back({72 - 11 * k, 17 + 13 * k});
    // Back where it started, so that each drag starts from the same place.
    path.push_back({0, 0});

    wxUIActionSimulator sim;
    // A pointer position, once P is there and the step's paint is done.
    auto stepTo = [&](wxPoint to) {
        const uint32_t painted = view->core.redraws;
        sim.MouseMove(at + to);
        const bool there = ShellRunUntil(
            [&] {
                const GeomPoint q = PointObjPosition(p);
                return q.x == start.x + to.x && q.y == start.y + to.y &&
                       view->core.redraws != painted && Rect16IsEmpty(&front->updateRect);
            },
            10000);
        const GeomPoint q = PointObjPosition(p);
        EXPECT_TRUE(there) << to.x << ", " << to.y << " P at " << q.x - start.x << ", "
                           << q.y - start.y << " redraws " << view->core.redraws - painted
                           << " update " << front->updateRect.left << " " << front->updateRect.top
                           << " " << front->updateRect.right << " " << front->updateRect.bottom;
    };
    // The drag along the path from no traces, painted in bands; what each step and the end show.
    auto drag = [&](int bands) {
        SketchClearTraces(front);
        RepaintWhole(view);
        ViewCorePaintBands = bands;
        sim.MouseMove(at);
        Settle(100);
        sim.MouseDown();
        Settle(100);
        const uint32_t banded = ViewPaintBandedRuns;
        std::vector<Shot> shots;
        for (const wxPoint& to : path) {
            stepTo(to);
            shots.push_back(Take(view));
        }
        const uint32_t bandedSteps = ViewPaintBandedRuns - banded;
        sim.MouseUp();
        Settle(300);
        EXPECT_FALSE(DragState.active);
        shots.push_back(Take(view));
        EXPECT_FALSE(Rect16IsEmpty(&front->tracedArea));
        // Every step's paint, which drew traces, ran in bands.
        if (bands == 1) {
            EXPECT_EQ(bandedSteps, 0u);
        } else {
            EXPECT_GE(bandedSteps, path.size());
        }
        return shots;
    };
    // A first drag with one band leaves P selected, as each later drag starts.
    drag(1);
    const std::vector<Shot> one = drag(1);
    const std::vector<Shot> four = drag(kBands);
    ASSERT_EQ(one.size(), four.size());
    for (size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        EXPECT_EQ(Difference(four[i], one[i]), "");
    }
    // The traces show: the end differs from the view with the traces cleared.
    SketchClearTraces(front);
    RepaintWhole(view);
    EXPECT_NE(Difference(Take(view), one.back()), "");
    MarkDocumentSaved();
}

}  // namespace
