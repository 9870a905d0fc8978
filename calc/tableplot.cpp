// Plotting a table's data as points: two numeric columns chosen in the plot-data dialog become one
// batch of plotted points in a coordinate system that covers them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "calc/coordsys.h"
#include "calc/table.h"
#include "docfile/prefs.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/batch.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

constexpr int kPlotDataDialogKind = 18, kPlotDataHelpTopic = 38;
constexpr int kRowPlottedRectangular = 77, kRowPlottedPolar = 81;
constexpr int kItemX = 32, kItemY = 33, kItemTheta = 34, kItemR = 35;
constexpr double kRadiansPerDegree = 0.017453292519943334;

// The record of the running command, for the dialog's example.
const TablePlotDataRecord* running = nullptr;

// Clearing both vectors keeps them the same length and leaves no freed pointers behind, so a
// second call does nothing.
void freeNames(TablePlotDataRecord* r) {
    for (MfsNode* n : r->names) MfsFreeTree(n);
    r->names.clear();
    r->usable.clear();
}

// Parser callback for the template in TableCaptionNew: it turns argument 1 into the header of the
// chosen x column and argument 2 into that of the y column. Result 3 reports a failure, 0 success.
int captionArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
               MfsParseContext* ctx) {
    *out = nullptr;
    const auto* r = static_cast<const TablePlotDataRecord*>(ctx->callerData);
    if (!r || length != 1) return 3;
    const uint8_t unit = *static_cast<const uint8_t*>(text);
    const int item = unit == '1' ? r->x.item : unit == '2' ? r->y.item : -1;
    if (item < 0) return 3;
    *out = TableHeaderText(r->table, TablePlotColumnOfItem(item), 0);
    if (!*out) return 3;
    // The header goes under the element being read, which owns it from now on.
    if (parent) MfsAppendChild(parent, *out);
    return 0;
}

// One instance is shared by all the items of a batch. It only borrows the pairs, so the vector
// must outlive the batch call.
struct PlotItem {
    GObj* system;
    int construction;
    const std::vector<std::pair<double, double>>* pairs;
};

// Batch callback that makes the point for pair i, with the coordinate system as its only parent
// and the two coordinates as its values.
GObj* plotItem(int i, void* user, uint16_t* status) {
    auto* item = static_cast<PlotItem*>(user);
    const auto& pair = (*item->pairs)[size_t(i)];
    ArenaList parents = 0, values = 0;
    bool ok = GObjListAppend(&parents, item->system) != 0;
    for (double v : {pair.first, pair.second}) {
        // The value list holds 32-bit words, so each double is copied bit for bit into two of
        // them, four words per point. Once an append fails, the short circuit skips the remaining
        // ones.
        uint32_t words[2];
        std::memcpy(words, &v, sizeof v);
        ok = ok && ArenaAppend(&values, words[0]) && ArenaAppend(&values, words[1]);
    }
    if (!ok) {
        // A failing item releases its two lists.
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    GObj* made = GObjCreate(item->construction, 0, parents, nullptr, values, 1, 0, status);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // A label is shown only when the setting asks for it, the new object really is a point and
    // creation has not already shown one.
    if (made && settings && settings->labelNewPoints && made->objClass == kClassPoint &&
        !made->label.shown)
        LabelShow(made, 1, nullptr, 1);
    return made;
}

}  // namespace

int TablePlotColumnOfItem(int item) {
    // Inverse of the c + 1 numbering: item 2 is column 1. Items 0 and 1 give -1 and 0, which are
    // not data columns.
    return item - 1;
}

MfsNode* TablePlotAxisName(int item) {
    MfsNode* n = DescrTextNode(item, kStrGroupCalculatorTexts);
    return n ? DescrWrapNode(n) : nullptr;
}

MfsNode* TableCaptionNew() {
    // The choices exist only while the dialog runs, which is when TablePlotDataRun has set this
    // pointer.
    if (!running) return nullptr;
    MfsParseContext ctx{};
    ctx.argument = captionArg;
    // The cast only satisfies the field's type; captionArg reads the record as const.
    ctx.callerData = const_cast<TablePlotDataRecord*>(running);
    ctx.encoding = kEncodingUtf8;
    MfsNode* root = nullptr;
    const char templ[] = "<(<H<%1><T', '><%2>>>";
    // The length leaves out the literal's final 0 byte.
    const int rc = MfsParseTemplate(&ctx, &root, templ, sizeof templ - 1);
    if (rc != 0) {
        // A failed parse may leave part of a tree in root, so it is released here.
        MfsFreeTree(root);
        return nullptr;
    }
    return root;
}

// Runs in three stages: offer the columns and preset two of them, let the dialog change the
// choices, then collect the numeric rows and build the points. The dialog is a parameter, so a
// caller can supply its own in place of runDialog.
int TablePlotDataRun(GObj* table, int (*dialog)(TablePlotDataRecord*)) {
    TableObject* t = reinterpret_cast<TableObject*>(table);
    TablePlotDataRecord r{};
    r.table = table;
    int created = 0;
    // This first request only presets the form, so a null result is accepted and means
    // rectangular. The system that receives the points is requested after the data is known.
    GObj* existing = MarkCoordSystemOrDefault(kCoordSysSquare, 0, 0, 0, &created, 0, 0, 0);
    r.form = existing && reinterpret_cast<CoordSystem*>(existing)->form == kCoordSysPolar ? 1 : 0;
    // The order x, y, r, θ is the one the record promises, with the column headers following. Flag
    // 0 marks these four as not being columns.
    for (int item : {kItemX, kItemY, kItemR, kItemTheta}) {
        r.names.push_back(TablePlotAxisName(item));
        r.usable.push_back(0);
    }
    // 0 can stand for "none found", since column 0 holds row heights and the search starts at 1.
    int first = 0, second = 0;
    for (int c = 1; c < t->columns; ++c) {
        MfsNode* header = TableHeaderText(table, c, 1);
        if (!header) {
            freeNames(&r);
            return 0;
        }
        const bool numeric = TableColumnIsNumeric(table, c);
        r.names.push_back(header);
        r.usable.push_back(numeric ? 1 : 0);
        if (numeric && !first)
            first = c;
        else if (numeric && !second)
            second = c;
    }
    if (!first) {
        freeNames(&r);
        AlertShowError(kAlertNoNumbers, 0);
        return 0;
    }
    // With three parents t->columns is 4 and the count is 5: the axis name, the separator and
    // columns 1 to 3 as items 2 to 4.
    r.x = {first + 1, t->columns + 1};
    // A single numeric column is preset for both coordinates.
    r.y = {(second ? second : first) + 1, t->columns + 1};
    running = &r;
    const int ok = dialog(&r);
    // The pointer refers to a local record, so it is reset before any return can leave it
    // dangling.
    running = nullptr;
    // Freed before the answer is tested, so OK and Cancel both release the names; only the items
    // and the form are read afterwards.
    freeNames(&r);
    if (ok != 1) return 0;
    const int cx = TablePlotColumnOfItem(r.x.item), cy = TablePlotColumnOfItem(r.y.item);
    const bool polar = r.form == 1;
    std::vector<std::pair<double, double>> pairs;
    double largestFirst = 0, largestSecond = 0;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    const bool degrees = settings && settings->angleUnit != 0;
    // Entries start at row 2, below the sizes and the headers.
    for (int row = 2; t->rows >= 3 && row < t->rows; ++row) {
        double a = 0, b = 0;
        // A row counts only when both cells are numbers, so a gap in one column never shifts the
        // pairing of later rows.
        if (!TableCellNumber(&a, table, row, cx) || !TableCellNumber(&b, table, row, cy)) continue;
        // In polar form only the second coordinate is an angle; in a document not set to angle
        // unit 0, 90 becomes about 1.5708.
        if (polar && degrees) b *= kRadiansPerDegree;
        pairs.emplace_back(a, b);
        // Magnitudes are compared, so the values -7 and 3 give 7. The two maxima go with the
        // request for the system.
        largestFirst = std::max(largestFirst, std::fabs(a));
        largestSecond = std::max(largestSecond, std::fabs(b));
    }
    if (pairs.empty()) {
        AlertShowError(kAlertNoNumbers, 0);
        return 0;
    }
    GObj* system = MarkCoordSystemOrDefault(polar ? kCoordSysPolar : kCoordSysSquare, 0, 0, 1,
                                            &created, 0, largestFirst, largestSecond);
    if (!system) return 0;
    PlotItem item{system, polar ? kRowPlottedPolar : kRowPlottedRectangular, &pairs};
    GObj* last = GObjBuildBatch(1, 0, int(pairs.size()), plotItem, BatchRollbackItem, &item, -1);
    if (!last) {
        AlertShowError(kResultNoMemory, 0);
        return 0;
    }
    return int(pairs.size());
}

namespace {

int runDialog(TablePlotDataRecord* r) {
    return UiRunDialog(1, nullptr, kPlotDataDialogKind, r, kPlotDataHelpTopic);
}

}  // namespace

void TablePlotDataCommand(int32_t) {
    if (GObj* table = TableFirstSelected()) TablePlotDataRun(table, runDialog);
}
