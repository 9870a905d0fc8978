// Iterations through the sketch stream: an orbit and a two-map tree saved as a page and as a clip
// at every save type and read back with their images and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calc/iter.h"
#include "calc/table.h"
#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/viewclass.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/sketch_snapshot.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

using IterRecordStream = StreamTest;

// Builds sketches with iterations, writes each to a memory stream, reads the bytes back as a
// second sketch and compares the two. Write and Read carry a sketch to bytes and back, while Find
// and Copies pull out the iterations, the point images and the computed coordinates. Reading
// yields a separate sketch that a test makes current for its checks, then destroys before putting
// the former one back. The sample limit in the shared preferences is raised for a test and
// restored at its end.
Bytes Write(SketchRecord* sketch, int form, int saveType, int* rc) {
    Bytes out;
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    *rc = SketchFileWrite(h, sketch, form, 0, saveType, nullptr);
    uint32_t length = 0;
    // Closing hands the memory block to the caller, so it is copied and then freed here. Without a
    // block the result stays empty, which the first test checks for.
    if (void* block = StreamCloseMemory(h, &length)) {
        out.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
        KernelFree(block);
    }
    return out;
}

SketchRecord* Read(const Bytes& bytes, int form, int saveType, int* rc) {
    DocFormatDescriptor desc;
    // The descriptor takes 1 for a page and 2 for a clip, whereas the writer and the tests use 1
    // and 0.
    DocFormatDescriptorFill(&desc, form == 1 ? 1 : 2, saveType);
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    StreamWrite(uint32_t(bytes.size()), bytes.data(), h);
    // Writing leaves the position at the end, so the stream is rewound before the reader starts.
    StreamSeek(h, 0, 0);
    SketchRecord* out = nullptr;
    *rc = SketchFileRead(&desc, h, &out, nullptr, nullptr, 0, nullptr, 0);
    StreamRelease(h);
    return out;
}

// The rotation takes its sine and cosine as parameters, not the angle: 30 degrees gives 0.5 and
// about 0.866.
GObj* Rotate(GObj* obj, GObj* centre, double degrees) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    return Build(kRowRotation, {obj, centre}, {std::sin(r), std::cos(r), 0, 0});
}

// Returns the coordinates flat, x then y for each copy, so three copies give six numbers. The
// records are read as points, so the image passed in must be that of a point.
std::vector<double> Copies(GObj* image) {
    std::vector<double> out;
    IterImageWalk(
        image,
        [](void* s, void* copy, int) {
            const auto* r = static_cast<const ViewPointRecord*>(copy);
            static_cast<std::vector<double>*>(s)->push_back(r->x);
            static_cast<std::vector<double>*>(s)->push_back(r->y);
            return true;
        },
        &out);
    return out;
}

// Holds borrowed pointers in the order of the sketch's object list. They go stale once the sketch
// is destroyed, and the shared order lets entry i before saving be compared with entry i after
// reading.
struct Found {
    std::vector<GObj*> iterations;
    std::vector<GObj*> pointImages;
};

Found Find(SketchRecord* sketch) {
    Found f;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) {
        if (o->objClass == kClassIterRule) f.iterations.push_back(o);
        // The first parent is the source of the image. The rotated segment has an image too, and
        // it is left out because Copies can read only points.
        if (o->objClass == kClassIterImage && GObjListAt(o->parents, 0)->objClass == kClassPoint)
            f.pointImages.push_back(o);
    }
    return f;
}

}  // namespace

TEST_F(IterRecordStream, IterationsAndTheirImagesSaveAndReadBack) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    const int savedMax = KernelPrefs.maxIterationSamples;
    KernelPrefs.maxIterationSamples = 1000;
    ScopedSketch sketch;
    sketch->window = {-400, -400, 400, 400};
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o, 30);
    Build(kRowSegment, {a, a1});
    // The list gives the starting point followed by its image under the map, and 5 is the depth.
    // The temporary vector lives until the call returns.
    GObj* orbit = IterSeedImage(1, 1, std::vector<GObj*>{a, a1}.data(), nullptr, 5, 0, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(orbit, nullptr);
    GObjUpdateFrom(orbit);
    GObj* b = FreePoint(-50, 80);
    GObj* b1 = Rotate(b, FreePoint(0, 100), 60);
    GObj* b2 = Rotate(b, FreePoint(100, 100), -45);
    // Two maps of one point, so the list holds the point and then its image under each map, here
    // to depth 3.
    GObj* tree = IterSeedImage(2, 1, std::vector<GObj*>{b, b1, b2}.data(), nullptr, 3, 1, 0, 0, 1,
                               0, nullptr, nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    // Set before the update, so the copies collected below are computed with this property in
    // force.
    IterSetProperty(0x5eed, 2, tree);
    GObjUpdateFrom(tree);
    const Found before = Find(sketch.get());
    ASSERT_EQ(before.iterations.size(), 2u);
    std::vector<std::vector<double>> copies;
    // Taken while the original is freshly computed; these are the reference values for every page
    // read back below.
    for (GObj* img : before.pointImages) copies.push_back(Copies(img));

    for (int form : {1, 0}) {
        for (int saveType = 0; saveType < 3; saveType++) {
            SCOPED_TRACE(testing::Message() << "form " << form << ", save type " << saveType);
            int rc = -1;
            const Bytes bytes = Write(sketch.get(), form, saveType, &rc);
            ASSERT_FALSE(bytes.empty());
            // The oldest form has no iterations: they and their images are left out.
            EXPECT_EQ(rc, saveType == 0 ? 13 : 0);
            SketchRecord* read = Read(bytes, form, saveType, &rc);
            ASSERT_NE(read, nullptr) << rc;
            SketchRecord* previous = nullptr;
            // The invariant check takes no sketch argument and works on the current one, so the
            // read sketch is made current first. The former sketch is kept to be put back at the
            // end of the pass.
            SketchSetCurrent(read, &previous);
            EXPECT_EQ(SketchCheckInvariants(), "");
            const Found after = Find(read);
            if (saveType == 0) {
                EXPECT_TRUE(after.iterations.empty());
                EXPECT_TRUE(after.pointImages.empty());
                SketchDestroy(read);
                SketchSetCurrent(previous, nullptr);
                continue;
            }
            ASSERT_EQ(after.iterations.size(), 2u);
            for (size_t i = 0; i < 2; i++) {
                const auto* x = reinterpret_cast<IterObject*>(before.iterations[i]);
                const auto* y = reinterpret_cast<IterObject*>(after.iterations[i]);
                EXPECT_EQ(y->depth, x->depth);
                EXPECT_EQ(y->mapCount, x->mapCount);
                EXPECT_EQ(y->preImageCount, x->preImageCount);
                EXPECT_EQ(y->finalOnly, x->finalOnly);
                EXPECT_EQ(y->randomPoints, x->randomPoints);
                EXPECT_EQ(y->seed, x->seed);
                EXPECT_EQ(y->imageCount, x->imageCount);
                // The read iteration is recomputed from its stored fields before its copies are
                // compared, so the comparison covers what those fields produce and not merely the
                // bytes.
                GObjUpdateFrom(after.iterations[i]);
            }
            ASSERT_EQ(after.pointImages.size(), before.pointImages.size());
            // A clip's objects are tool entries, computed only where the clip is used.
            for (size_t k = 0; form == 1 && k < after.pointImages.size(); k++) {
                // The page condition in the loop header skips clips here, while the counts and
                // fields above are compared for both forms.
                const std::vector<double> got = Copies(after.pointImages[k]);
                ASSERT_EQ(got.size(), copies[k].size());
                for (size_t j = 0; j < got.size(); j++) EXPECT_NEAR(got[j], copies[k][j], 1e-9);
            }
            SketchDestroy(read);
            SketchSetCurrent(previous, nullptr);
        }
    }
    KernelPrefs.maxIterationSamples = savedMax;
}

// An iterated image whose source is another iterated image holds no copies (an image has no copy
// record); a page may hold one, made over any two parents. Read back and rebuilt, the iteration
// keeps the depth it was saved with.
TEST_F(IterRecordStream, AnImageOfAnImageLeavesTheDepthAsSaved) {
    const int savedMax = KernelPrefs.maxIterationSamples;
    KernelPrefs.maxIterationSamples = 1000;
    ScopedSketch sketch;
    sketch->window = {-400, -400, 400, 400};
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o, 30);
    GObj* orbit = IterSeedImage(1, 1, std::vector<GObj*>{a, a1}.data(), nullptr, 4, 0, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(orbit, nullptr);
    GObjUpdateFrom(orbit);
    // The checked access throws if the orbit made no point image, instead of handing a bad pointer
    // to the build below.
    GObj* image = Find(sketch.get()).pointImages.at(0);
    Build(kRowIteratedImage, {image, orbit});
    bool imageOfImage = false;
    for (GObj* obj = sketch->firstObject; obj; obj = obj->listNext)
        if (obj->objClass == kClassIterImage &&
            GObjListAt(obj->parents, 0)->objClass == kClassIterImage)
            imageOfImage = true;
    // Makes sure the setup really contains an image whose source is an image; otherwise the depth
    // checks below would pass without testing that case.
    ASSERT_TRUE(imageOfImage);
    for (int form : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "form " << form);
        int rc = -1;
        const Bytes bytes = Write(sketch.get(), form, 2, &rc);
        ASSERT_EQ(rc, 0);
        SketchRecord* read = Read(bytes, form, 2, &rc);
        ASSERT_NE(read, nullptr) << rc;
        SketchRecord* previous = nullptr;
        SketchSetCurrent(read, &previous);
        const Found after = Find(read);
        ASSERT_EQ(after.iterations.size(), 1u);
        // This rebuild is the step that could alter the depth, so the checks come after it.
        GObjUpdateFrom(after.iterations[0]);
        const auto* x = reinterpret_cast<IterObject*>(orbit);
        const auto* y = reinterpret_cast<IterObject*>(after.iterations[0]);
        // Checked against the literal 4 as well as the original, since a change that hit both
        // sketches alike would pass the comparison alone.
        EXPECT_EQ(y->depth, 4);
        EXPECT_EQ(y->depth, x->depth);
        EXPECT_EQ(y->imageCount, x->imageCount);
        SketchDestroy(read);
        SketchSetCurrent(previous, nullptr);
    }
    KernelPrefs.maxIterationSamples = savedMax;
}

// An orbit that tabulates a distance: its table stores no cells and is refilled by the iteration
// once read back. With DV_WRITE_ITERATION_SEEDS set, the streams become sketch fuzz seeds.
TEST_F(IterRecordStream, AnIterationTableIsStoredEmptyAndRefilledByItsIteration) {
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    const int savedMax = KernelPrefs.maxIterationSamples;
    KernelPrefs.maxIterationSamples = 1000;
    ScopedSketch sketch;
    sketch->window = {-400, -400, 400, 400};
    GObj* o = FreePoint(0, 0);
    GObj* a = FreePoint(100, 0);
    GObj* a1 = Rotate(a, o, 90);
    // One end is the iterated point, so the distance changes from level to level. It starts at 50,
    // from (100, 0) to (100, 50).
    Build(44, {a, FreePoint(100, 50)});
    // Unlike the earlier orbits, the eighth argument is 1 here, and the table looked up below
    // comes from this call.
    GObj* orbit = IterSeedImage(1, 1, std::vector<GObj*>{a, a1}.data(), nullptr, 4, 0, 0, 1, 0, 0,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(orbit, nullptr);
    GObjUpdateFrom(orbit);
    auto tableIn = [](SketchRecord* s) -> GObj* {
        for (GObj* obj = s->firstObject; obj; obj = obj->listNext)
            if (obj->objClass == kClassTable) return obj;
        return nullptr;
    };
    GObj* table = tableIn(sketch.get());
    ASSERT_NE(table, nullptr);
    // Depth 4 has five levels, 0 to 4, and the table holds two rows besides them.
    ASSERT_EQ(reinterpret_cast<TableObject*>(table)->rows, 2 + 5);
    for (int form : {1, 0}) {
        // Starts at 1 because save type 0 leaves iterations out, so there would be no table to
        // read back.
        for (int saveType = 1; saveType < 3; saveType++) {
            SCOPED_TRACE(testing::Message() << "form " << form << ", save type " << saveType);
            int rc = -1;
            const Bytes bytes = sketchtest::Write(sketch.get(), form, saveType, &rc);
            ASSERT_EQ(rc, 0);
            sketchtest::WriteFuzzSeed("DV_WRITE_ITERATION_SEEDS", "iteration_table", form, saveType,
                                      bytes);
            SketchRecord* read = nullptr;
            ASSERT_EQ(sketchtest::Read(bytes, form, saveType, &read), 0);
            ASSERT_NE(read, nullptr);
            SketchRecord* previous = nullptr;
            SketchSetCurrent(read, &previous);
            EXPECT_EQ(SketchCheckInvariants(), "");
            GObj* copy = tableIn(read);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->constraint, 106);
            // The table reaches its iteration through its first parent. That link has to survive
            // the stream, as the iteration is what fills the rows again.
            GObj* iteration = GObjListAt(copy->parents, 0);
            ASSERT_NE(iteration, nullptr);
            EXPECT_EQ(iteration->objClass, kClassIterRule);
            // As in the first test, only a page is computed after reading, so a clip's table is
            // checked for its links but not for its cells.
            if (form == 1) {
                GObjUpdateFrom(iteration);
                const auto* t = reinterpret_cast<TableObject*>(copy);
                ASSERT_EQ(t->rows, 2 + 5);
                for (int level = 0; level <= 4; level++) {
                    // Level 0 lies in row 2 and level 4 in row 6, the last of the seven. A node in
                    // column 1 shows that the cell was filled by the update, since none was
                    // stored.
                    MfsNode* node = TableCellAt(copy, level + 2, 1)->node;
                    EXPECT_NE(node, nullptr) << level;
                }
            }
            // The read sketch goes first and the original becomes current again, ready for the
            // next pass to write it.
            SketchDestroy(read);
            SketchSetCurrent(previous, nullptr);
        }
    }
    KernelPrefs.maxIterationSamples = savedMax;
}
