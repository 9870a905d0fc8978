// The sketch view's cursors: which cursor each kernel cursor code shows, and the pictures of the
// program's own cursors (32 x 32 PNG files compiled in from res/cursors).
#pragma once

#include <cstddef>

enum class CursorKind { Resource, Arrow, IBeam, SizeWE, SizeNS };

struct CursorChoice {
    CursorKind kind;
    int resource;    // the cursor resource for CursorKind::Resource, else 0
    int hotX, hotY;  // the hot spot, pixels from the top-left corner
};

inline constexpr int kCursorCodeCount = 34;  // kernel cursor codes 0 ... 33

// The cursor of a kernel cursor code; codes outside 0 ... 33 show the arrow.
CursorChoice ViewCursorFor(int code);

struct EmbeddedFile {
    const char* name;
    const unsigned char* data;
    size_t size;
};
extern const EmbeddedFile kCursorFiles[];
extern const int kCursorFilesCount;
// The tool palette's pictures ("tool_<t>.png"), compiled in the same way.
extern const EmbeddedFile kPaletteFiles[];
extern const int kPaletteFilesCount;
// The built-in picture icons ("rdb_<name>.png", app/picicons.h), compiled in the same way.
extern const EmbeddedFile kPictureIconFiles[];
extern const int kPictureIconFilesCount;
// The splash window's pictures ("splash<id>.png", resources 303 and 314), likewise.
extern const EmbeddedFile kSplashFiles[];
extern const int kSplashFilesCount;
// The calculator's key pictures ("key_<id>.png", app/calckeys.h), likewise.
extern const EmbeddedFile kCalcKeyFiles[];
extern const int kCalcKeyFilesCount;

// The picture of a cursor resource ("cursor_<resource>.png"; resources drawn alike share one
// file), or null.
const EmbeddedFile* CursorFile(int resource);
