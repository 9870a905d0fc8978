// Writes the sample tools document: three custom tools made from real constructions the way a
// user makes them (the construction selected, "create a new tool", a name), saved as a document.
// Usage: dvsampletools <output path>.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/docfile.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tools/toolcreate.h"

namespace {

const char16_t* pendingName = nullptr;

// The naming dialog answers with the name of the tool being made.
int answerName(char16_t* buffer, int capacity) {
    std::u16string name = pendingName ? pendingName : u"";
    if (int(name.size()) >= capacity) name.resize(size_t(capacity - 1));
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    return 1;
}

GObj* make(int row, std::initializer_list<GObj*> parents) {
    ArenaList list = 0;
    for (GObj* p : parents) GObjListAppend(&list, p);
    uint16_t status = 0;
    GObj* obj = GObjCreate(row, 0, list, nullptr, 0, 1, 0, &status);
    if (obj) GObjRecompute(obj, nullptr, 0);
    return obj;
}

GObj* point(double x, double y) {
    GObj* p = make(kRowFree, {});
    if (p) PointObjSetValue(p, x, y, 1, nullptr, 0);
    return p;
}

// Makes a tool of the selected objects, named name, and adds it to the document.
bool makeTool(DocRecord* doc, const char16_t* name, std::initializer_list<GObj*> objects) {
    for (GObj* o : objects)
        if (!o) return false;
    SelClearSelection();
    for (GObj* o : objects) SelAddObject(o);
    pendingName = name;
    SketchRecord* tool = nullptr;
    if (ToolCreateFromSelection(&tool) != 0 || !tool) return false;
    return DocInsertElement(kDocToolDocs, tool, doc, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dvsampletools <output path>\n");
        return 2;
    }
    if (StreamTableInit() != 0) return 1;
    ShellServices shell = *ShellServicesDefault();
    shell.UiAskName = answerName;
    ShellServicesInstall(&shell);
    DocRecord* doc = nullptr;
    SketchRecord* page = nullptr;
    if (DocCreate(&doc, nullptr) || DocAddNewSketch(kDocPages, doc, &page, nullptr, 0)) return 1;
    SketchSetCurrent(page, nullptr);
    SketchActivateFront();
    bool ok = true;
    {
        // The perpendicular bisector of two points.
        GObj* a = point(-100, 0);
        GObj* b = point(100, 0);
        GObj* ab = make(kRowSegment, {a, b});
        GObj* m = make(kRowMidpoint, {ab});
        GObj* perp = make(kRowPerpendicular, {m, ab});
        ok = ok && makeTool(doc, u"Simetrala dužine", {a, b, ab, m, perp});
    }
    {
        // The equilateral triangle on two points: the third vertex where the circles about each
        // point through the other meet.
        GObj* a = point(-100, 200);
        GObj* b = point(100, 200);
        GObj* ca = make(kRowCircle, {a, b});
        GObj* cb = make(kRowCircle, {b, a});
        GObj* c = make(kRowCircleMeet, {ca, cb});
        GObj* ab = make(kRowSegment, {a, b});
        GObj* bc = make(kRowSegment, {b, c});
        GObj* ac = make(kRowSegment, {c, a});
        ok = ok && makeTool(doc, u"Jednakostraničan trokut", {a, b, ca, cb, c, ab, bc, ac});
    }
    {
        // The circumscribed circle of three points: centred where two side bisectors meet.
        GObj* a = point(-100, -300);
        GObj* b = point(120, -280);
        GObj* c = point(0, -120);
        GObj* ab = make(kRowSegment, {a, b});
        GObj* bc = make(kRowSegment, {b, c});
        GObj* mab = make(kRowMidpoint, {ab});
        GObj* mbc = make(kRowMidpoint, {bc});
        GObj* pab = make(kRowPerpendicular, {mab, ab});
        GObj* pbc = make(kRowPerpendicular, {mbc, bc});
        GObj* o = make(kRowStraightMeet, {pab, pbc});
        GObj* circle = make(kRowCircle, {o, a});
        ok = ok &&
             makeTool(doc, u"Opisana kružnica", {a, b, c, ab, bc, mab, mbc, pab, pbc, o, circle});
    }
    if (!ok) {
        std::fprintf(stderr, "dvsampletools: a tool could not be made\n");
        return 1;
    }
    StreamHandle h = 0;
    const std::u16string path = std::filesystem::path(argv[1]).u16string();
    if (StreamOpenWrite(&h, path.c_str()) != 0) return 1;
    const int rc = DocWriteFile(h, doc, 2, nullptr);
    StreamCloseFile(h, nullptr);
    DocFree(doc);
    StreamTableFree();
    return rc < 20 ? 0 : 1;
}
