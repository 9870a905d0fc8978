// Tables (object class 17).
#include "calc/table.h"

#include "docfile/pickle.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"

// INTERIM: marks the object undefined.
void TableCompute(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: marks the object undefined.
void TableComputeData(GObj* obj) {
    obj->defined = 0;
}

// INTERIM: draws nothing.
void TablePrintDraw(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void TableDraw(GObj*, DrawPort*, const Rect16*, float) {}

// INTERIM: lays out nothing.
void TableRelayout(GObj* obj) {
    (void)obj;
}

// INTERIM: installs no class data.
int TableInstallData(GObj* obj, void* data) {
    (void)obj;
    (void)data;
    return 1;
}

// INTERIM: frees nothing.
void TableFreeData(GObj* obj) {
    (void)obj;
}

// INTERIM: the record is not built; 12 reading a stored record, 13 writing one.
int TableStreamRecord(PickleContext* ctx) {
    return PickleUnbuiltResult(ctx);
}

// INTERIM: reports no properties.
uint32_t TablePropertyMask(GObj* obj) {
    (void)obj;
    return 0;
}

// INTERIM: gives the class default.
int TableColourCategory(GObj* obj) {
    (void)obj;
    return 9;
}

// INTERIM: gives the object's own style slot.
static StyleSlot* styleSlot(GObj* obj) {
    return &obj->textStyle;
}
// INTERIM: writes nothing.
static int writeMarkup(GObj*, void*) {
    return 0;
}
// INTERIM: copies the style into the object's slot only.
static void applyStyle(GObj* obj, const StyleSlot* style) {
    obj->textStyle = *style;
}
// INTERIM: never recomputes.
static int mayRecompute(GObj*, int) {
    return 0;
}
// INTERIM: recomputes nothing.
static void recompute(GObj*) {}

const TextRecordOps TableRecordOps = {styleSlot, writeMarkup, applyStyle, mayRecompute,
                                      recompute, nullptr,     nullptr,    nullptr};

void TableDefaultStyleBody(MfsStyle* style, const int16_t* record) {
    const int16_t font = style->font;
    *style = {font, record[1], 1, 1, 1, 1, 1, 1, 1, 1, 0};
    int16_t* flagged[3] = {&style->bold, &style->italic, &style->underline};
    for (int bit = 0; bit < 3; ++bit)
        if (record[0] & (1 << bit)) *flagged[bit] = 2;
}

// INTERIM: TableDisplayOption: reads the option word.
int TableDisplayOption(GObj* table) {
    return table ? reinterpret_cast<TableObject*>(table)->lastRowOption : 0;
}

// INTERIM: TableSetDisplayOption: stores the option word and redraws.
void TableSetDisplayOption(GObj* table, int value) {
    if (!table) return;
    auto* t = reinterpret_cast<TableObject*>(table);
    if (t->lastRowOption == value) return;
    t->lastRowOption = value;
    if (table->toolIndex != -1) return;
    SketchInvalidateObject(table);
    GObjUpdateFrom(table);
    SketchInvalidateObject(table);
}
