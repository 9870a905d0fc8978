// The script view bar: a panel built from template 259 that floats in its own small tool window
// (CScriptFrame) over the main window, with the bar's title as the window's caption; the bar's
// edges and corners resize the window, never below the template's size. It shows the shown custom
// tool's comment and rows (the model of tools/scriptview.h through ScriptModel()), sizes the row
// text with "+"/"-" that repeat while held, steps through the tool, reorders givens by dragging,
// and offers a row's context menu. The rules are in tools/scriptviewbar.*; the shell's ScriptView*
// services reach the one bar.
#pragma once

#include <wx/minifram.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "app/draglist.h"
#include "app/printshell.h"
#include "dialogs/dlglayout.h"
#include "tools/scriptviewbar.h"

class CScriptFrame;
class CScriptStepListBox;
class wxButton;

class CScriptView : public wxPanel {
  public:
    explicit CScriptView(CScriptFrame* frame);
    ~CScriptView() override;

    // The bar shows and hides together with its floating window.
    bool Show(bool show = true) override;

    // The shell's operations.
    void Update(int rows, const char16_t* comment);
    void UpdateToolbar();
    void SetTitle(const char16_t* text);
    // A copy of the comment field (KernelAlloc; the caller frees it with KernelFree).
    char16_t* CopyText() const;
    // Shows or hides the bar and its window (hiding ends a step-through).
    void ShowBar(bool show);
    void Fill(int rows);
    void ScrollTo(int row);

    // The template's size in pixels: the window's first and least client size.
    wxSize TemplateSize() const { return templateSize_; }
    CScriptFrame* Frame() const;
    int RowCount() const { return rows_; }
    int TextSize() const { return textSize_.Size(); }
    const std::vector<ScriptRowSize>& RowSizes() const { return sizes_; }
    int DropRow() const { return dropRow_; }
    void SetDropRow(int row);
    DragListBox* List() const;
    wxTextCtrl* Comment() const { return comment_; }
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
    void onShow(wxShowEvent& event);
    void onMouse(wxMouseEvent& event);
    // The window's edges (kEdge* bits) a press at a client point of the bar moves.
    int edgesAt(wxPoint p) const;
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
    wxSize templateSize_;
    std::u16string title_;
    // Mouse drags on the panel: 1 the window's edges, 2 the comment/list splitter.
    int dragging_ = 0;
    int dragEdges_ = 0;
    wxPoint dragStart_;
    wxRect dragFrom_;
    bool refreshPending_ = false;
    bool suppressChange_ = false;
};

// The bar's floating window: a captioned tool window owned by the main window and kept above it,
// created hidden; closing it only hides it. Destroyed with its owner.
class CScriptFrame : public wxMiniFrame {
  public:
    explicit CScriptFrame(wxWindow* owner);
    CScriptView* Bar() const { return bar_; }
    // Shows or hides the window without taking the keyboard from the sketch; the first showing
    // sizes it to the template and places it near the owner's upper right corner.
    void ShowFrame(bool show);

  private:
    CScriptView* bar_ = nullptr;
    bool placed_ = false;
};

// The one bar, or null (set while it exists).
CScriptView* ScriptViewWindow();
