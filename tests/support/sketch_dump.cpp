// A text dump of a sketch; see sketch_dump.h.
#include "tests/support/sketch_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "docfile/pickle.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "text/label.h"

namespace {

// Appends two lowercase hex digits per byte in memory order, so a wider value shows in the
// machine's byte order: a 32-bit 1 on a little-endian machine reads 01000000.
void hex(std::string& out, const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    // Two digits and the terminating null; a single byte never needs more.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
}

// The memory image a pickle method makes of the object, or "-" without one.
std::string image(ObjPickleFn method, GObj* obj) {
    if (!method) return "-";
    PickleContext ctx = {};
    // The method runs twice on one context: the measure pass leaves the size in the destination,
    // and the transfer pass fills a buffer of that size.
    ctx.pass = kPicklePassMeasure;
    ctx.source.kind = kPickleSideObject;
    ctx.source.obj = obj;
    ctx.destination.kind = kPickleSideMemory;
    // A negative size marks "not measured", so a method that returns without setting it is
    // reported by its code instead of being dumped.
    ctx.destination.size = -1;
    ctx.destination.desc = {1, 8, 4, 5};
    int rc = method(&ctx);
    // A code of 12 or more ends here, for example as "rc12"; a lower non-zero code still goes on
    // to the transfer.
    if (rc >= 12 || ctx.destination.size < 0) return "rc" + std::to_string(rc);
    // The extra byte gives the cursor real storage even when the size is 0. The zero fill makes
    // any byte the method leaves unwritten show as 00, so two dumps can be compared.
    std::vector<uint8_t> bytes(size_t(ctx.destination.size) + 1, 0);
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = bytes.data();
    rc = method(&ctx);
    std::string out;
    hex(out, bytes.data(), size_t(ctx.destination.size));
    return rc ? "rc" + std::to_string(rc) + ":" + out : out;
}

}  // namespace

// Makes the sketch current for the length of the dump and puts the previous one back at the end.
// An early return added between the two calls would leave the wrong sketch current. The sketch
// must not be null, as its fields are read without a check.
std::string SketchDumpText(SketchRecord* sketch) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "window %d %d %d %d id %u snap %d\n", sketch->window.left,
                  sketch->window.top, sketch->window.right, sketch->window.bottom,
                  unsigned(sketch->sketchId), sketch->snapPoints);
    out += line;
    out += "title ";
    // Each UTF-16 unit becomes four digits, so "A" is 0041. Units are added one by one, so the
    // line buffer sets no limit on the title's length. A null title and an empty one read the
    // same.
    for (const char16_t* t = sketch->title; t && *t; ++t) {
        std::snprintf(line, sizeof line, "%04x", unsigned(*t));
        out += line;
    }
    out += "\ncomment ";
    for (const char16_t* t = sketch->scriptComment; t && *t; ++t) {
        std::snprintf(line, sizeof line, "%04x", unsigned(*t));
        out += line;
    }
    const DocSettingsBlock& s = sketch->settings;
    std::snprintf(line, sizeof line, "\nsettings units %d %d fading %d flags %d%d%d%d%d%d%d\n",
                  s.distanceUnit, s.angleUnit, s.traceFading, s.labelMeasured, s.labelNewPoints,
                  s.textPaletteOnEdit, s.italicMathLabels, s.functionNotationY,
                  s.parametersEditable, s.restyleExisting);
    out += line;
    out += "colours ";
    hex(out, s.colours, sizeof s.colours);
    out += "\n";
    std::map<const GObj*, int> position;
    int n = 0;
    // Positions are given in a pass of their own, before any object is printed, so that a parent
    // can be named wherever it stands in the list. They start at 1, which leaves 0 for an object
    // that is not listed.
    for (GObj* o = sketch->firstObject; o; o = o->listNext) position[o] = ++n;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) {
        // Opacity as the stream keeps it: a 16-bit fraction.
        const long opacity = std::lround(double(o->opacity) * 65535.0);
        // An opacity of 0.5 comes to 32767.5, which lround takes away from zero to 32768.
        std::snprintf(line, sizeof line,
                      "%d: row %d class %d genus %d hidden %d traced %d style %d%d%d colour %06x "
                      "opacity %ld layer %d flags %u selectable %d defined %d parents",
                      position[o], o->constraint, o->objClass, o->genus, o->hidden, o->traced,
                      o->lineWidth, o->lineDash, o->pointSize, unsigned(o->colour), opacity,
                      o->layerKey, unsigned(o->styleFlags), o->selectable, o->defined);
        out += line;
        // Looking up a parent that is not in the list gives 0, which no listed object has.
        for (int i = 0; i < ArenaCountOf(o->parents); ++i)
            out += " " + std::to_string(position[GObjListAt(o->parents, i)]);
        out += " values ";
        int count = 0;
        // The count is in 32-bit words, hence the factor of 4: three words print as 24 digits.
        const uint32_t* items = ArenaCountAndPointer(o->values, &count);
        if (items) hex(out, items, size_t(count) * 4);
        const ObjClassRow& cls = GObjClassRows[o->objClass];
        // An object with a non-zero constraint gets the same "-" as a class without a state
        // method.
        out += " state " + (o->constraint == 0 ? image(cls.pickleState, o) : std::string("-"));
        out += " record " + image(cls.storedRecord, o);
        // A label chosen beyond an automatic name, or one with its use-label flag set, is stored
        // with its object.
        const LabelText& l = o->label;
        if (l.level >= 3 || l.reserved != 0) {
            std::snprintf(line, sizeof line, " label %d shown %d use %d offset %d %d text ",
                          l.level, l.shown, int(l.reserved), l.offsetX, l.offsetY);
            out += line;
            int length = 0;
            const char16_t* text = LabelRecordText(&l, &length);
            for (int i = 0; i < length; ++i) {
                std::snprintf(line, sizeof line, "%04x", unsigned(text[i]));
                out += line;
            }
        }
        out += "\n";
    }
    std::vector<int> selection;
    // The chain runs from the newest selected object and may end in null or kNoLink; the reversal
    // below puts the oldest first.
    for (GObj* o = sketch->selection; o && o != kNoLink; o = o->selNext)
        selection.push_back(position[o]);
    std::reverse(selection.begin(), selection.end());
    out += "selection";
    for (int p : selection) out += " " + std::to_string(p);
    const MarkedSlot& slot = sketch->marked[kMarkSlotCoordSystem];
    std::snprintf(line, sizeof line, "\nslot24 %d %d\n", slot.state,
                  slot.obj ? position[slot.obj] : 0);
    out += line;
    SketchSetCurrent(previous, nullptr);
    return out;
}
