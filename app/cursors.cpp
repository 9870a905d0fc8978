// The sketch view's cursors; see cursors.h.
#include "app/cursors.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr CursorChoice res(int resource, int x, int y) {
    return {CursorKind::Resource, resource, x, y};
}

constexpr CursorChoice kBlackArrow = res(162, 3, 2);
constexpr CursorChoice kLeftArrow = res(161, 3, 15);
constexpr CursorChoice kCornerArrows = res(163, 15, 15);
constexpr CursorChoice kHand = res(149, 6, 0);
constexpr CursorChoice kWhiteArrow = res(188, 2, 0);

constexpr CursorChoice kByCode[] = {
    kBlackArrow,                    // 0
    kLeftArrow,                     // 1
    kCornerArrows,                  // 2
    kHand,                          // 3
    kBlackArrow,                    // 4
    kLeftArrow,                     // 5
    kWhiteArrow,                    // 6
    kWhiteArrow,                    // 7
    kWhiteArrow,                    // 8
    res(164, 9, 2),                 // 9 small white hand
    res(165, 9, 2),                 // 10 small black hand
    res(166, 9, 2),                 // 11 small hand with the letter A
    {CursorKind::IBeam, 0, 0, 0},   // 12
    res(189, 10, 12),               // 13 open hand
    res(186, 10, 12),               // 14 grabbing hand
    kHand,                          // 15
    kCornerArrows,                  // 16
    kBlackArrow,                    // 17
    res(1382, 3, 20),               // 18 balloon with a question mark
    kBlackArrow,                    // 19
    kHand,                          // 20
    kLeftArrow,                     // 21
    res(295, 2, 25),                // 22 felt-tip marker
    res(296, 2, 25),                // 23
    res(297, 6, 2),                 // 24 fine pen
    res(298, 6, 2),                 // 25
    res(299, 6, 2),                 // 26
    kLeftArrow,                     // 27
    kLeftArrow,                     // 28
    res(292, 5, 0),                 // 29 grey arrow with two squares
    kHand,                          // 30
    kHand,                          // 31
    {CursorKind::SizeWE, 0, 0, 0},  // 32
    {CursorKind::SizeNS, 0, 0, 0},  // 33
};
static_assert(std::size(kByCode) == kCursorCodeCount);

}  // namespace

CursorChoice ViewCursorFor(int code) {
    if (code < 0 || code >= kCursorCodeCount) return {CursorKind::Arrow, 0, 0, 0};
    return kByCode[code];
}

const EmbeddedFile* CursorFile(int resource) {
    // The marker's two resources share one picture, as do the pen's three.
    if (resource == 296) resource = 295;
    if (resource == 298 || resource == 299) resource = 297;
    const std::string name = "cursor_" + std::to_string(resource) + ".png";
    for (int i = 0; i < kCursorFilesCount; ++i) {
        if (name == kCursorFiles[i].name) return &kCursorFiles[i];
    }
    return nullptr;
}
