// Every dialog template of res/ built, shown and measured in the layout font (GTK's "Sans 10",
// which the test's own font set resolves to DejaVu Sans, at 96 dots per inch): each text fits its
// control, the lists the code fills hold their longest item, no two controls that show together
// overlap, a control in a group lies inside its frame and every control inside the client area,
// and GTK complains of nothing while the dialogs lay out and paint. The motion, format and script
// view bars show with no complaint either, and the motion bar's speed field is drawn with its text.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/bars.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "geometry/constraint.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/strgroup.h"
#include "tests/app/dialog_steps.h"
#include "tests/app/glib_warnings.h"
#include "tests/app/layout_font.h"
#include "tests/support/key_typing.h"
#include "tests/support/scene_objects.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/command.h"
#include "tools/motion.h"

namespace {

// ---- measuring

// A text's lines with the mnemonic marks removed ("&&" stays one "&").
std::vector<wxString> linesOf(const wxString& text) {
    wxString plain;
    for (size_t i = 0; i < text.length(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.length() && text[i + 1] == '&') plain += '&', ++i;
            continue;
        }
        plain += text[i];
    }
    std::vector<wxString> lines;
    wxString line;
    for (wxUniChar ch : plain) {
        if (ch == '\r') continue;
        if (ch == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    lines.push_back(line);
    return lines;
}

// GTK's least size of a widget.
wxSize gtkMinimum(wxWindow* w) {
    int minW = 0, natW = 0, minH = 0, natH = 0;
    gtk_widget_get_preferred_width(w->GetHandle(), &minW, &natW);
    gtk_widget_get_preferred_height(w->GetHandle(), &minH, &natH);
    return {minW, minH};
}

// The kinds whose text is measured.
enum class TextKind { kStatic, kPush, kCheck, kRadio, kGroup, kNone };

TextKind textKindOf(DlgKind k) {
    switch (k) {
        case DlgKind::kLText:
        case DlgKind::kCText:
        case DlgKind::kRText:
            return TextKind::kStatic;
        case DlgKind::kPush:
        case DlgKind::kDefPush:
            return TextKind::kPush;
        case DlgKind::kCheck:
        case DlgKind::kCheck3:
            return TextKind::kCheck;
        case DlgKind::kRadio:
            return TextKind::kRadio;
        case DlgKind::kGroup:
            return TextKind::kGroup;
        default:
            return TextKind::kNone;
    }
}

// The fixed inner room of each kind: what GTK adds around a label, measured on one of the kind
// made in the dialog being measured (so in its font) with a one-letter label, less the letter's
// extent (an empty label would drop the room between a check box's mark and its text).
struct InnerRoom {
    wxSize of[5];
    explicit InnerRoom(wxWindow* parent) {
        wxWindow* probes[5] = {
            new wxStaticText(parent, wxID_ANY, "x"), new wxButton(parent, wxID_ANY, "x"),
            new wxCheckBox(parent, wxID_ANY, "x"), new wxRadioButton(parent, wxID_ANY, "x"),
            new wxStaticBox(parent, wxID_ANY, "x")};
        for (int i = 0; i < 5; ++i) {
            // The toolkit's own least size, without the size the control was made with.
            gtk_widget_set_size_request(probes[i]->GetHandle(), -1, -1);
            of[i] = gtkMinimum(probes[i]);
            of[i].x -= probes[i]->GetTextExtent("x").x;
            probes[i]->Destroy();
        }
    }
    wxSize operator[](TextKind k) const { return of[int(k)]; }
};

// The least size a text needs in a control of a kind: its widest line and its lines' height,
// plus the kind's inner room (whose height already holds one line).
wxSize needed(wxWindow* control, TextKind kind, const InnerRoom& room, const wxString& text) {
    const std::vector<wxString> lines = linesOf(text);
    int width = 0;
    int lineHeight = control->GetTextExtent("Ag").y;
    for (const wxString& line : lines) width = std::max(width, control->GetTextExtent(line).x);
    const wxSize r = room[kind];
    return {width + r.x, r.y + lineHeight * int(lines.size() - 1)};
}

// A dialog built from a template and shown, until it has laid out and painted.
struct ShownTemplate {
    explicit ShownTemplate(const DialogTemplate& t) {
        dialog = new wxDialog(wxTheApp->GetTopWindow(), wxID_ANY, "", wxDefaultPosition,
                              wxDefaultSize, wxCAPTION | wxRESIZE_BORDER);
        DialogBuild(dialog, t);
        dialog->Show();
        ShellRunUntil([&] { return gtk_widget_get_mapped(dialog->GetHandle()) != 0; }, 5000);
        dialog->Update();
        ShellRunUntil([] { return false; }, 60);
    }
    ~ShownTemplate() { dialog->Destroy(); }
    wxDialog* dialog = nullptr;
};

// ---- the texts and items the code sets at run time

// A text source: string id, or items first..last of a string group.
struct TextSource {
    int group;  // -1: string ids
    int first, last;
};

std::vector<wxString> textsOf(const TextSource& s) {
    std::vector<wxString> out;
    for (int n = s.first; n <= s.last; ++n) {
        char16_t text[1024] = {};
        if (s.group < 0)
            ResLoadString(uint32_t(n), text, 1024);
        else
            StrGroupLoadW(s.group, n, text, 1024);
        out.push_back(WxFromWide(text));
    }
    return out;
}

// Texts a control shows besides its template's: {template, control, source}.
struct RunTimeText {
    int dialog, control;
    TextSource source;
};
const RunTimeText kRunTimeTexts[] = {
    {172, 1363, {-1, 36904, 36905}},  // the calculator's hints
    {167, 1015, {-1, 1392, 1395}},    // the object page's menu buttons
    {167, 1016, {-1, 1392, 1395}},
    {169, 1100, {kStrGroupButtonTexts, 95, 96}},  // the use-label check box
    {170, 1266, {kStrGroupButtonTexts, 38, 39}},  // the original name or calculation
    {170, 1289, {kStrGroupUnitSuffixes, 4, 8}},   // the parameter's unit
    {185, 2, {kStrGroupButtonTexts, 47, 48}},     // "Prekini", "Gotovo"
    {185, 10, {-1, 1412, 1413}},                  // "Crtajte", "Uređivanje"
    {306, 1, {-1, 1412, 1413}},
    {311, 1, {-1, 1412, 1413}},
    {201, 1274, {-1, 36892, 36893}},  // the document options' view texts
    {201, 1177, {-1, 36894, 36895}},
    {201, 1178, {-1, 36896, 36897}},
    {201, 1159, {-1, 36902, 36903}},
};

// Items a list or combo box is filled with: {template, control, source}.
const RunTimeText kFilledLists[] = {
    {170, 1078, {-1, 1398, 1403}},  // precisions
    {175, 1108, {-1, 1398, 1403}},
    {175, 1112, {-1, 1398, 1403}},
    {175, 1115, {-1, 1398, 1403}},
    {175, 1110, {kStrGroupUnitSuffixes, 4, 6}},     // distance units
    {175, 1111, {kStrGroupUnitSuffixes, 7, 9}},     // angle units
    {184, 1130, {kStrGroupButtonTexts, 9, 12}},     // speeds
    {168, 1437, {kStrGroupButtonTexts, 103, 106}},  // distortions
    {287, 1442, {kStrGroupButtonTexts, 118, 120}},  // magnetism
    {287, 1556, {kStrGroupButtonTexts, 121, 123}},  // ink
    {239, 1280, {-1, 1407, 1410}},                  // clipboard scales
    {225, 1700, {-1, 1701, 1703}},                  // graphics back ends
    {312, 1293, {kStrGroupButtonTexts, 137, 142}},  // the six text styles
};

// Pairs of controls that share a place and never show together: {template, control, control};
// 0 for the second control: every other control of the template.
struct SharedPlace {
    int dialog, a, b;
};
const SharedPlace kSharedPlaces[] = {
    {171, 1, 6},
    {171, 2, 7},        // OK or Yes, Cancel or No
    {172, 1352, 1363},  // the formula or the hint
    {259, 1354, 1355},
    {259, 1354, 1346},
    {259, 1354, 1356},  // the status or the apply row
    {259, 1361, 0},     // the help without a tool
    // The translation's vector forms: polar, rectangular and marked fields share the groups.
    {140, 1019, 1028},
    {140, 1019, 1029},
    {140, 1023, 1028},
    {140, 1023, 1029},
    {140, 1032, 1030},
    {140, 1033, 1031},
    {140, 1041, 1029},
    {140, 1042, 1029},
    {140, 1045, 1028},
    {140, 1047, 1046},
    {140, 1048, 1043},
    {140, 1049, 1044},
    {140, 1019, 1054},
    {140, 1023, 1054},
    {142, 1042, 1039},  // the typed ratio or the marked one
    // The animation page shows the settings of the selected object's kind only.
    {183, 1309, 1320},
    {183, 1310, 1320},
    {183, 1311, 1320},
    {183, 1310, 1309},
    {183, 1311, 1309},
    {183, 1312, 1326},
    {183, 1314, 1327},
    {183, 1321, 1312},
    {183, 1321, 1313},
    {183, 1321, 1326},
    {183, 1322, 1313},
    {183, 1322, 1314},
    {183, 1322, 1326},
    {183, 1322, 1327},
    {183, 1323, 1314},
    {183, 1323, 1315},
    {183, 1323, 1327},
    {183, 1326, 1313},
    {183, 1326, 1314},
    {183, 1326, 1327},
    {183, 1328, 1329},
    {183, 1328, 1330},
    {183, 1328, 1331},
    {183, 1328, 1332},
    {183, 1331, 1329},
    {183, 1331, 1330},
    {183, 1331, 1332},
    {183, 1332, 1329},
    {183, 1332, 1330},
    {183, 1310, 1322},
    {183, 1311, 1322},
    {185, 1141, 1449},
    {185, 1142, 1450},
    {306, 1141, 1449},  // typed or picked coordinates
    {187, 1213, 1212},  // the page menu or the one-page note
    {199, 1223, 1224},
    {200, 1223, 1224},  // one value or three
    {201, 1278, 0},     // the note of a document without tools
    // The presentation page: together (one action) or in sequence (the pause between).
    {252, 1266, 1253},
    {252, 1266, 1333},
    {252, 1267, 1253},
    {252, 1305, 1337},
    {252, 1306, 1337},
};

// Owner controls the code replaces by a combo box of the toolkit's own height: {template,
// control}.
const std::pair<int, int> kOwnerCombos[] = {{180, 1121}, {312, 1121}};

bool sharesPlace(int dialog, int a, int b) {
    for (const SharedPlace& s : kSharedPlaces) {
        if (s.dialog != dialog) continue;
        if ((s.a == a && (s.b == b || s.b == 0)) || (s.a == b && (s.b == a || s.b == 0)))
            return true;
    }
    return false;
}

// The shown templates' controls: the k-th child is the template's k-th control.
wxWindow* controlAt(wxDialog* d, int k) {
    return d->GetChildren()[size_t(k)];
}

wxWindow* controlOf(wxDialog* d, const DialogTemplate& t, int id) {
    for (int k = 0; k < t.controlCount; ++k)
        if (t.controls[k].id == id) return controlAt(d, k);
    return nullptr;
}

int pxToDu(int px, int duPer100) {
    return int(std::ceil(px * 100.0 / duPer100));
}

class DialogTemplateFitUi : public ShellFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InstallLayoutFont());
        GlibWarningsInstall();
        ShellFixture::SetUp();
    }
    void TearDown() override {
        GlibWarnings().Stop();
        ShellFixture::TearDown();
    }
    // Shows each template (or only id) and runs check on it with the GTK complaints it caused.
    void eachTemplate(const std::function<void(const DialogTemplate&, wxDialog*)>& check) {
        for (size_t i = 0; i < kResDialogCount; ++i) {
            const DialogTemplate& t = kResDialogs[i];
            SCOPED_TRACE("template " + std::to_string(t.id));
            GlibWarnings().Start();
            {
                ShownTemplate shown(t);
                check(t, shown.dialog);
            }
            ShellRunUntil([] { return false; }, 20);
            for (const std::string& m : GlibWarnings().Stop())
                ADD_FAILURE() << "template " << t.id << " made GTK complain: " << m;
        }
    }
    // Whether a text fits a control; else a failure naming both in pixels and dialog units.
    void expectFits(const DialogTemplate& t, wxDialog* d, const InnerRoom& room, int id,
                    TextKind kind, wxWindow* w, const wxString& text) {
        const wxSize du = d->ConvertDialogToPixels(wxSize(100, 100));
        const wxRect r = w->GetRect();
        wxSize need = needed(w, kind, room, text);
        // A static the toolkit wraps needs its wrapped lines' height at its own width.
        if (kind == TextKind::kStatic && GTK_IS_LABEL(w->GetHandle()) &&
            gtk_label_get_line_wrap(GTK_LABEL(w->GetHandle()))) {
            PangoLayout* layout = gtk_widget_create_pango_layout(w->GetHandle(), nullptr);
            const std::vector<wxString> lines = linesOf(text);
            wxString plain = lines.front();
            for (size_t i = 1; i < lines.size(); ++i) plain += "\n" + lines[i];
            pango_layout_set_text(layout, plain.utf8_str(), -1);
            pango_layout_set_width(layout, r.width * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            int pw = 0, ph = 0;
            pango_layout_get_pixel_size(layout, &pw, &ph);
            g_object_unref(layout);
            need = {pw, ph};
        }
        EXPECT_TRUE(need.x <= r.width && need.y <= r.height)
            << "template " << t.id << " control " << id << " \"" << text.utf8_string() << "\" is "
            << r.width << "x" << r.height << " px, needs " << need.x << "x" << need.y
            << " px = " << pxToDu(need.x, du.x) << "x" << pxToDu(need.y, du.y) << " du";
    }
};

}  // namespace

TEST_F(DialogTemplateFitUi, TheLayoutFontIsDejaVuSansTenPointAt96Dpi) {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Sans 10");
    g_free(name);
    const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
    EXPECT_TRUE(dpi == 96 || dpi < 0) << dpi;  // below 0: GDK's default, 96
    wxDialog d(wxTheApp->GetTopWindow(), wxID_ANY, "");
    PangoContext* context = gtk_widget_get_pango_context(d.GetHandle());
    const PangoFontDescription* wanted = pango_context_get_font_description(context);
    PangoFont* font = pango_context_load_font(context, wanted);
    ASSERT_NE(font, nullptr);
    PangoFontDescription* got = pango_font_describe(font);
    EXPECT_STREQ(pango_font_description_get_family(got), "DejaVu Sans");
    EXPECT_EQ(std::lround(double(pango_font_description_get_size(got)) / PANGO_SCALE), 10);
    pango_font_description_free(got);
    g_object_unref(font);
    // The face the dialogs measure with: the same font, 10 pt at 96 dpi.
    EXPECT_EQ(d.GetFont().GetPointSize(), 10);
    EXPECT_EQ(d.GetTextExtent("M").y, 17);
}

TEST_F(DialogTemplateFitUi, EveryTextFitsItsControl) {
    eachTemplate([&](const DialogTemplate& t, wxDialog* d) {
        const InnerRoom room(d);
        for (int k = 0; k < t.controlCount; ++k) {
            const DialogControl& c = t.controls[k];
            const TextKind kind = textKindOf(c.kind);
            if (kind == TextKind::kNone) continue;
            expectFits(t, d, room, c.id, kind, controlAt(d, k), WxFromWide(c.text));
        }
        for (const RunTimeText& r : kRunTimeTexts) {
            if (r.dialog != t.id) continue;
            wxWindow* w = controlOf(d, t, r.control);
            ASSERT_NE(w, nullptr) << r.control;
            const DialogControl* c = nullptr;
            for (int k = 0; k < t.controlCount; ++k)
                if (t.controls[k].id == r.control) c = &t.controls[k];
            // An owner control the code makes a menu button measures as a push button.
            const TextKind kind =
                c->kind == DlgKind::kOwner ? TextKind::kPush : textKindOf(c->kind);
            for (const wxString& text : textsOf(r.source))
                expectFits(t, d, room, r.control, kind, w, text);
        }
    });
}

TEST_F(DialogTemplateFitUi, FilledListsHoldTheirLongestItem) {
    int checked = 0;
    eachTemplate([&](const DialogTemplate& t, wxDialog* d) {
        const wxSize du = d->ConvertDialogToPixels(wxSize(100, 100));
        for (const RunTimeText& r : kFilledLists) {
            if (r.dialog != t.id) continue;
            wxWindow* w = controlOf(d, t, r.control);
            ASSERT_NE(w, nullptr) << r.control;
            ++checked;
            // The room besides the text: that of an empty list or box of the same kind.
            wxWindow* probe = dynamic_cast<wxListBox*>(w)
                                  ? static_cast<wxWindow*>(new wxListBox(d, wxID_ANY))
                                  : new wxComboBox(d, wxID_ANY, "", wxDefaultPosition,
                                                   wxDefaultSize, 0, nullptr, wxCB_READONLY);
            gtk_widget_set_size_request(probe->GetHandle(), -1, -1);
            const int room = dynamic_cast<wxListBox*>(w) ? 8 : gtkMinimum(probe).x;
            probe->Destroy();
            int widest = 0;
            wxString longest;
            for (const wxString& item : textsOf(r.source)) {
                const int x = w->GetTextExtent(item).x;
                if (x > widest) widest = x, longest = item;
            }
            EXPECT_LE(widest + room, w->GetRect().width)
                << "template " << t.id << " list " << r.control << " \"" << longest.utf8_string()
                << "\" needs " << widest + room << " px = " << pxToDu(widest + room, du.x) << " du";
        }
    });
    EXPECT_EQ(checked, int(std::size(kFilledLists)));
}

TEST_F(DialogTemplateFitUi, ControlsStayInsideTheirFramesAndApart) {
    eachTemplate([&](const DialogTemplate& t, wxDialog* d) {
        const wxRect client(d->GetClientSize());
        auto* probe = new wxComboBox(d, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                     wxCB_READONLY);
        const int comboHeight = probe->GetSize().y;
        probe->Destroy();
        auto rectOf = [&](int k) {
            wxRect r = controlAt(d, k)->GetRect();
            for (const auto& [dialog, id] : kOwnerCombos)
                if (dialog == t.id && id == t.controls[k].id) r.height = comboHeight;
            return r;
        };
        std::vector<int> groups;
        for (int k = 0; k < t.controlCount; ++k) {
            const DialogControl& c = t.controls[k];
            const wxRect r = controlAt(d, k)->GetRect();
            EXPECT_TRUE(client.Contains(r))
                << "template " << t.id << " control " << c.id << " leaves the client area";
            if (c.kind == DlgKind::kGroup) groups.push_back(k);
        }
        for (int k = 0; k < t.controlCount; ++k) {
            const DialogControl& c = t.controls[k];
            if (c.kind == DlgKind::kGroup) continue;
            const wxRect r = rectOf(k);
            const wxPoint centre(r.x + r.width / 2, r.y + r.height / 2);
            // A control in a group lies below the frame's label and inside its edges.
            for (int g : groups) {
                const DialogControl& gc = t.controls[g];
                wxRect frame = controlAt(d, g)->GetRect();
                if (!frame.Contains(centre) || sharesPlace(t.id, c.id, gc.id)) continue;
                const int label = gc.text[0] ? controlAt(d, g)->GetTextExtent("Ag").y : 0;
                frame.y += label, frame.height -= label;
                EXPECT_TRUE(frame.Contains(r)) << "template " << t.id << " control " << c.id
                                               << " crosses the frame of group " << gc.id;
            }
            for (int j = k + 1; j < t.controlCount; ++j) {
                const DialogControl& o = t.controls[j];
                if (o.kind == DlgKind::kGroup || sharesPlace(t.id, c.id, o.id)) continue;
                EXPECT_FALSE(r.Intersects(rectOf(j)))
                    << "template " << t.id << " controls " << c.id << " and " << o.id << " overlap";
            }
        }
    });
}

namespace {

// The main frame from its start, then its bars shown, with GTK's complaints collected all along.
class BarsFitUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InstallLayoutFont());
        GlibWarningsInstall();
        GlibWarnings().Start();
        ShellSketchFixture::SetUp();
    }
    void TearDown() override {
        GlibWarnings().Stop();
        ShellSketchFixture::TearDown();
    }
    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(app_->MainFrame()); }
};

// Dark pixels of a window as the screen shows it.
int inkOf(wxWindow* w) {
    const wxImage image = ShellWindowCapture(w);
    int ink = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            ink += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 160;
    return ink;
}

}  // namespace

TEST_F(BarsFitUi, TheBarsShowWithoutAComplaintAndTheSpeedIsDrawn) {
    CMainFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    // The frame's start (its first document's tab) counts as the bars do.
    Settle(300);
    // A point running on a circle, selected: the bar shows its speed.
    InFront([] {
        GObj* circle = SceneMake(kRowCircle, {ScenePoint(200, 180), ScenePoint(290, 180)});
        ASSERT_NE(circle, nullptr);
        GObj* runner = SceneMake(kRowPointOnPath, {circle});
        ASSERT_NE(runner, nullptr);
        SelClearSelection();
        SelAddObject(runner);
        CmdAnimate(0);
    });
    InFront([] { UiShowMotionBar(1); });
    CMotionBar* motion = frame->MotionFrame()->Bar();
    ASSERT_TRUE(ShellRunUntil([&] { return motion->IsShownOnScreen(); }, 3000));
    Settle(500);
    // The speed field shows the kernel's speed: its text, and ink where the text is.
    wxTextCtrl* speed = motion->SpeedField();
    ASSERT_NE(speed, nullptr);
    EXPECT_FALSE(speed->GetValue().empty());
    const wxSize field = speed->GetSize();
    int least = 0;
    gtk_widget_get_preferred_height(speed->GetHandle(), &least, nullptr);
    EXPECT_GE(field.y, least) << "the field is given the height it needs";
    const wxRect shownAt = speed->GetScreenRect();
    const wxRect frameAt = frame->MotionFrame()->GetScreenRect();
    EXPECT_TRUE(frameAt.Contains(shownAt))
        << "field " << shownAt.x << "," << shownAt.y << " " << shownAt.width << "x"
        << shownAt.height << " in " << frameAt.x << "," << frameAt.y << " " << frameAt.width << "x"
        << frameAt.height;
    EXPECT_GT(inkOf(speed), 10) << "the speed's digits are drawn: " << speed->GetValue();
    // The other bars, shown beside it.
    InFront([] { CmdTextPaletteToggle(1); });
    ASSERT_TRUE(ShellRunUntil([&] { return frame->FormatBar()->IsShownOnScreen(); }, 3000));
    ScriptViewShow(1);
    Settle(500);
    ScriptViewShow(0);
    InFront([] { CmdTextPaletteToggle(0); });
    InFront([] { UiShowMotionBar(0); });
    Settle(200);
    for (const std::string& m : GlibWarnings().Stop()) ADD_FAILURE() << "GTK complained: " << m;
}

TEST_F(BarsFitUi, AStartWithADocumentAndEachNewTabShowWithoutAComplaint) {
    // A document on the command line: the start opens its tab and paints it.
    const std::string dir = dvtest::OutputDir() + "/barsfit";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/crtez.dvn";
    ASSERT_TRUE(Doc()->DoSave(wxString::FromUTF8(path), true));
    Restart({path});
    ASSERT_TRUE(FocusFirstView());
    ASSERT_EQ(OpenDocuments().size(), 1u);
    EXPECT_EQ(Doc()->GetFilename().utf8_string(), path);
    for (const std::string& m : GlibWarnings().Stop())
        ADD_FAILURE() << "GTK complained at the start: " << m;
    // New tabs with the motion bar shown: Datoteka > Novi sketch, then Ctrl+N in the sketch.
    GlibWarnings().Start();
    InFront([] { UiShowMotionBar(1); });
    CMainFrame* frame = Frame();
    ASSERT_TRUE(ShellRunUntil([&] { return frame->MotionFrame()->IsShownOnScreen(); }, 3000));
    Settle(200);
    ASSERT_TRUE(ClickMenuPath(frame, {"Datoteka", "Novi sketch"}));
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == 2; }, 5000))
        << "Novi sketch opened a document";
    Settle(300);
    std::vector<CDVNAppDoc*> docs = OpenDocuments();
    ASSERT_FALSE(docs.back()->Views().empty());
    docs.back()->Views().front()->canvas->SetFocus();
    ASSERT_TRUE(ShellRunUntil(
        [&] { return wxWindow::FindFocus() == docs.back()->Views().front()->canvas; }, 3000));
    KeyTyping::Press('n', {KeyTyping::kControl});
    ASSERT_TRUE(ShellRunUntil([&] { return OpenDocuments().size() == 3; }, 5000))
        << "Ctrl+N opened a document";
    Settle(500);
    InFront([] { UiShowMotionBar(0); });
    Settle(100);
    for (CDVNAppDoc* doc : OpenDocuments()) MarkDocumentSaved(doc);
    for (const std::string& m : GlibWarnings().Stop())
        ADD_FAILURE() << "GTK complained at a new tab: " << m;
}
