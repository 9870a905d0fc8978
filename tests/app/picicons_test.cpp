// The built-in picture icons: compiled in from res/icons, registered as resources, and loaded by
// the image store's icon cache as three distinct 32 x 32 pictures.
#include "app/picicons.h"

#include <gtest/gtest.h>

#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/pixbuf.h"
#include "plat/resources.h"

namespace {

TEST(PictureIcons, TheBuiltInIconsLoadFromTheirResources) {
    ASSERT_TRUE(GfxStartup());
    ASSERT_EQ(ImageStoreCreate(), 1);
    PicIconRegisterResources();
    StoredImage* icons[3] = {};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        icons[n] = PicIconImage(n);
        ASSERT_NE(icons[n], nullptr);
        EXPECT_EQ(icons[n]->width, 32);
        EXPECT_EQ(icons[n]->height, 32);
        ASSERT_NE(icons[n]->picture, nullptr);
        // Drawn shapes on a transparent ground.
        PixelLock lock;
        ASSERT_TRUE(PixelLockTake(*icons[n]->picture, false, &lock));
        EXPECT_EQ(PixBufAlpha(PixelLockRow(&lock, 0)[0]), 0u);
        EXPECT_EQ(PixBufAlpha(PixelLockRow(&lock, 20)[16]), 255u);
        PixelLockRelease(&lock);
    }
    // Three different pictures, each kept once.
    EXPECT_FALSE(PixBufEqual(icons[0]->picture, icons[1]->picture));
    EXPECT_FALSE(PixBufEqual(icons[1]->picture, icons[2]->picture));
    EXPECT_FALSE(PixBufEqual(icons[0]->picture, icons[2]->picture));
    EXPECT_EQ(PicIconImage(1), icons[1]);
    PicFreeImageCache();
    ImageStoreDestroy();
    plat::RegisterResources(nullptr, 0);
    GfxShutdown();
}

}  // namespace
