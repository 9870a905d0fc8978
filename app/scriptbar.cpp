// The script view bar; see scriptbar.h.
#include "app/scriptbar.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/time.h>

#include <algorithm>
#include <cstring>

#include "app/calckeys.h"
#include "app/docview.h"
#include "app/draglist.h"
#include "app/dvndialog.h"
#include "app/keyroute.h"
#include "app/mfsctrls.h"
#include "app/modalbracket.h"
#include "app/scriptprint.h"
#include "app/shellapp.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "dialogs/dlgsvc.h"
#include "dialogs/fontdlg.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/sketchhold.h"
#include "kernel/strgroup.h"
#include "text/label.h"
#include "text/mfslayout.h"
#include "text/textsvc.h"

namespace {

// Not owned. Set as the last act of the constructor, so a bar still being built is not handed out.
CScriptView* theBar = nullptr;

// The band along the bar's edges that resizes its window, and how far a corner reaches along an
// edge.
inline constexpr int kEdgeBand = 5;
// With the pointer at x 2, y 10, the left band is hit and y is below 14, so the top edge moves as
// well.
inline constexpr int kCornerReach = 14;
// The window's edges, as bits.
inline constexpr int kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8;
// How often the held button is checked, not the repeat rate: Tick is given the time and decides
// whether a step is due.
inline constexpr int kRepeatPollMs = 50;

// The anchors of the bar's controls: {control, flags, least height}.
const DialogAnchor kAnchors[] = {{1253, 0x81, kScriptCommentMin},
                                 {1293, 0x111, kScriptListMin},
                                 {1354, 0x21, 0},
                                 {1355, 0x24, 0},
                                 {1346, 0x24, 0},
                                 {1356, 0x24, 0},
                                 {1430, 0x20, 0},
                                 {1431, 0x20, 0},
                                 {1361, 0x11, 0},
                                 {0, 0, 0}};

// Visible only while the bar has rows; control 1361 is shown in their place when it has none.
const int kRowControls[] = {1354, 1355, 1253, 1356, 1293, 1346, 1430, 1431};

// The text size buttons and the calculator's key pictures they show: "+" and "-".
const int kSizeButtonPictures[][2] = {{1430, 1093}, {1431, 1094}};

// A key picture as a bitmap: its dark pixels black and opaque, the rest transparent.
wxBitmap keyBitmap(const CalcKeyPicture& picture) {
    constexpr int side = kCalcKeyPictureSide;
    wxImage image(side, side);
    // Creates the alpha channel, which must exist before single pixels can be given an alpha
    // value.
    image.SetAlpha();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.SetRGB(x, y, 0, 0, 0);
            image.SetAlpha(x, y, CalcKeyPictureDark(picture, x, y) ? 255 : 0);
        }
    }
    return wxBitmap(image);
}

// The object a row stands for, or null.
GObj* objectOfRow(int row) {
    // Rows count from 1 here and in the model, while the list box counts from 0; callers add the
    // 1. A described row without an object also gives null.
    ScriptRow r{};
    return ScriptModel().RowInfo(row, &r) ? r.object : nullptr;
}

uint32_t capabilitiesOf(GObj* obj) {
    if (!obj) return 0;
    // The class number indexes the table, so one outside the table gives no capabilities instead
    // of a read past its end.
    if (obj->objClass < 0 || obj->objClass >= kObjClassCount) return 0;
    const ObjClassRow& row = ObjClassTable[obj->objClass];
    return row.propertyMask ? row.propertyMask(obj) : 0;
}

}  // namespace

// The step list: rows drawn from the model, givens dragged through the drop rule.
class CScriptStepListBox : public DragListBox {
  public:
    CScriptStepListBox(CScriptView* bar, wxWindowID id, const wxRect& r)
        : DragListBox(bar, id, r.GetPosition(), r.GetSize(), true), bar_(bar), core_(this) {
        // Attached in the body because core_, a member, does not exist yet while the base class is
        // being constructed.
        AttachCore(&core_);
        Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
            const int hit = VirtualHitTest(e.GetPosition().y);
            if (hit != wxNOT_FOUND) bar_->ContextMenu(hit + 1, e.GetPosition());
        });
    }

  protected:
    // Three outcomes: a row with markup draws its text, a described row without markup is a
    // separator, and a row the model does not know stays blank. The drop inversion comes before
    // the highlight, so a tint also covers inverted pixels.
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
        const int row = int(n) + 1;
        const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
        ScriptRow info{};
        const bool described = ScriptModel().RowInfo(row, &info) != 0;
        // The tree belongs to this call and is freed at the end, after the drawing callback has
        // used it.
        MfsNode* tree = described ? ScriptModel().RowMarkup(row) : nullptr;
        const int highlight = described ? ScriptRowHighlightOf(info.state) : kScriptHighlightNone;
        // DropRow is 0 when there is no drop row, which matches nothing as rows start at 1.
        const bool drop = row == bar_->DropRow();
        MfsPaintOnImage(dc, rect, window, ScriptRowStyle(bar_->TextSize()),
                        [&](MfsRenderContext* rc, cairo_surface_t* image) {
                            cairo_t* cr = cairo_create(image);
                            if (tree) {
                                // Layout fills in the ascent and descent that the height and
                                // baseline below are taken from.
                                MfsLayout(rc, tree);
                                const int height = tree->ascent + tree->descent;
                                rc->x = kScriptRowInset;
                                // Centres the text: in a row 30 high with ascent 14 and descent 6,
                                // the baseline is (30 - 20) / 2 + 14 = 19.
                                rc->baseline = int16_t((rect.height - height) / 2 + tree->ascent);
                                MfsDraw(rc, tree, nullptr);
                                if (drop) {
                                    // The drop row shows inverted.
                                    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
                                    // Difference against white gives 1 minus each channel, so
                                    // black text on white becomes white on black.
                                    cairo_set_source_rgb(cr, 1, 1, 1);
                                    cairo_paint(cr);
                                    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                                }
                            } else if (described) {
                                // A separator: one solid black line 2 pixels below the top.
                                cairo_set_source_rgb(cr, 0, 0, 0);
                                cairo_rectangle(cr, 0, 2, rect.width, 1);
                                cairo_fill(cr);
                            }
                            if (highlight == kScriptHighlightTint) tint(image);
                            if (highlight == kScriptHighlightLine) {
                                cairo_set_source_rgb(cr, 1.0, 0x80 / 255.0, 0x80 / 255.0);
                                cairo_rectangle(cr, 0, 0, rect.width, 3);
                                cairo_rectangle(cr, 0, rect.height - 3, rect.width, 3);
                                cairo_rectangle(cr, 0, 0, 3, rect.height);
                                cairo_fill(cr);
                            }
                            cairo_destroy(cr);
                        });
        if (tree) MfsFreeTree(tree);
    }
    wxCoord OnMeasureItem(size_t n) const override {
        const std::vector<ScriptRowSize>& sizes = bar_->RowSizes();
        // The list may ask about a row that has no measured size; it then gets the separator's
        // height. Measured rows are at least 1 high.
        return n < sizes.size() ? std::max(sizes[n].height, 1) : kScriptSeparatorHeight;
    }
    void OnRowDoubleClick(int item) override {
        if (item < 0) return;
        if (GObj* obj = objectOfRow(item + 1)) ScriptModel().OnStep(obj);
    }

  private:
    // A done row: the image combined by AND with red 0x99, green 0xCC, blue 0xFF.
    static void tint(cairo_surface_t* image) {
        // Cairo must finish pending drawing before the pixels are touched directly, and be told
        // afterwards that they changed.
        cairo_surface_flush(image);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        const int w = cairo_image_surface_get_width(image);
        const int h = cairo_image_surface_get_height(image);
        for (int y = 0; y < h; ++y) {
            // The stride is in bytes and may exceed four times the width, so each line's start is
            // computed from it.
            auto* p = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            // White 0xFFFFFFFF becomes 0xFF99CCFF and black stays black, so the text remains
            // readable; the leading FF keeps alpha.
            for (int x = 0; x < w; ++x) p[x] &= 0xFF99CCFFu;
        }
        cairo_surface_mark_dirty(image);
    }

    // The drag steps over 1-based rows: only movable givens drag; the drop moves them.
    class Core : public DragListCore {
      public:
        explicit Core(CScriptStepListBox* list) : list_(list) {}

      protected:
        // Highlight is called before the movable test is acted on, so pressing a row that cannot
        // be dragged still highlights its object. A drag that starts shows its own row as the
        // first drop row.
        bool BeginDrag(int source) override {
            const int row = source + 1;
            GObj* obj = objectOfRow(row);
            if (!obj) return false;
            int can = 0;
            const bool movable = ScriptModel().GivenAtRow(row, &can) >= 0 && can;
            const int lit = ScriptModel().Highlight(obj);
            if (!movable) {
                (void)lit;
                return false;
            }
            list_->bar_->SetDropRow(row);
            return true;
        }
        void CancelDrag() override {
            list_->bar_->SetDropRow(0);
            ScriptModel().Highlight(nullptr);
        }
        // Clears the drag's marks first, so they are gone even when nothing moves. List positions
        // become rows: source 2 and target 4 are rows 3 and 5, and a target below 0 is passed as
        // 0. A result of 0 from ScriptDropTarget means there is nowhere to drop.
        void Dropped(int source, int target) override {
            CScriptView* bar = list_->bar_;
            bar->SetDropRow(0);
            ScriptModel().Highlight(nullptr);
            int count = bar->RowCount();
            const int to = ScriptDropTarget(target < 0 ? 0 : target + 1, count);
            if (!to) return;
            const int moves =
                ScriptDropMove(source + 1, to, &count, [bar](int rows) { bar->Fill(rows); });
            if (moves) bar->RequestRefresh();
        }

      private:
        // Not owned: the list holds this core as a member, so the pointer is good for the core's
        // whole life.
        CScriptStepListBox* list_;
    };

    CScriptView* bar_;
    Core core_;
};

DragListBox* CScriptView::List() const {
    return list_;
}

CScriptView* ScriptViewWindow() {
    return theBar;
}

CScriptView::CScriptView(CScriptFrame* frame)
    : wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE),
      repeat_(this) {
    // Without the template the panel has no controls, which is why comment_, list_ and each
    // DlgControl result are tested before use.
    const DialogTemplate* t = ResFindDialog(259);
    if (t) {
        SetClientSize(ConvertDialogToPixels(wxSize(t->w, t->h)));
        DialogBuild(this, *t);
        char16_t caption[64] = {};
        ResLoadString(1206, caption, 64);
        // The loaded string takes precedence; the template's caption serves only when that string
        // is empty.
        title_ = caption[0] ? caption : t->caption;
        SetLabel(WxFromWide(title_));
    }
    // The template's size in pixels. It is kept as the smallest size the controls are laid out for
    // and the smallest client size a resize may give.
    templateSize_ = GetClientSize();
    // The size the controls are placed for now; relayout hands it to DialogRelayout as the
    // starting point for the anchors.
    storedSize_ = DlgPoint{GetClientSize().x, GetClientSize().y};
    anchors_.assign(std::begin(kAnchors), std::end(kAnchors));
    comment_ = dynamic_cast<wxTextCtrl*>(DlgControl(this, 1253));
    list_ = DlgReplaceOwner<CScriptStepListBox>(this, 1293, this);
    if (comment_ && list_) {
        // The list starts 2 pixels below the comment field.
        const wxRect c = comment_->GetRect();
        const wxRect l = list_->GetRect();
        // GetBottom is the last row inside a rectangle. With the comment ending at 49 and the list
        // at 199, the list starts at 52 with height 148 and so still ends at 199.
        list_->SetSize(l.x, c.GetBottom() + 3, l.width, l.GetBottom() - c.GetBottom() - 2);
    }
    if (comment_) {
        comment_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            // Update and Fill raise suppressChange_ around their own writes, so only the user's
            // typing marks the script as edited.
            if (!suppressChange_) RequestRefresh();
        });
        // The window was shown without the keyboard: a click in the comment takes it there, as a
        // window manager would on a click (and none might run).
        comment_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
            // Skipped so that the text control still places its caret and takes the focus.
            e.Skip();
            if (CScriptFrame* frame = Frame(); frame && !frame->IsActive()) frame->Raise();
        });
    }
    // The size buttons show their pictures; their texts stay their names for assistive tools.
    for (const auto& [id, pictureId] : kSizeButtonPictures) {
        auto* button = dynamic_cast<wxButton*>(DlgControl(this, id));
        CalcKeyPicture picture;
        // A button whose picture does not load keeps its text label.
        if (!button || !CalcKeyPictureLoad(pictureId, &picture)) continue;
        // Read before the label is cleared below, as it becomes the accessible name.
        const wxString name = button->GetLabel();
        button->SetBitmap(keyBitmap(picture));
        button->SetLabel(wxEmptyString);
        if (AtkObject* a = gtk_widget_get_accessible(button->GetHandle()))
            atk_object_set_name(a, name.utf8_str());
    }
    // Button events travel up from the control to its parent, so binding on the panel by id is
    // enough. The two run buttons differ only in the argument to Run.
    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { ScriptModel().Run(0); }, DlgWindowId(1346));
    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { ScriptModel().Run(1); }, DlgWindowId(1356));
    // "+" and "-" step on the press and repeat while held; the click itself does nothing more.
    for (int id : {1430, 1431}) {
        wxWindow* button = DlgControl(this, id);
        if (!button) continue;
        const int delta = id == 1430 ? +1 : -1;
        button->Bind(wxEVT_LEFT_DOWN, [this, delta](wxMouseEvent& e) {
            // Skipped on press and release so the button still draws itself pressed and lets go.
            e.Skip();
            // Press makes the first step at once and answers whether the size changed; only then
            // are the rows measured again. The timer starts either way.
            if (textSize_.Press(delta, wxGetLocalTimeMillis().GetValue())) Remeasure();
            repeat_.Start(kRepeatPollMs);
        });
        button->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
            e.Skip();
            textSize_.Release();
            repeat_.Stop();
        });
        button->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
            e.Skip();
            // Leaving with the mouse button still down keeps the repeat going. Leaving with it up
            // means the release was not seen here, so the hold ends now.
            if (!wxGetMouseState().LeftIsDown()) {
                textSize_.Release();
                repeat_.Stop();
            }
        });
    }
    // Mouse events do not travel up from child controls, so onMouse sees only bare panel, such as
    // the edge bands and the gap between comment and list, or everything while the mouse is
    // captured.
    Bind(wxEVT_TIMER, &CScriptView::onTimer, this);
    Bind(wxEVT_LEFT_DOWN, &CScriptView::onMouse, this);
    Bind(wxEVT_LEFT_UP, &CScriptView::onMouse, this);
    Bind(wxEVT_RIGHT_DOWN, &CScriptView::onMouse, this);
    Bind(wxEVT_MOTION, &CScriptView::onMouse, this);
    // The toolkit has already taken the capture away, so only the drag state is reset; the window
    // or splitter stays where it was.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = 0; });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        relayout();
    });
    Bind(wxEVT_SHOW, &CScriptView::onShow, this);
    // Starts the bar empty, which hides the row controls and shows 1361. It runs before theBar is
    // set.
    Update(0, nullptr);
    theBar = this;
}

CScriptView::~CScriptView() {
    // The window's own hiding while it is destroyed is no user's hiding: the kernel may be gone.
    Unbind(wxEVT_SHOW, &CScriptView::onShow, this);
    repeat_.Stop();
    // Cleared only if it still points here, so destroying an older bar leaves a newer one
    // registered.
    if (theBar == this) theBar = nullptr;
}

// Null when the parent is some other window; callers must allow for that.
CScriptFrame* CScriptView::Frame() const {
    return dynamic_cast<CScriptFrame*>(GetParent());
}

// Keeps the panel and its floating window in step. ShowFrame does not call back into Show, so
// there is no recursion.
bool CScriptView::Show(bool show) {
    const bool changed = wxPanel::Show(show);
    if (CScriptFrame* frame = Frame()) frame->ShowFrame(show);
    return changed;
}

void CScriptView::onShow(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) endSteppingOnHide();
}

void CScriptView::relayout() {
    const wxSize c = GetClientSize();
    // Sizes below the template's are raised to it: with a 300 wide template and a client width of
    // 250, the controls are laid out for 300 and cut off at the window's edge, not squeezed.
    DialogRelayout(anchors_.data(), &storedSize_, std::max(c.x, templateSize_.x),
                   std::max(c.y, templateSize_.y), DlgRectAccessOf(this));
    Refresh();
}

void CScriptView::Update(int rows, const char16_t* comment) {
    // Read before Fill overwrites rows_; the rule needs both the old and the new count.
    const int had = rows_;
    Fill(rows);
    const ScriptBarUpdate u = ScriptBarUpdateRule(had, rows, IsShown());
    // The comment is replaced only when the bar shows rows, and a null comment then empties the
    // field.
    if (u.rowsShown && comment_) {
        suppressChange_ = true;
        comment_->ChangeValue(WxFromWide(comment ? comment : u""));
        suppressChange_ = false;
    }
    for (int id : kRowControls)
        if (wxWindow* w = DlgControl(this, id)) w->Show(u.rowsShown);
    if (wxWindow* help = DlgControl(this, 1361)) help->Show(!u.rowsShown);
    // Must come after the loop above, which showed all the row controls; this hides either the
    // status text or the buttons it replaces.
    if (u.rowsShown) UpdateToolbar();
    if (u.hide)
        ShowBar(false);
    else
        Refresh();
}

// The status text 1354 and the controls 1355, 1346 and 1356 exclude each other. With no rows none
// of them is touched, so those hidden by Update stay hidden.
void CScriptView::UpdateToolbar() {
    char16_t text[kScriptStatusMax + 1];
    const bool status = ScriptBarStatus(text) != 0;
    if (rows_ > 0) {
        if (auto* s = dynamic_cast<wxStaticText*>(DlgControl(this, 1354))) {
            s->SetLabel(WxFromWide(text));
            s->Show(status);
        }
        for (int id : {1355, 1346, 1356})
            if (wxWindow* w = DlgControl(this, id)) w->Show(!status);
    }
    Refresh();
}

void CScriptView::SetTitle(const char16_t* text) {
    // Kept as a member as well because Print uses it for the job's title.
    title_ = text ? text : u"";
    SetLabel(WxFromWide(title_));
    if (CScriptFrame* frame = Frame()) frame->SetTitle(WxFromWide(title_));
}

// The caller receives a block from the kernel heap, or null when there is no comment field or no
// memory.
char16_t* CScriptView::CopyText() const {
    if (!comment_) return nullptr;
    const std::u16string text = WxToWide(comment_->GetValue());
    // The size counts 16-bit units plus the terminator: 5 units of text take 12 bytes.
    auto* copy = static_cast<char16_t*>(KernelAlloc((text.size() + 1) * sizeof(char16_t), 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return copy;
}

// Does nothing when the state is already right. Hiding also ends a held size button, whose release
// might otherwise not arrive and leave the timer running.
void CScriptView::ShowBar(bool show) {
    if (IsShown() == show) return;
    Show(show);
    if (!show) {
        textSize_.Release();
        repeat_.Stop();
    }
}

void CScriptView::endSteppingOnHide() {
    // Closing the view keeps the steps applied so far as one undo step.
    if (ScriptModel().PlaybackPosition() >= 0) ScriptModel().EndStepping(1, 0, 0);
}

void CScriptView::Fill(int rows) {
    // A negative count is treated as an empty bar.
    rows_ = std::max(rows, 0);
    if (!list_) return;
    list_->Freeze();
    // Measured before SetRows, because the list asks OnMeasureItem for heights and that reads
    // sizes_.
    MfsMeasureOnScratch(ScriptRowStyle(textSize_.Size()),
                        [&](MfsRenderContext* rc) { ScriptRowsMeasure(rc, rows_, &sizes_); });
    // The strings are blank on purpose: only their number matters, as OnDrawItem takes the content
    // from the model.
    list_->SetRows(std::vector<std::u16string>(size_t(rows_)));
    list_->SetHorizontalExtent(ScriptRowsExtent(sizes_));
    list_->Thaw();
    if (rows_ == 0 && comment_) {
        suppressChange_ = true;
        comment_->ChangeValue(wxEmptyString);
        suppressChange_ = false;
    }
    list_->RefreshAll();
}

// For the same rows at new heights, after a text size step or an edit. Unlike Fill it leaves rows_
// and the comment alone.
void CScriptView::Remeasure() {
    if (!list_) return;
    MfsMeasureOnScratch(ScriptRowStyle(textSize_.Size()),
                        [&](MfsRenderContext* rc) { ScriptRowsMeasure(rc, rows_, &sizes_); });
    // Setting the count again makes the list take up the new heights, even though the count is the
    // same.
    list_->SetItemCount(size_t(rows_));
    list_->SetHorizontalExtent(ScriptRowsExtent(sizes_));
    list_->RefreshAll();
}

// Takes a row from 1 and ignores one outside the filled rows. The top position and the result
// count from 0, as the list does.
void CScriptView::ScrollTo(int row) {
    if (!list_ || row < 1 || row > rows_) return;
    const int top = int(list_->GetVisibleRowsBegin());
    const int next = ScriptScrollTop(sizes_, top, list_->GetClientSize().y, row,
                                     ScriptModel().State() == kScriptToolInUse);
    list_->ScrollToRow(size_t(next));
}

void CScriptView::SetDropRow(int row) {
    // Drag steps may name the same row repeatedly; leaving early avoids a full repaint each time.
    // Row 0 clears the mark.
    if (dropRow_ == row) return;
    dropRow_ = row;
    if (list_) list_->RefreshAll();
}

// Marks the tool as edited on every call but measures once: further calls before the posted one
// runs are merged into it.
void CScriptView::RequestRefresh() {
    ScriptModel().MarkToolEdited();
    if (refreshPending_) return;
    refreshPending_ = true;
    CallAfter([this] {
        // Cleared before measuring, so a request made during Remeasure is posted anew and not
        // lost.
        refreshPending_ = false;
        Remeasure();
    });
}

void CScriptView::onTimer(wxTimerEvent&) {
    // Stops the timer itself when the hold has ended or the bar is no longer visible, whichever
    // way that came about.
    if (!textSize_.Held() || !IsShownOnScreen()) {
        repeat_.Stop();
        return;
    }
    if (textSize_.Tick(wxGetLocalTimeMillis().GetValue())) Remeasure();
}

// Returns edge bits for a point in client coordinates, 0 away from the edges. Bands are 5 wide: in
// a client area 300 wide, x 0 to 4 is the left band and 295 to 299 the right.
int CScriptView::edgesAt(wxPoint p) const {
    const wxSize s = GetClientSize();
    int edges = 0;
    if (p.x < kEdgeBand) edges |= kEdgeLeft;
    if (p.x >= s.x - kEdgeBand) edges |= kEdgeRight;
    if (p.y < kEdgeBand) edges |= kEdgeTop;
    if (p.y >= s.y - kEdgeBand) edges |= kEdgeBottom;
    // Near a corner an edge's band moves the adjoining edge too.
    if (edges & (kEdgeLeft | kEdgeRight)) {
        if (p.y < kCornerReach) edges |= kEdgeTop;
        if (p.y >= s.y - kCornerReach) edges |= kEdgeBottom;
    }
    if (edges & (kEdgeTop | kEdgeBottom)) {
        if (p.x < kCornerReach) edges |= kEdgeLeft;
        if (p.x >= s.x - kCornerReach) edges |= kEdgeRight;
    }
    return edges;
}

namespace {

// The window rectangle a resize from edges gives when the pointer moved by delta from where it
// started on from: the moving edges follow the pointer, the opposite edges stay, and neither side
// goes below least.
wxRect resizedFrame(const wxRect& from, int edges, wxPoint delta, wxSize least) {
    int left = from.x, top = from.y, right = from.x + from.width, bottom = from.y + from.height;
    // The limit is set against the fixed side. From x 100 and width 300 with least width 200, a
    // move of +150 asks for left 250 but gets 400 - 200 = 200, so the right side stays at 400.
    if (edges & kEdgeLeft) left = std::min(left + delta.x, right - least.x);
    if (edges & kEdgeRight) right = std::max(right + delta.x, left + least.x);
    if (edges & kEdgeTop) top = std::min(top + delta.y, bottom - least.y);
    if (edges & kEdgeBottom) bottom = std::max(bottom + delta.y, top + least.y);
    return wxRect(left, top, right - left, bottom - top);
}

// Expects at least one edge; with none it would answer the vertical cursor.
wxCursor edgeCursor(int edges) {
    const bool h = edges & (kEdgeLeft | kEdgeRight), v = edges & (kEdgeTop | kEdgeBottom);
    if (h && v) {
        // The falling diagonal joins top left and bottom right; the other two corners take the
        // rising one.
        const bool falling =
            (edges & kEdgeLeft) == 0 ? (edges & kEdgeBottom) != 0 : (edges & kEdgeTop) != 0;
        return wxCursor(falling ? wxCURSOR_SIZENWSE : wxCURSOR_SIZENESW);
    }
    return wxCursor(h ? wxCURSOR_SIZEWE : wxCURSOR_SIZENS);
}

}  // namespace

// A drag runs from press to release under mouse capture. dragging_ is 0 for none, 1 for resizing
// the window and 2 for moving the splitter between comment and list.
void CScriptView::onMouse(wxMouseEvent& event) {
    const wxPoint p = event.GetPosition();
    const wxRect c = comment_ ? comment_->GetRect() : wxRect();
    const wxRect l = list_ ? list_->GetRect() : wxRect();
    // Without a frame there are no edges, so dragging_ cannot become 1 and the Frame() uses
    // further down have a frame.
    const int edges = Frame() ? edgesAt(p) : 0;
    // The splitter is the free strip between the two controls, and edges win over it where they
    // overlap.
    const bool onSplitter = !edges && comment_ && list_ && comment_->IsShown() &&
                            p.y > c.GetBottom() && p.y < l.y && p.x >= l.x && p.x < l.GetRight();
    if (event.LeftDown()) {
        if (edges || onSplitter) {
            dragging_ = edges ? 1 : 2;
            dragEdges_ = edges;
            dragStart_ = wxGetMousePosition();
            // The starting rectangle is both the base for each later step and the state a
            // cancelled resize returns to.
            if (edges) dragFrom_ = Frame()->GetRect();
            CaptureMouse();
        }
        return;
    }
    if (event.RightDown() && dragging_ == 1) {
        // A right press cancels a resize: the window goes back to where it started.
        Frame()->SetSize(dragFrom_);
    } else if (event.RightDown()) {
        event.Skip();
        // Outside a resize a right press is passed on; during a splitter drag it therefore changes
        // nothing and the drag continues.
        return;
    }
    if (event.LeftUp() || event.RightDown()) {
        // The capture may already be gone, and releasing one that is not held is an error in the
        // toolkit.
        if (dragging_ && HasCapture()) ReleaseMouse();
        dragging_ = 0;
        return;
    }
    if (dragging_ == 1) {
        // The window follows the pointer (its screen position: the window moves under it) while
        // a part of it stays on a display.
        CScriptFrame* frame = Frame();
        // Adds the frame's borders to the template size. Frame 310 by 340, client 300 by 310 and
        // template 280 by 200 give a least of 290 by 230.
        const wxSize least = frame->GetSize() - frame->GetClientSize() + templateSize_;
        const wxRect r =
            resizedFrame(dragFrom_, dragEdges_, wxGetMousePosition() - dragStart_, least);
        bool onDisplay = false;
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
            onDisplay = onDisplay || wxDisplay(i).GetGeometry().Intersects(r);
        if (onDisplay) frame->SetSize(r);
    } else if (dragging_ == 2) {
        // The free rows between the controls: a comment ending at 49 and a list starting at 52
        // have a gap of 2, which the drag preserves.
        const int gap = l.y - c.GetBottom() - 1;
        const int height = ScriptSplitterCommentHeight(p.y - c.y, c.y, gap, l.GetBottom() + 1);
        comment_->SetSize(c.x, c.y, c.width, height);
        // The list takes what is left above its unchanged bottom. Comment top 10, height 60 and
        // gap 2 put the list at 72; with its bottom at 200 it becomes 128 high.
        list_->SetSize(l.x, c.y + height + gap, l.width, l.GetBottom() + 1 - (c.y + height + gap));
        Refresh();
    }
    // The drag's own cursor comes first, so it stays while the pointer is off the edge; elsewhere
    // the null cursor restores the default.
    SetCursor(dragging_ == 1                 ? edgeCursor(dragEdges_)
              : edges                        ? edgeCursor(edges)
              : dragging_ == 2 || onSplitter ? wxCursor(wxCURSOR_SIZENS)
                                             : wxNullCursor);
}

// The row counts from 1 and the position is in the list's coordinates, as the menu pops up on the
// list. Rows without an object get no menu.
void CScriptView::ContextMenu(int row, const wxPoint& at) {
    GObj* obj = objectOfRow(row);
    if (!obj) return;
    wxMenu menu;
    // Where entries go at the moment: the submenu between SubmenuBegin and SubmenuEnd, else the
    // main menu.
    wxMenu* current = &menu;
    wxMenu* sub = nullptr;
    char16_t text[256];
    for (const ScriptMenuEntry& e : ScriptMenuEntries(capabilitiesOf(obj), obj)) {
        switch (e.kind) {
            case ScriptMenuKind::Name: {
                char16_t name[41] = {};
                LabelGetNameAndText(name, obj, 4, kLabelDerived, 41, 1);
                current->Append(wxID_ANY, WxFromWide(name))->Enable(false);
                break;
            }
            case ScriptMenuKind::Separator:
                current->AppendSeparator();
                break;
            case ScriptMenuKind::SubmenuBegin:
                sub = new wxMenu;
                StrGroupLoadW(e.group, e.item, text, 256);
                // The menu owns the submenu from here on, so it is not deleted separately.
                menu.AppendSubMenu(sub, WxFromWide(text));
                current = sub;
                break;
            case ScriptMenuKind::SubmenuEnd:
                current = &menu;
                break;
            case ScriptMenuKind::Swatch: {
                MfsStyle colour{};
                uint32_t rgb = 0;
                // A colour that cannot be resolved is left out of the menu; the loop goes on with
                // the next entry.
                if (!FontDlgApplyColorItem(&colour, e.command - kScriptCmdColourFirst) ||
                    !ColorToRgb(&colour, &rgb))
                    break;
                wxBitmap swatch(28, 14);
                {
                    // The inner block ends the drawing context, which releases the bitmap before
                    // the menu item uses it.
                    wxMemoryDC dc(swatch);
                    dc.SetBackground(
                        wxBrush(wxColour(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF)));
                    dc.Clear();
                }
                wxMenuItem* item = new wxMenuItem(current, CommandIdToToolkit(e.command), wxT(" "));
                item->SetBitmap(swatch);
                WxMenuShowPicture(current->Append(item));
                break;
            }
            case ScriptMenuKind::Item: {
                StrGroupLoadW(e.group, e.item, text, 256);
                const int id = CommandIdToToolkit(e.command);
                // Only a checked entry becomes a check item; the others are plain, without a check
                // box.
                wxMenuItem* item = e.checked ? current->AppendCheckItem(id, WxFromWide(text))
                                             : current->Append(id, WxFromWide(text));
                if (e.checked) item->Check(true);
                break;
            }
        }
    }
    // Inverts the row while the menu is up, with the same mark that dragging uses.
    SetDropRow(row);
    int chosen;
    {
        // Held only while the menu's event loop runs; the block ends before the chosen command is
        // carried out.
        ModalSketchHold hold;
        chosen = list_->GetPopupMenuSelectionFromUser(menu, at);
    }
    SetDropRow(0);
    // The row is passed, not obj: events ran while the menu was open, and RunMenuCommand looks the
    // object up afresh.
    if (chosen != wxID_NONE) RunMenuCommand(CommandIdFromToolkit(chosen), row);
}

void CScriptView::RunMenuCommand(int command, int row) {
    GObj* obj = objectOfRow(row);
    if (!obj) return;
    bool changed = false;
    auto set = [&](int32_t* field, int value) {
        // Choosing the value already set is no change, so it neither marks the tool edited nor
        // asks for a refresh.
        if (*field == value) return;
        *field = value;
        changed = true;
    };
    // The offset within the range is the value itself: the third command of the four sets 2.
    if (command >= kScriptCmdPointFirst && command < kScriptCmdPointFirst + 4) {
        set(&obj->pointSize, command - kScriptCmdPointFirst);
    } else if (command >= kScriptCmdWidthFirst && command < kScriptCmdWidthFirst + 4) {
        set(&obj->lineWidth, command - kScriptCmdWidthFirst);
    } else if (command >= kScriptCmdDashFirst && command < kScriptCmdDashFirst + 3) {
        set(&obj->lineDash, ScriptMenuDashOf(command));
    } else if (command >= kScriptCmdColourFirst && command < kScriptCmdColourFirst + 16) {
        MfsStyle colour{};
        uint32_t rgb = 0;
        if (FontDlgApplyColorItem(&colour, command - kScriptCmdColourFirst) &&
            ColorToRgb(&colour, &rgb) && obj->colour != rgb) {
            // Red is in the low byte, then green, then blue, as the channels are taken apart for
            // the chooser below.
            obj->colour = rgb;
            changed = true;
        }
    } else if (command == kScriptCmdColourOther) {
        // The chooser starts on the object's colour.
        const MfsStyle current{0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               int16_t((obj->colour & 0xFF) + 1),
                               int16_t(((obj->colour >> 8) & 0xFF) + 1),
                               int16_t(((obj->colour >> 16) & 0xFF) + 1),
                               0};
        uint32_t rgb = 0;
        // A cancelled chooser and an unchanged colour both leave the object alone.
        if (FramePickColor(&current, this, &rgb) && rgb != obj->colour) {
            obj->colour = rgb;
            changed = true;
        }
    } else if (command == kScriptCmdTrace) {
        obj->traced = obj->traced ? 0 : 1;
        changed = true;
    } else if (command == kScriptCmdProperties) {
        ScriptModel().OnStep(obj);
    } else if (command == kScriptCmdPageSetup) {
        // The page set-up command of the main window.
        wxCommandEvent page(wxEVT_MENU, CommandIdToToolkit(57606));
        // Sent to the window that owns the frame, or to the bar's parent when there is no frame.
        // Posting lets this handler finish before the command runs.
        if (wxWindow* owner = Frame() ? Frame()->GetParent() : GetParent())
            wxPostEvent(owner, page);
    } else if (command == kScriptCmdPrint) {
        // Posted, as the print command is: the print dialog runs after the menu has gone.
        CallAfter([this] { Print(nullptr); });
    }
    if (changed) RequestRefresh();
}

// Null pdfPath is what the menu passes. The comment is copied into the job at the start, so later
// typing does not alter the printout.
PrintRunResult CScriptView::Print(const char* pdfPath) {
    // Lives on this stack: the callbacks reach it through user, and it is valid only until
    // ShellPrintRun returns.
    ScriptPrintJob job;
    job.rows = rows_;
    job.comment = comment_ ? WxToWide(comment_->GetValue()) : std::u16string();
    job.title = title_;
    return ShellPrintRun(
        title_.c_str(),
        [](void* user, const PrintDeviceInfo& device) {
            return ScriptPrintBegin(static_cast<ScriptPrintJob*>(user), device);
        },
        [](void* user, HDC dc, int32_t page) {
            return ScriptPrintPage(static_cast<ScriptPrintJob*>(user), dc, page);
        },
        &job, pdfPath);
}

// ---- CScriptFrame

CScriptFrame::CScriptFrame(wxWindow* owner)
    : wxMiniFrame(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT |
                      wxFRAME_TOOL_WINDOW) {
    // The frame, as parent window, owns the bar and deletes it.
    bar_ = new CScriptView(this);
    SetTitle(bar_->GetLabel());
    // Child windows start out shown while the frame starts hidden. Without this, ShowBar(true)
    // would find the bar already shown and return without showing the frame.
    bar_->Hide();
    // Closing only hides the window (and with it ends a step-through): the window lives as long as
    // its owner, which holds the bar.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto()) e.Veto();
        // Goes through the bar, whose Show hides this frame in turn, so both keep the same state.
        bar_->ShowBar(false);
    });
    // The bar fills the client area, hidden or not.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        bar_->SetSize(GetClientSize());
    });
}

// Called from the bar's Show; other code should go through ShowBar so that the bar's state
// follows.
void CScriptFrame::ShowFrame(bool show) {
    if (IsShown() == show) return;
    if (!show) {
        Hide();
        return;
    }
    // Done at the first showing only; afterwards the window keeps the place and size the user gave
    // it.
    if (!placed_) {
        // The template's size, also the least; GTK takes a size set before the first showing
        // as the window's default size only.
        SetMinClientSize(bar_->TemplateSize());
        SetClientSize(bar_->TemplateSize());
        gtk_window_set_default_size(GTK_WINDOW(m_widget), GetSize().x, GetSize().y);
        const wxRect owner = GetParent()->GetScreenRect();
        // Inside the owner's top right corner: for an owner at x 0, 1000 wide, and a frame 300
        // wide, x is 1000 - 300 - 27 = 673.
        Move(owner.GetRight() + 1 - GetSize().x - 27, owner.y + 47);
        placed_ = true;
    }
    // Shown by the kernel while the user works in the sketch: the keys stay there.
    ShowWithoutActivating();
    // Fits the bar now, without relying on a size event having arrived.
    bar_->SetSize(GetClientSize());
    // Shown during a modal loop: below the loop's window.
    if (AppPumpDepth > 1) FloatingWindowsRestack();
}
