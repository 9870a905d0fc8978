// Picture meshes sampled on the worker pool: every part but the first moves its own copy of the
// map's chain, and the quads and bounds are bitwise the same whatever the pool grants; the real
// driver is where it was afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "calc/locus.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/picmesh.h"
#include "geometry/pointobj.h"
#include "kernel/numconv.h"
#include "kernel/pool.h"
#include "kernel/recompute.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/thread_fake.h"

namespace {

struct Computed {
    std::vector<MeshQuad> quads;
    Rect16 bounds;
    int32_t defined;
};

// Recomputes the mesh's positions at a pool size; a grant of 0 stands for a pool that gives no
// job.
Computed computeAt(GObj* mesh, int processors, int grant = -1) {
    Computed r = {};
    PoolSettingsGuard pool({processors, kPoolParkTimeoutMs});
    PicMeshSetGrantLimit(grant);
    int count = 0;
    MeshQuad* q = PicMeshQuads(mesh, &count);
    for (int i = 0; i < count; i++) {
        std::memset(q[i].corners, 0x5a, sizeof q[i].corners);
        q[i].valid = 7;
    }
    mesh->bounds = {0, 0, 0, 0};
    GObjRecompute(mesh, nullptr, 0);
    q = PicMeshQuads(mesh, &count);
    r.quads.assign(q, q + count);
    r.bounds = mesh->bounds;
    r.defined = mesh->defined;
    PicMeshSetGrantLimit(-1);
    PoolStop();
    return r;
}

bool identical(const Computed& a, const Computed& b) {
    return a.quads.size() == b.quads.size() &&
           std::memcmp(a.quads.data(), b.quads.data(), a.quads.size() * sizeof(MeshQuad)) == 0 &&
           std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 && a.defined == b.defined;
}

}  // namespace

TEST(PicMeshPool, SameQuadsWhateverThePoolGrants) {
    plottest::PrefsScope prefs;
    KernelPrefs.maxSamples = 200000;
    meshscene::ImageStoreScope store;
    ASSERT_TRUE(store.ok);
    calctest::CalcSketch sketch;
    const int32_t index = meshscene::StorePicture(100, 80, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 3);
    });
    GObj* pic = meshscene::FreePicture(100, 80, index, Mat23{3, 0, 50, 0, 3, 40});
    const meshscene::Map map = meshscene::RotationByMeasure(200, 150, 40);
    GObj* mesh = meshscene::Mesh(pic, map, 200000);
    ASSERT_NE(index, 0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(SampledAsCurve(mesh)->domain.sampleCount, 200000);
    ASSERT_EQ(mesh->defined, 1);
    // The chain can be copied, so positions are sampled in 128 requested parts.
    ASSERT_EQ(LocusChainIsCurrent(mesh), 1);
    const GeomPoint driver = PointObjPosition(map.driver);
    // The colours are sampled; from here on only positions, in 128 requested parts.
    const Computed one = computeAt(mesh, 1);
    ASSERT_EQ(one.defined, 1);
    int valid = 0;
    for (const MeshQuad& q : one.quads) valid += q.valid;
    EXPECT_GT(valid, 190000);
    for (int processors : {2, 3, 8})
        EXPECT_TRUE(identical(computeAt(mesh, processors), one)) << processors;
    EXPECT_TRUE(identical(computeAt(mesh, 4, 0), one)) << "no job";
    const GeomPoint after = PointObjPosition(map.driver);
    EXPECT_EQ(after.x, driver.x);
    EXPECT_EQ(after.y, driver.y);
    EXPECT_EQ(map.driver->defined, 1);
}
