// Tables (object class 17).
// INTERIM: least implementations of the methods the definition tables name; the owner
// builds them.
#pragma once

#include "geometry/slots.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"

// The class data of a table.
// INTERIM: not laid out yet.
struct TableObject {
    GObj obj;  // the common header
    void* cells;
    int32_t lastRowOption;  // 1: the last row records the changes ("Zapis promjena")
};

void TableCompute(GObj* obj);
void TableComputeData(GObj* obj);
void TablePrintDraw(DrawPort* port, GObj* obj);
// Draws the table's cells on the port within clip at the opacity.
// INTERIM: tables are not built; draws nothing.
void TableDraw(GObj* obj, DrawPort* port, const Rect16* clip, float opacity);
void TableRelayout(GObj* obj);
int TableInstallData(GObj* obj, void* data);
void TableFreeData(GObj* obj);
int TableStreamRecord(PickleContext* ctx);
uint32_t TablePropertyMask(GObj* obj);
int TableColourCategory(GObj* obj);

struct TextRecordOps;
// The text-record operations of tables (the first five entries are used).
extern const TextRecordOps TableRecordOps;

// The body of the TableDefaultStyle service (calc/calcsvc.h): an older 6-byte style record
// {flags, size, font} applied to style.
void TableDefaultStyleBody(MfsStyle* style, const int16_t* record);

// The table's history-row option, and its change from the property page: when it differs, stored,
// and for a table outside a custom tool the table is invalidated, recomputed and invalidated.
// INTERIM: the option word only; the owner's rows are not built.
int TableDisplayOption(GObj* table);
void TableSetDisplayOption(GObj* table, int value);
