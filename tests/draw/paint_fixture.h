// Fixture of the paint-pass and redraw-pass suites: the drawing fixture's checks, a document with
// one current sketch, and a class table whose classes 0 ... 11 lie in the categories of the same
// number and draw through recording slots. Each slot writes a record to the drawing layer's call
// log ("Draw", "Mark" or "Scaled", with the object's id and flags) and, on a port with graphics,
// fills the object's bounds in its colour, so pixel probes and call logs see the same drawing.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "draw/drawport.h"
#include "draw/viewscale.h"
#include "geometry/objclass.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "plat/call_log.h"
#include "tests/draw/draw_fixture.h"
#include "tests/kernel/gobj_fixture.h"

namespace painttest {

// The shell document that the test documents name.
inline CDVNAppDoc* const kShellDoc = reinterpret_cast<CDVNAppDoc*>(0x5000);

// Ids of the logged records: the object's parser stamp holds its id (set by Obj()).
inline int IdOf(const GObj* obj) {
    return int(obj->parseStamp);
}

void RecordingDraw(DrawPort* port, GObj* obj);
void RecordingMark(DrawPort* port, GObj* obj);
void RecordingScaled(DrawPort* port, GObj* obj);

// One logged slot call or drawing-layer call.
struct Step {
    std::string name;
    int id;  // the object's id for slot calls, else 0

    bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Step& s);

// The records of the slots and of the named drawing-layer calls, in order.
std::vector<Step> Steps(const plat::CallLog& log, std::initializer_list<const char*> also = {});

class PaintFixture : public DrawFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A defined, shown object of the category (0 ... 11), inserted in the current sketch, with
    // the bounds, its id and its colour.
    GObj* Obj(int category, Rect16 bounds, int id, COLORREF colour = RGB(0, 0, 0));
    // Objects of the category, made so that its ring reads them in the order of ids (plain rings
    // take new objects at their head, the area ring at its end); returned in that order.
    std::vector<GObj*> RingOf(int category, std::initializer_list<int> ids,
                              Rect16 bounds = {0, 0, 4, 4});

    DocRecord* doc = nullptr;
    SketchRecord* sketch = nullptr;
    gobjtest::ClassTableGuard classes;
    PrintScaleRecord savedPrint{};
};

}  // namespace painttest
