// The script view bar: a panel built from template 259, docked at the main window's right edge as
// one column of the frame's layout, with a 4-pixel sash on its left edge that sets its width and a
// caption strip on top. It shows the shown custom tool's comment and rows (the model of
// tools/scriptview.h through ScriptModel()), sizes the row text with "+"/"-" that repeat while
// held, steps through the tool, reorders givens by dragging, and offers a row's context menu. The
// rules are in tools/scriptviewbar.*; the shell's ScriptView* services reach the one bar.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "app/draglist.h"
#include "app/printshell.h"
#include "dialogs/dlglayout.h"
#include "tools/scriptviewbar.h"

class CScriptStepListBox;
class wxButton;

class CScriptView : public wxPanel {
  public:
    explicit CScriptView(wxWindow* frame);
    ~CScriptView() override;

    // The shell's operations.
    void Update(int rows, const char16_t* comment);
    void UpdateToolbar();
    void SetTitle(const char16_t* text);
    // A copy of the comment field (KernelAlloc; the caller frees it with KernelFree).
    char16_t* CopyText() const;
    // Shows or hides the bar (hiding ends a step-through); the frame lays itself out again.
    void ShowBar(bool show);
    void Fill(int rows);
    void ScrollTo(int row);

    // The docked width: the frame's column; never below the template's width.
    int DockedWidth() const { return dockedWidth_; }
    void SetDockedWidth(int width);
    int RowCount() const { return rows_; }
    int TextSize() const { return textSize_.Size(); }
    const std::vector<ScriptRowSize>& RowSizes() const { return sizes_; }
    int DropRow() const { return dropRow_; }
    void SetDropRow(int row);
    DragListBox* List() const;
    wxTextCtrl* Comment() const { return comment_; }
    // The caption strip's height.
    int CaptionHeight() const;
    // Re-measures the rows at the text size and applies the heights.
    void Remeasure();
    // The comment changed or a row's record did: the tool is marked edited, the rows are measured
    // again and repainted from an idle pass.
    void RequestRefresh();
    // Runs a context-menu command for the object of row (tests call it as the menu does).
    void RunMenuCommand(int command, int row);
    // Shows the context menu of row at a client point of the list.
    void ContextMenu(int row, const wxPoint& at);
    // Prints the script (the row count, comment and title as they are now) through the shell's
    // print road: the print dialog, or with pdfPath that file without one.
    PrintRunResult Print(const char* pdfPath);

  private:
    void relayout();
    void onTimer(wxTimerEvent&);
    void onPaint(wxPaintEvent&);
    void onMouse(wxMouseEvent& event);
    void endSteppingOnHide();

    CScriptStepListBox* list_ = nullptr;
    wxTextCtrl* comment_ = nullptr;
    std::vector<DialogAnchor> anchors_;
    DlgPoint storedSize_{};
    std::vector<ScriptRowSize> sizes_;
    ScriptTextSize textSize_;
    wxTimer repeat_;
    int rows_ = 0;
    int dropRow_ = 0;
    int dockedWidth_ = 0;
    int minWidth_ = 0;
    std::u16string title_;
    // Mouse drags on the panel: 1 the sash, 2 the comment/list splitter.
    int dragging_ = 0;
    int dragStartX_ = 0;
    int dragStartWidth_ = 0;
    bool refreshPending_ = false;
    bool suppressChange_ = false;
};

// The one bar, or null (set while it exists).
CScriptView* ScriptViewWindow();
