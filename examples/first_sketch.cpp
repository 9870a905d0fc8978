// The first sketch, painted off screen: builds a small construction through the kernel's object
// API, paints it into a back buffer and writes it as a PNG file, moves a free point as a drag
// step does, repaints from the update rectangle and writes a second PNG file.
//
//   render_sketch [folder]      (default: the current folder)
#include <cstdio>
#include <string>

#include "docfile/docsvc.h"
#include "draw/drawport.h"
#include "draw/offscreen_view.h"
#include "draw/render.h"
#include "draw/viewscale.h"
#include "examples/first_sketch_scene.h"

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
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
            result |= HeadlessViewWritePng(view.BackBuffer(), before.c_str());
            FirstSketchMove(&fs, kFirstSketchMoveTo);
            FirstSketchRepaint(&view);
            result |= HeadlessViewWritePng(view.BackBuffer(), after.c_str());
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
