// The built-in picture icons (32 x 32 PNG files compiled in from res/icons), registered as the
// resources the image store's icon cache loads: rdb_sketch.png becomes IDR_PICICONRES_RDB_SKETCH.
// The splash window's pictures (res/splash) join them as resources 303 and 314.
#pragma once

// Replaces the table of resources with the icons; the table lives for the program.
void PicIconRegisterResources();
// Empties the table of resources again (at the program's end), freeing the blocks over the icons.
void PicIconReleaseResources();
