// The calculator's key pictures: 14 x 14 one-bit pictures compiled in from res/calckeys
// ("key_<id>.png"), known by picture id: the keys' own ids 1080-1099 (digits, point, parentheses,
// operators, the backspace arrow, the variable x), the variables y 1100, r 1101 and theta 1102, and
// the decimal comma 1121. A loaded picture is a plain mask of its dark pixels; the dialog tints it
// (app/calcdlg.*).
#pragma once

#include <cstdint>

inline constexpr int kCalcKeyPictureSide = 14;  // pixels, both ways

// Every picture id there is a picture for.
inline constexpr int kCalcKeyPictureIds[] = {1080, 1081, 1082, 1083, 1084, 1085, 1086, 1087,
                                             1088, 1089, 1090, 1091, 1092, 1093, 1094, 1095,
                                             1096, 1097, 1098, 1099, 1100, 1101, 1102, 1121};

struct CalcKeyPicture {
    uint16_t rows[kCalcKeyPictureSide];  // top row first; bit x (0 the left column) set where dark
};

// 1 when pixel (x, y) of the picture is dark; 0 when light or outside the picture.
int CalcKeyPictureDark(const CalcKeyPicture& picture, int x, int y);

// Loads picture id into *out: 1 on success. 0, with *out cleared, when there is no such picture
// or its file is not a 14 x 14 picture of opaque black and white pixels.
int CalcKeyPictureLoad(int id, CalcKeyPicture* out);
