// The plot dialogs (dialog kinds 7, 8, 9): Plot Points, Plot Value and Plot Parametric Curve,
// semi-modal framework dialogs on the plot commands' records with their callbacks. Their
// coordinate fields are field pairs (an expression edit and a display of a picked object on one
// rectangle); the focused field sets the sketch's hover mode, so a click in the sketch fills it,
// and the dialogs grow and shrink to what their fields show. Plot Data (kind 18) is a modal
// dialog choosing the two columns of a table to plot. The rules are dialogs/plotdlg.*.
#pragma once

class wxDialog;
class wxWindow;
struct KernelDialogRequest;

// Each answers null without a record to edit.
wxDialog* CPlotPointMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* CPlotValueMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* CPlotCurveMake(wxWindow* parent, const KernelDialogRequest& request);
wxDialog* CPlotDataMake(wxWindow* parent, const KernelDialogRequest& request);
