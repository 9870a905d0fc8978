// The calculator's key pictures; see calckeys.h.
#include "app/calckeys.h"

#include <cstdio>
#include <cstring>

#include "app/cursors.h"
#include "plat/image_codec.h"

// Loads key pictures from embedded PNG files into one-bit masks and answers which pixels are dark.
// Bit x of a row is column x, so a row of binary 101 is dark at x = 0 and 2; points outside the
// square count as light.
int CalcKeyPictureDark(const CalcKeyPicture& picture, int x, int y) {
    if (x < 0 || y < 0 || x >= kCalcKeyPictureSide || y >= kCalcKeyPictureSide) return 0;
    return (picture.rows[y] >> x) & 1;
}

// Clears the output first and fills it only after every pixel has passed, so a missing file,
// failed decoding or wrong size returns 0 with a blank picture.
int CalcKeyPictureLoad(int id, CalcKeyPicture* out) {
    *out = CalcKeyPicture{};
    char name[32];
    std::snprintf(name, sizeof name, "key_%d.png", id);
    const EmbeddedFile* file = nullptr;
    for (int i = 0; i < kCalcKeyFilesCount; ++i)
        if (std::strcmp(kCalcKeyFiles[i].name, name) == 0) file = &kCalcKeyFiles[i];
    if (!file) return 0;
    plat::DecodedImage image;
    if (plat::CodecDecode(file->data, file->size, &image) != Ok) return 0;
    if (image.w != kCalcKeyPictureSide || image.h != kCalcKeyPictureSide) return 0;
    CalcKeyPicture picture{};
    for (int y = 0; y < kCalcKeyPictureSide; ++y) {
        for (int x = 0; x < kCalcKeyPictureSide; ++x) {
            const uint32_t px = image.px[size_t(y * kCalcKeyPictureSide + x)];
            // Only opaque black and white: anything else is not a key picture.
            if (px == 0xFF000000u)
                picture.rows[y] = uint16_t(picture.rows[y] | (1u << x));
            else if (px != 0xFFFFFFFFu)
                return 0;
        }
    }
    *out = picture;
    return 1;
}
