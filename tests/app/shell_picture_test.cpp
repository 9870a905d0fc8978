// Pictures dropped on the real view: PNG files handed to the view's drop target become picture
// objects, the first centred on the drop point, the next ones at the default place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/shellapp.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "kernel/gobjdescr.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/image_codec.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tools/track.h"

namespace {

class PictureDropUi : public ShellFixture {
  protected:
    // A PNG file of w x h in one colour in the test output folder.
    std::string pngFile(const std::string& name, int w, int h, uint32_t colour) {
        const std::vector<uint32_t> px(size_t(w) * h, colour);
        std::vector<uint8_t> png;
        EXPECT_EQ(plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4, 96,
                                       96, &png),
                  Ok);
        const std::string path = plattest::TestOutputDir() + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
        return path;
    }

    // A drop of the files at (x, y) through the view's drop target: enter, drop, data, leave.
    bool drop(int x, int y, const std::vector<std::string>& files) {
        ViewDropTarget* target = View()->drop;
        EXPECT_EQ(target->OnEnter(x, y, wxDragCopy), wxDragCopy);
        EXPECT_TRUE(target->OnDrop(x, y));
        DropOffer offer;
        for (const std::string& f : files) offer.files.emplace_back(f.begin(), f.end());
        const bool placed = target->Place(x, y, offer);
        target->OnLeave();
        Settle();
        return placed;
    }

    // The pictures of the front sketch, in list order.
    std::vector<GObj*> pictures() const {
        std::vector<GObj*> out;
        for (GObj* o = Doc()->Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kPicClass) out.push_back(o);
        return out;
    }

    static const PicObject& pic(GObj* obj) { return *reinterpret_cast<const PicObject*>(obj); }
};

TEST_F(PictureDropUi, DroppedFilesBecomePictures) {
    ASSERT_TRUE(FocusFirstView());
    const std::string red = pngFile("drop-red.png", 9, 6, 0xFFE01010);
    const std::string blue = pngFile("drop-blue.png", 5, 4, 0xFF1010E0);
    const Point16 at = ViewPointToSketch(View()->core.geom, 200, 150);
    ASSERT_TRUE(drop(200, 150, {red}));
    std::vector<GObj*> pics = pictures();
    ASSERT_EQ(pics.size(), 1u);
    // Centred on the drop point, halves truncated toward zero.
    EXPECT_EQ(pics[0]->constraint, 0);
    EXPECT_DOUBLE_EQ(pic(pics[0]).matrix.c, at.x - 4);
    EXPECT_DOUBLE_EQ(pic(pics[0]).matrix.f, at.y - 3);
    EXPECT_EQ(pic(pics[0]).imageWidth, 9);
    EXPECT_EQ(pic(pics[0]).imageHeight, 6);
    const StoredImage* image = ImageStoreGet(pic(pics[0]).imageIndex);
    ASSERT_NE(image, nullptr);
    PixelLock lock;
    ASSERT_TRUE(PixelLockTake(*image->picture, false, &lock));
    EXPECT_EQ(PixelLockRow(&lock, 5)[8], 0xFFE01010u);
    PixelLockRelease(&lock);

    // Two files in one drop with two points selected: the first is centred on the drop point
    // (a drop places its first picture at the point, unpinned) and joins the selection, so the
    // second, at the default place, finds a selection that is not all points and stays free.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(Doc()->Front(), &previous);
    GObj* a = ScenePoint(40, 40);
    GObj* b = ScenePoint(100, 80);
    SelClearSelection();
    SelAddObject(a);
    SelAddObject(b);
    SketchSetCurrent(previous, nullptr);
    ASSERT_TRUE(drop(300, 200, {red, blue}));
    pics = pictures();
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[1]->constraint, 0);
    EXPECT_EQ(pics[2]->constraint, 0);
    EXPECT_TRUE(GObjIsSelected(pics[1]));
    EXPECT_TRUE(GObjIsSelected(pics[2]));
    // Equal pixels are stored once.
    EXPECT_EQ(pic(pics[1]).imageIndex, pic(pics[0]).imageIndex);
    EXPECT_EQ(ImageStoreRefs(pic(pics[0]).imageIndex), 2);

    // A drop without a selection: the second picture lands at the default place + 4.
    SketchSetCurrent(Doc()->Front(), &previous);
    SelClearSelection();
    Point16 expected{0, 0};
    GObjPlaceNewPos(kPicClass, &expected);
    SketchSetCurrent(previous, nullptr);
    ASSERT_TRUE(drop(250, 120, {blue, red}));
    pics = pictures();
    ASSERT_EQ(pics.size(), 5u);
    EXPECT_EQ(pics[4]->constraint, 0);
    EXPECT_DOUBLE_EQ(pic(pics[4]).matrix.c, expected.x + 4);
    EXPECT_DOUBLE_EQ(pic(pics[4]).matrix.f, expected.y + 4);

    // Files that are not pictures place nothing.
    const std::string text = plattest::TestOutputDir() + "/notes.txt";
    std::FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("no picture", f);
    std::fclose(f);
    EXPECT_FALSE(drop(250, 120, {text}));
    EXPECT_EQ(pictures().size(), 5u);
    MarkDocumentSaved();
}

}  // namespace
