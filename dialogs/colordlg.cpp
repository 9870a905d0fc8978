// The rules of the colour-by-parameter dialogs; see colordlg.h.
#include "dialogs/colordlg.h"

#include <algorithm>
#include <cmath>

#include "dialogs/dlgfield.h"
#include "geometry/paramcolor.h"

namespace {

// Moves the colour settings between a record and the dialog's controls, and computes the pixel
// columns of the preview strips. Loading and saving use the same radio groups, each given by its
// first id and its count, so the ids within a group must stay consecutive. The strips are computed
// from their arguments alone.
constexpr int kModelFirst = 1168;       // 1168 colour (RGB), 1169 grey (HSV)
constexpr int kRepetitionFirst = 1171;  // none, one direction, both directions
constexpr int kStartEdit = 1154, kEndEdit = 1170;
constexpr int kCaptionHidden = 1223, kCaptionShown = 1224;

// The strip column of a value, rounded and kept within +-30000 before the conversion.
int columnOf(double value, double step) {
    // Column 1 is offset 0, hence the 1 added. The clamp comes before the conversion because a
    // double outside the range of int has no defined result.
    const double c = std::round(1 + value / step);
    return int(std::clamp(c, -30000.0, 30000.0));
}

}  // namespace

void ParamColorDialogLoad(DlgControls* dlg, const ParamColorDialogRecord* r, int selectionCount,
                          bool threeValues) {
    DialogSelectRadio(dlg, kModelFirst, 2, r->model == 1 ? 1 : 0);
    // An unknown repetition falls back to the first radio, so one is always selected.
    DialogSelectRadio(dlg, kRepetitionFirst, 3,
                      r->repetition >= 0 && r->repetition <= 2 ? r->repetition : 0);
    const bool exact = selectionCount == (threeValues ? 4 : 2);
    dlg->Show(kCaptionHidden, !exact);
    dlg->Show(kCaptionShown, exact);
    dlg->SmartSetValue(kStartEdit, r->start);
    dlg->SmartSetValue(kEndEdit, r->end);
}

bool ParamColorDialogSave(DlgControls* dlg, ParamColorDialogRecord* r, DlgExchange* ctx) {
    r->model = DialogSelectedRadio(dlg, kModelFirst, 2);
    r->repetition = DialogSelectedRadio(dlg, kRepetitionFirst, 3);
    bool ok = dlg->SmartGetValue(kStartEdit, &r->start, ctx);
    // The end value is read even when the start failed, but without ctx, so a second bad edit is
    // not reported too. Model and repetition are already stored by then.
    ok = dlg->SmartGetValue(kEndEdit, &r->end, ok ? ctx : nullptr) && ok;
    return ok;
}

void ParamColorDialogEndLabels(DlgControls* dlg) {
    const std::u16string start = dlg->Text(kStartEdit);
    const std::u16string end = dlg->Text(kEndEdit);
    for (int id : {1219, 1221, 1225}) dlg->SetText(id, start);
    for (int id : {1220, 1222, 1226}) dlg->SetText(id, end);
}

int ParamColorStripRadio(int strip) {
    switch (strip) {
        case 1218:
            return 1171;
        case 1217:
            return 1172;
        case 1216:
            return 1173;
        default:
            return 0;
    }
}

std::vector<uint32_t> ParamColorStripColumns(int width, int repetition, bool spectrum) {
    // Also keeps the divisor below at 1 or more.
    if (width < 3) return {};
    std::vector<uint32_t> columns(size_t(width), 0);
    const double step = 2.8 / (width - 2);
    // At width 30 the step is 0.1, so column 1 shows -0.9 and column 28 shows 1.8.
    for (int c = 1; c <= width - 2; ++c) {
        uint8_t rgb[3] = {};
        ParamColorSpectrum(1.0, -0.9 + (c - 1) * step, rgb, repetition, 0.0, spectrum ? 1 : 0);
        columns[size_t(c)] = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    }
    // The marks are set after the colours, which would otherwise cover them. At width 30 they fall
    // on columns 10 and 20.
    for (double value : {0.0, 1.0}) {
        const int c = columnOf(value + 0.9, step);
        if (c >= 0 && c < width) columns[size_t(c)] = 0;
    }
    return columns;
}
