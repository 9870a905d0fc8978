// The accelerated back buffer of image meshes: the OpenGL context on Mesa's software rasteriser
// through EGL, its targets and read-back; the software strip renderer against it pixel for pixel;
// the strips a mesh is drawn as; and the choice of the back end with its fall-backs.
#include "draw/glbuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "draw/imagestore.h"
#include "draw/picmesh.h"
#include "plat/gl_probe.h"
#include "tests/draw/render_fixture.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plat_probes.h"

using namespace rendertest;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

class GLFixture : public PictureFixture {
  protected:
    void SetUp() override {
        PictureFixture::SetUp();
        savedMode_ = RenderBackendMode;
    }
    void TearDown() override {
        RenderBackendMode = savedMode_;
        GLBufferShutdown();
        plat::GlForceMissing(false);
        plat::GlForceNoExtension(false);
        plat::GlForceNoPlatformExtension(false);
        GLBufferForceSoftwareMissing(false);
        PictureFixture::TearDown();
    }

    int savedMode_ = 0;
    // A mesh of columns x rows cells of `cell` pixels from (x0, y0), each quad's colour given.
    GObj* grid(int columns, int rows, int cell, int x0, int y0, std::vector<uint32_t> colours) {
        const int32_t index = meshscene::StorePicture(columns, rows, [](int, int) { return kRed; });
        GObj* pic = meshscene::FreePicture(
            columns, rows, index, Mat23{double(cell), 0, double(x0), 0, double(cell), double(y0)});
        GObj* mesh = meshscene::Mesh(pic, meshscene::Rotation(0, 0, 0), columns * rows);
        if (!mesh) return nullptr;
        int count = 0, c = 0, r = 0;
        MeshQuad* q = PicMeshQuads(mesh, &count);
        if (!PicMeshGrid(mesh, &c, &r) || c != columns || r != rows) return nullptr;
        for (int i = 0; i < count && i < int(colours.size()); ++i) q[i].colour = colours[size_t(i)];
        return mesh;
    }
    static MeshQuad* quads(GObj* mesh) {
        int count = 0;
        return PicMeshQuads(mesh, &count);
    }

    // The mesh drawn into a frame and read back: 4 x w x h bytes, blue first.
    static std::vector<uint8_t> render(GObj* mesh, const Rect16& frame) {
        std::vector<uint8_t> out;
        if (!GLBufferBegin(&frame)) return out;
        GLDrawMeshStrips(mesh);
        out.resize(GLBufferReadBytes());
        if (!GLBufferReadPixels(GLBufferWidth(), GLBufferHeight(), out.data(), out.size()))
            out.clear();
        GLBufferReleaseCurrent();
        return out;
    }
    // Restarts the buffer with EGL present or forced missing.
    static void restart(bool egl) {
        GLBufferShutdown();
        plat::GlForceMissing(!egl);
        ASSERT_EQ(GLBufferInit(), 1);
    }
};

using GLBackBuffer = GLFixture;
using MeshStripRaster = GLFixture;
using RenderBackendChoice = GLFixture;
using EglStartFallback = GLFixture;

// The pixel (x, y) of a read-back of width w: {blue, green, red, alpha}.
std::vector<int> pixelAt(const std::vector<uint8_t>& bytes, int w, int x, int y) {
    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
    return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

}  // namespace

TEST_F(GLBackBuffer, InitGivesAContextWithFramebufferObjects) {
    ASSERT_EQ(GLBufferInit(), 1);
    EXPECT_EQ(GLBufferHasContext(), 1);
    EXPECT_EQ(plat::GlLiveContexts(), 1);
    const Rect16 frame = {0, 0, 7, 5};
    ASSERT_EQ(GLBufferBegin(&frame), 1);
    EXPECT_EQ(GLBufferUsesSoftware(), 0);
    GLBufferReleaseCurrent();
}

// The targets are rebuilt only when the frame's size changes; a cleared 7 x 5 target reads back as
// 140 zero bytes; a smaller array is refused instead of overrun.
TEST_F(GLBackBuffer, TargetsFollowTheSizeAndTheReadBackChecksItsArray) {
    GObj* empty = grid(2, 2, 10, 0, 0, {kRed, kRed, kRed, kRed});
    ASSERT_NE(empty, nullptr);
    for (int i = 0; i < 4; ++i) quads(empty)[i].valid = 0;
    ASSERT_EQ(GLBufferInit(), 1);
    const Rect16 frames[] = {{0, 0, 7, 5}, {10, 20, 17, 25}, {0, 0, 8, 5}, {0, 0, 8, 5}};
    const int builds[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(GLBufferBegin(&frames[i]), 1) << i;
        EXPECT_EQ(GLBufferTargetBuilds(), builds[i]) << i;
        GLBufferReleaseCurrent();
    }
    const std::vector<uint8_t> cleared = render(empty, frames[0]);
    ASSERT_EQ(cleared.size(), 140u);
    for (uint8_t b : cleared) ASSERT_EQ(b, 0);
    ASSERT_EQ(GLBufferBegin(&frames[0]), 1);
    std::vector<uint8_t> small(139, 7);
    EXPECT_EQ(GLBufferReadPixels(7, 5, small.data(), small.size()), 0);
    for (uint8_t b : small) EXPECT_EQ(b, 7);
    GLBufferReleaseCurrent();
}

// A 2 x 2 mesh: blue in byte 0 and the sketch's top row first. Each quad is shaded from its own
// colour towards the next quad's along its upper edge and towards the quad below along its lower
// edge: the frame's top-left pixel is nearly the red of quad 0, its bottom-left nearly the blue
// of quad 2 (a twentieth of the way to their neighbours' colours, at the pixel centres).
TEST_F(GLBackBuffer, AMeshReadsBackBlueFirstTopRowFirst) {
    GObj* mesh = grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(GLBufferInit(), 1);
    const Rect16 frame = mesh->bounds;
    ASSERT_EQ(frame.left, 10);
    const std::vector<uint8_t> bytes = render(mesh, frame);
    ASSERT_EQ(bytes.size(), 40u * 40u * 4u);
    // Top-left: 0.95 red, 0.025 blue below, 0.025 green beside; bottom-left: 0.975 blue, 0.025
    // yellow beside.
    struct Probe {
        int x, y;
        std::vector<int> bgra;
    } probes[] = {{0, 0, {6, 6, 242, 255}}, {0, 39, {249, 6, 6, 255}}};
    for (const Probe& p : probes) {
        const auto got = pixelAt(bytes, 40, p.x, p.y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[size_t(c)], p.bgra[size_t(c)], 2) << p.x << "," << p.y << " byte " << c;
    }
}

// Drawn through the view: no context is left current after a mesh.
TEST_F(GLBackBuffer, NoContextIsCurrentAfterAMesh) {
    GObj* mesh = grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
    ASSERT_NE(mesh, nullptr);
    RenderBackendMode = RenderBackendStart(2);
    ASSERT_EQ(RenderBackendMode, 2);
    Canvas c(sketch, 80, 80);
    EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 1);
    EXPECT_EQ(GLBufferTargetBuilds(), 1);
    EXPECT_FALSE(plat::GlAnyCurrent());
    // Near the bottom-left corner the mesh is nearly the blue of its lower-left quad.
    const COLORREF corner = plattest::RgbAt(c.View(), 11, 49);
    EXPECT_GE(GetBValue(corner), 230);
    EXPECT_LE(GetRValue(corner) + GetGValue(corner), 45);
}

// Shut-down leaves no context or display, and the buffer starts again afterwards.
TEST_F(GLBackBuffer, ShutdownLeavesNothingAndInitWorksAgain) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(GLBufferInit(), 1) << round;
        EXPECT_EQ(plat::GlLiveContexts(), 1);
        EXPECT_EQ(plat::GlLiveDisplays(), 1);
        GLBufferShutdown();
        EXPECT_EQ(plat::GlLiveContexts(), 0);
        EXPECT_EQ(plat::GlLiveDisplays(), 0);
        EXPECT_EQ(GLBufferHasContext(), 0);
    }
}

// The strips of a 2 x 2 mesh, vertex by vertex: U(i) in the quad's colour, L(i) in the colour of
// the quad below (its own in the last row), the trailing pair, one strip per grid row.
TEST_F(MeshStripRaster, StripOrderAndColours) {
    GObj* mesh = grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
    ASSERT_NE(mesh, nullptr);
    std::vector<std::string> log;
    StripSink sink = {
        [](void* c) { static_cast<std::vector<std::string>*>(c)->push_back("begin"); },
        [](void* c, float x, float y, uint32_t rgba) {
            char text[64];
            std::snprintf(text, sizeof text, "%g,%g %08x", double(x), double(y), rgba);
            static_cast<std::vector<std::string>*>(c)->push_back(text);
        },
        [](void* c) { static_cast<std::vector<std::string>*>(c)->push_back("end"); }, &log};
    GLDrawMeshStripsTo(mesh, sink);
    // Colours as RGBA words, red in the low byte.
    const std::vector<std::string> want = {
        "begin",          "10,10 ff0000ff", "10,30 ffff0000", "30,10 ff00ff00",
        "30,30 ff00ffff", "50,10 ff00ff00", "50,30 ff00ffff", "end",
        "begin",          "10,30 ffff0000", "10,50 ffff0000", "30,30 ff00ffff",
        "30,50 ff00ffff", "50,30 ff00ffff", "50,50 ff00ffff", "end"};
    EXPECT_EQ(log, want);
    // An invalid quad breaks its row into two strips.
    GObj* row = grid(4, 1, 10, 0, 0, {kRed, kRed, kGreen, kBlue});
    ASSERT_NE(row, nullptr);
    quads(row)[1].valid = 0;
    log.clear();
    GLDrawMeshStripsTo(row, sink);
    const std::vector<std::string> two = {"begin",          "0,0 ff0000ff",
                                          "0,10 ff0000ff",  "10,0 ff0000ff",
                                          "10,10 ff0000ff", "end",
                                          "begin",          "20,0 ff00ff00",
                                          "20,10 ff00ff00", "30,0 ffff0000",
                                          "30,10 ffff0000", "40,0 ffff0000",
                                          "40,10 ffff0000", "end"};
    EXPECT_EQ(log, two);
}

// The software renderer covers the same pixels as OpenGL and agrees within 1 on every channel.
TEST_F(MeshStripRaster, SoftwareAndOpenGLGiveTheSamePixels) {
    struct Case {
        const char* name;
        std::function<GObj*()> build;
        std::function<Rect16(GObj*)> frame;
    };
    auto bounds = [](GObj* m) { return m->bounds; };
    const Case cases[] = {
        {"2 x 2 gradient",
         [&] {
             return grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
         },
         bounds},
        {"a row broken by an invalid quad",
         [&] {
             GObj* m = grid(4, 1, 10, 3, 4, {kRed, kRed, kGreen, kBlue});
             if (m) quads(m)[1].valid = 0;
             return m;
         },
         bounds},
        {"diagonal edges through pixel centres",
         [&] {
             GObj* m = grid(2, 2, 10, 0, 0, {kGreen, kGreen, kGreen, kGreen});
             if (m) {
                 for (int i = 1; i < 4; ++i) quads(m)[i].valid = 0;
                 MeshQuad& q = quads(m)[0];
                 q.corners[0] = {5, 0};
                 q.corners[1] = {10, 5};
                 q.corners[2] = {5, 10};
                 q.corners[3] = {0, 5};
             }
             return m;
         },
         [](GObj*) {
             return Rect16{0, 0, 10, 10};
         }},
        {"translucent quads over each other",
         [&] {
             GObj* m = grid(2, 2, 12, 0, 0, {0x80FF0000, 0x800000FF, 0, 0});
             if (m) {
                 quads(m)[2].valid = quads(m)[3].valid = 0;
                 MeshQuad& q = quads(m)[1];
                 q.corners[0] = {6, 3};
                 q.corners[1] = {20, 3};
                 q.corners[2] = {20, 12};
                 q.corners[3] = {6, 12};
             }
             return m;
         },
         [](GObj*) {
             return Rect16{0, 0, 24, 12};
         }},
        {"a 200 x 100 grid under a rotation",
         [&] {
             const int32_t index = meshscene::StorePicture(200, 100, [](int, int) { return kRed; });
             GObj* pic = meshscene::FreePicture(200, 100, index, Mat23{1, 0, 20, 0, 1, 30});
             GObj* m = meshscene::Mesh(pic, meshscene::Rotation(120, 80, 0.3), 20000);
             // Colours are sampled when the view draws: give each quad one of its own.
             int count = 0;
             MeshQuad* q = m ? PicMeshQuads(m, &count) : nullptr;
             for (int i = 0; i < count; ++i)
                 q[i].colour = 0xFF000000u | uint32_t(i * 37 & 0xFF) << 16 |
                               uint32_t(i * 91 & 0xFF) << 8 | uint32_t(i * 13 & 0xFF);
             return m;
         },
         bounds},
        {"quads partly outside the frame",
         [&] {
             return grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
         },
         [](GObj*) {
             return Rect16{25, 5, 45, 35};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GObj* mesh = c.build();
        ASSERT_NE(mesh, nullptr);
        const Rect16 frame = c.frame(mesh);
        restart(true);
        const std::vector<uint8_t> gl = render(mesh, frame);
        ASSERT_EQ(GLBufferUsesSoftware(), 0);
        restart(false);
        const std::vector<uint8_t> soft = render(mesh, frame);
        ASSERT_EQ(GLBufferUsesSoftware(), 1);
        ASSERT_EQ(gl.size(), soft.size());
        ASSERT_FALSE(gl.empty());
        int covered = 0, differ = 0, far = 0;
        for (size_t i = 0; i < gl.size(); i += 4) {
            covered += gl[i + 3] != 0;
            if ((gl[i + 3] != 0) != (soft[i + 3] != 0)) ++differ;
            for (int k = 0; k < 4; ++k)
                if (std::abs(int(gl[i + size_t(k)]) - int(soft[i + size_t(k)])) > 1) ++far;
        }
        EXPECT_GT(covered, 0);
        EXPECT_EQ(differ, 0) << "pixels covered by one renderer only";
        EXPECT_EQ(far, 0) << "channels more than 1 apart";
    }
}

// The back end in use for each start and each failure of its parts.
TEST_F(RenderBackendChoice, EachStartAndFailure) {
    GObj* mesh = grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
    ASSERT_NE(mesh, nullptr);
    struct Case {
        const char* name;
        int stored;
        bool egl, extension, software;
        int mode;
        int drawnBy;  // 0 the quad fill, 1 OpenGL, 2 software
    } cases[] = {
        {"OpenGL with EGL", 2, true, true, true, 2, 1},
        {"OpenGL without EGL", 2, false, true, true, 2, 2},
        {"OpenGL without framebuffer objects", 2, true, false, true, 2, 2},
        {"neither", 2, false, true, false, 1, 0},
        {"a stored Direct3D", 1, true, true, true, 2, 1},
        {"none", 0, true, true, true, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GLBufferShutdown();
        plat::GlForceMissing(!k.egl);
        plat::GlForceNoExtension(!k.extension);
        GLBufferForceSoftwareMissing(!k.software);
        RenderBackendMode = RenderBackendStart(k.stored);
        EXPECT_EQ(RenderBackendMode, k.mode);
        const int before = GLBufferTargetBuilds();
        Canvas c(sketch, 80, 80);
        EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 1);
        EXPECT_EQ(GLBufferTargetBuilds() > before, k.drawnBy != 0);
        if (k.drawnBy) {
            EXPECT_EQ(GLBufferUsesSoftware(), k.drawnBy == 2);
        }
        // Filled or shaded, the corners show their quads' colours.
        const COLORREF blue = plattest::RgbAt(c.View(), 11, 49);
        EXPECT_GE(GetBValue(blue), 230);
        EXPECT_LE(GetRValue(blue) + GetGValue(blue), 45);
        EXPECT_EQ(plattest::RgbAt(c.View(), 49, 49), RGB(255, 255, 0));
    }
}

// A back end chosen while the program runs takes effect at the next paint; a frame too large for
// a target fails its begin and the quads are filled instead.
TEST_F(RenderBackendChoice, SwitchingWhileRunningAndAnOversizeFrame) {
    GObj* mesh = grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
    ASSERT_NE(mesh, nullptr);
    RenderBackendMode = RenderBackendStart(0);
    EXPECT_EQ(GLBufferHasContext(), 0);
    RenderBackendMode = 2;
    {
        Canvas c(sketch, 80, 80);
        EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 1);
    }
    EXPECT_EQ(GLBufferHasContext(), 1);
    EXPECT_EQ(GLBufferTargetBuilds(), 1);
    const Rect16 huge = {-16400, -10, 16400, 10};
    EXPECT_EQ(GLBufferBegin(&huge), 0);
    GLBufferShutdown();
    plat::GlForceMissing(true);
    ASSERT_EQ(GLBufferInit(), 1);
    EXPECT_EQ(GLBufferBegin(&huge), 0);
}

// An EGL whose client extensions lack the platform display entry: the entry is never called (the
// loader would stop the program), and the accelerated mode draws through the software strips.
TEST_F(EglStartFallback, AMissingPlatformExtensionTakesTheSoftwareStrips) {
    GObj* mesh = grid(2, 2, 20, 10, 10, {kRed, kGreen, kBlue, kYellow});
    ASSERT_NE(mesh, nullptr);
    GLBufferShutdown();
    plat::GlForceNoPlatformExtension(true);
    const int calls = plat::GlPlatformEntryCalls();
    RenderBackendMode = RenderBackendStart(2);
    EXPECT_EQ(RenderBackendMode, 2);
    Canvas c(sketch, 80, 80);
    EXPECT_EQ(ViewClassDrawImageMesh(&c.port, mesh), 1);
    EXPECT_EQ(plat::GlPlatformEntryCalls(), calls) << "no extension entry called";
    EXPECT_EQ(GLBufferHasContext(), 0);
    EXPECT_EQ(GLBufferUsesSoftware(), 1);
    // The quads' colours at their corners, as the strips shade them.
    const COLORREF red = plattest::RgbAt(c.View(), 11, 11);
    EXPECT_GE(GetRValue(red), 200);
    EXPECT_LE(GetGValue(red) + GetBValue(red), 60);
    const COLORREF blue = plattest::RgbAt(c.View(), 11, 49);
    EXPECT_GE(GetBValue(blue), 230);
    EXPECT_LE(GetRValue(blue) + GetGValue(blue), 45);
    EXPECT_EQ(plattest::RgbAt(c.View(), 49, 49), RGB(255, 255, 0));
    // With the extension back, the same start makes a context and calls the entry.
    GLBufferShutdown();
    plat::GlForceNoPlatformExtension(false);
    RenderBackendMode = RenderBackendStart(2);
    Canvas again(sketch, 80, 80);
    EXPECT_EQ(ViewClassDrawImageMesh(&again.port, mesh), 1);
    EXPECT_GT(plat::GlPlatformEntryCalls(), calls);
    EXPECT_EQ(GLBufferUsesSoftware(), 0);
}
