// Writes the fan benchmark's scene as a document, for timing the program itself on it
// (bench/real_program.sh): one free point P at (400, 300) and n spokes, each a free point F, the
// segment PF, its midpoint M and the circle about M through F, in one page whose window is
// 800 x 600.
//   fan_document <spokes> <path>
// The document is read back before the program reports success: it must hold 4n + 1 objects.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "bench/fan_scene.h"
#include "bench/sketch_page.h"
#include "docfile/docio.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "draw/drawport.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"

namespace {

// The fan of bench_fan: P in the middle of the 800 x 600 view, the spokes' ends between 60 and
// 280 pixels from it, vertically squashed by 0.75.
constexpr fanscene::Shape kFan = {400, 300, 60, 220, 0.75};

// Objects on the first page of the document at path, or -1 when it does not open.
int ObjectsIn(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    DocIoOpened opened;
    const int rc = DocIoOpen(wide.c_str(), 0, 0, &opened);
    KernelFree(opened.message);
    if (rc || !opened.doc) {
        DocFree(opened.doc);
        return -1;
    }
    int objects = -1;
    if (SketchRecord* page = opened.doc->frontPage) {
        objects = 0;
        for (GObj* obj = page->firstObject; obj; obj = obj->listNext) ++objects;
    }
    DocFree(opened.doc);
    return objects;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fan_document <spokes> <path>\n");
        return 2;
    }
    char* end = nullptr;
    const long spokes = std::strtol(argv[1], &end, 10);
    if (*end || spokes < 1 || spokes > 8000) {
        std::fprintf(stderr, "fan_document: spokes must be 1 to 8000, not %s\n", argv[1]);
        return 2;
    }
    const std::string path = argv[2];
    if (!GfxStartup() || StreamTableInit()) {
        std::fprintf(stderr, "fan_document: the drawing or stream tables could not be started\n");
        return 1;
    }
    // New objects take the program's default styles (line width, dash and point size).
    PrefFillDefaults(&KernelPrefs, 1);
    const int rc = fanscene::SaveDocument(path, kFan, int(spokes), 800, 600, benchpage::Point,
                                          [](int row, std::initializer_list<GObj*> parents) {
                                              return benchpage::Make(row, parents);
                                          });
    if (rc) {
        std::fprintf(stderr, "fan_document: %s was not written (code %d)\n", path.c_str(), rc);
        GfxShutdown();
        return 1;
    }
    const int objects = ObjectsIn(path);
    GfxShutdown();
    if (objects != 4 * spokes + 1) {
        std::fprintf(stderr, "fan_document: %s reads back with %d objects, not %ld\n", path.c_str(),
                     objects, 4 * spokes + 1);
        return 1;
    }
    return 0;
}
