// The first sketch, painted headless: builds a small construction through the kernel's object
// API, paints it into a back buffer and writes it as a PNG file, moves a free point as a drag
// step does, repaints from the update rectangle and writes a second PNG file.
//
//   render_sketch [folder]      (default: the folder of the program)
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "docfile/docsvc.h"
#include "draw/drawport.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "examples/first_sketch_scene.h"
#include "tests/support/headless_view.h"

namespace {

// The folder of the running program, or "." when it cannot be read.
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, size_t(n));
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : programFolder();
    if (!GfxStartup()) {
        std::fprintf(stderr, "render_sketch: GDI+ did not start\n");
        return 1;
    }
    // The parts of the kernel's start-up that drawing needs.
    PrefSetDefaults(&KernelPrefs, 1);
    MetricsSetDefaults();
    StyleTablesSetScale(1.0);
    ViewScaleFit(nullptr, nullptr);

    int result = 0;
    FirstSketchScene fs;
    if (FirstSketchBuild(&fs) != 0) {
        std::fprintf(stderr, "render_sketch: out of memory\n");
        result = 1;
    } else {
        const std::string before = folder + "/first_sketch_1.png";
        const std::string after = folder + "/first_sketch_2.png";
        {
            HeadlessView view(fs.sketch, kFirstSketchWidth, kFirstSketchHeight);
            view.PaintAll();
            result |= FirstSketchWritePng(view.BackBuffer(), before.c_str());
            FirstSketchMove(&fs, kFirstSketchMoveTo);
            FirstSketchRepaint(&view);
            result |= FirstSketchWritePng(view.BackBuffer(), after.c_str());
        }
        FirstSketchFree(&fs);
        if (result) {
            std::fprintf(stderr, "render_sketch: could not write %s and %s\n", before.c_str(),
                         after.c_str());
        } else {
            std::printf("Wrote the sketch to %s\nand, after moving a point, to %s\n",
                        before.c_str(), after.c_str());
        }
    }
    GfxShutdown();
    return result;
}
