// The web page export: the statement of each object family, the page around the statements
// (compared byte for byte with a page typed by hand), what is left out and selected, and writes
// that fail at every point of the page and of the file.
#include "docfile/webexport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "docfile/fileops.h"
#include "docfile/prefs.h"
#include "docfile/webstmt.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/caption_steps.h"
#include "tests/support/fake_services.h"
#include "tests/support/file_fault.h"
#include "tests/support/loopback_http.h"
#include "tests/support/pdf_probe.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/test_paths.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfsnode.h"
#include "tools/button.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;

// 96 pixels per inch divided by 2.54 centimetres per inch. The page writes it with six significant
// digits, as 37.7953.
constexpr double kPixelsPerCm = 37.79527559055118;
// The line end belongs to the marker, so the position after it is the first character of the first
// statement.
constexpr std::string_view kConstructionOpen = "<PARAM NAME=Construction VALUE=\"\r\n";

// A document with one page, current for the scope, in the golden page's settings: a 400 x 300
// window at the origin, degrees, centimetres of 96 dpi and a background of (255, 250, 240).
class WebDoc {
  public:
    WebDoc() {
        // The stream table is global. It is set up here when none exists, and the flag makes the
        // destructor free just a table that this object created, so a table set up by a fixture
        // survives.
        if (!StreamTable) {
            EXPECT_EQ(StreamTableInit(), 0);
            ownsStreams_ = true;
        }
        EXPECT_EQ(DocCreate(&doc, nullptr), 0);
        EXPECT_EQ(DocAddNewSketch(1, doc, &page, nullptr, 0), 0);
        // The export writes the front page of the document, so the new page has to be entered as
        // such; making it current, as the next line does, serves the objects that the tests build.
        doc->frontPage = page;
        SketchSetCurrent(page, &previous_);
        page->window = {0, 0, 400, 300};
        page->settings.angleUnit = 1;
        page->settings.distanceUnit = 1;
        // The lowest byte of a colour is red, then green, then blue: 0xFF, 0xFA and 0xF0 are 255,
        // 250 and 240.
        page->settings.colours[kColourBackground] = 0x00F0FAFF;
        // The unit factors are global preferences. The old value is kept for the destructor, or
        // later tests would measure with the factor set here.
        factor_ = KernelPrefs.unitFactors[1];
        KernelPrefs.unitFactors[1] = kPixelsPerCm;
    }
    ~WebDoc() {
        KernelPrefs.unitFactors[1] = factor_;
        // No sketch may be current while the document is freed, because the page that is current
        // here goes away with it.
        SketchSetCurrent(nullptr, nullptr);
        DocFree(doc);
        // The saved sketch can be the page itself if it was already current when the constructor
        // saved it. That page is freed by now, so the current sketch becomes null instead of a
        // dangling pointer.
        SketchSetCurrent(previous_ == page ? nullptr : previous_, nullptr);
        if (ownsStreams_) StreamTableFree();
    }
    // Copying is ruled out because two destructors would free the same document and restore the
    // same preference twice.
    WebDoc(const WebDoc&) = delete;
    WebDoc& operator=(const WebDoc&) = delete;

    DocRecord* doc = nullptr;
    SketchRecord* page = nullptr;

  private:
    SketchRecord* previous_ = nullptr;
    double factor_ = 0;
    bool ownsStreams_ = false;
};

// The page written into a memory stream; its result in *result.
std::string PageOf(DocRecord* doc, int* result, const char16_t* name = u"two_points.htm") {
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 0, &h), 0);
    *result = WebExportPage(h, doc, name);
    uint32_t length = 0;
    // Closing the stream hands its block to the caller, who frees it with KernelFree. The text is
    // copied first, and by its length, so it needs no terminating zero.
    void* block = StreamCloseMemory(h, &length);
    std::string out(static_cast<char*>(block), length);
    KernelFree(block);
    return out;
}

// The statements of a page (its "Construction" value split at its line ends).
std::vector<std::string> StatementsOf(const std::string& page) {
    std::vector<std::string> out;
    const size_t open = page.find(kConstructionOpen);
    if (open == std::string::npos) return out;
    size_t at = open + kConstructionOpen.size();
    // The first quote and bracket followed by a line end close the value. A double quote inside a
    // label cannot be taken for it, since the writer turns it into apostrophes.
    const size_t end = page.find("\">\r\n", at);
    // Each round takes the text up to the next line end and skips its two characters. The last
    // statement has a line end too, so the position then lands exactly on the closing quote and
    // the loop stops. The returned statements keep their semicolon but not the line end.
    while (at < end) {
        const size_t eol = page.find("\r\n", at);
        out.push_back(page.substr(at, eol - at));
        at = eol + 2;
    }
    return out;
}

std::vector<std::string> Statements(DocRecord* doc, int* result) {
    return StatementsOf(PageOf(doc, result));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A point in plain style: no label, size 1 (no style item).
GObj* Plain(double x, double y) {
    GObj* p = FreePoint(x, y);
    p->pointSize = 1;
    return p;
}

GObj* Labelled(GObj* obj, const char16_t* text) {
    EXPECT_EQ(LabelSetText(obj, text, 0), 0);
    // The shown flag is set by hand next to the text, since the tests expect the label among the
    // style items.
    obj->label.shown = 1;
    return obj;
}

// A segment drawn from a second plain point to a first one, in a given colour, weight and dash.
// The segment rows write the parents in reverse order: Segment(1,2).
GObj* Segment(uint32_t colour, int weight, int dash) {
    // The order of creation fixes the numbers: a is statement 1, b is 2 and the segment 3. With
    // the parents given as b, a the reversed output reads Segment(1,2).
    GObj* a = Plain(0, 0);
    GObj* b = Plain(40, 10);
    GObj* s = Build(kRowSegment, {b, a});
    s->colour = colour;
    s->lineWidth = weight;
    s->lineDash = dash;
    return s;
}

// One sketch and the statement expected from it. A statement number of 0 means that the statements
// are joined and compared as one string. Otherwise an expected text starting with a brace has to
// match in full, and one without it has to match the end.
struct StatementCase {
    const char* name;
    std::function<void()> build;
    int statement;         // 1-based statement to look at
    std::string expected;  // its text, or the start of it with prefix
    bool prefix = false;
    int result = kWebExportDone;
};

// The rule table: every row names a construction row, a statement and argument kinds the writer
// knows; spot rows as printed; the first matching row wins, so no row after a row that always
// applies to the same construction and class can be reached.
TEST(WebExportStatements, RuleTable) {
    for (int i = 0; i < kWebExportRuleCount; ++i) {
        const WebExportRule& r = WebExportRules[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(GObjValidRow(r.construction));
        EXPECT_TRUE(r.objClass == kWebExportAnyClass || (r.objClass >= 0 && r.objClass < 20));
        EXPECT_GE(r.rule, kWebRuleAlways);
        EXPECT_LE(r.rule, kWebRuleFixed);
        ASSERT_NE(r.name, nullptr);
        EXPECT_GT(std::strlen(r.name), 0u);
        for (uint8_t kind : r.args) EXPECT_LE(kind, 25);
        EXPECT_TRUE(r.styleMask == 0x31 || r.styleMask == 0x3b || r.styleMask == 0x39);
        for (int j = 0; j < i; ++j) {
            const WebExportRule& e = WebExportRules[j];
            // Only an unconditional earlier row hides a later one. Rows with a condition may share
            // a construction, as the button rows 63, 66 and 67 do with construction 70: their rule
            // and operand tell them apart.
            EXPECT_FALSE(e.rule == kWebRuleAlways && e.construction == r.construction &&
                         (e.objClass == kWebExportAnyClass || e.objClass == r.objClass))
                << "row " << i << " is shadowed by row " << j;
        }
    }
    struct Spot {
        int row, construction, objClass, rule, operand;
        const char* name;
        std::array<uint8_t, 5> args;
        uint8_t style;
    };
    // The row numbers are part of the check: a row inserted or removed in front shifts the later
    // ones and shows up here, even if the table still passes the general rules above.
    const Spot spots[] = {
        {0, 0, 1, 8, 0, "FixedPoint", {1, 0, 0, 0, 0}, 0x31},
        {1, 0, 1, 0, 0, "Point", {1, 0, 0, 0, 0}, 0x31},
        {22, 21, kWebExportAnyClass, 0, 0, "Translation", {2, 9, 9, 0, 0}, 0x3b},
        {33, 80, kWebExportAnyClass, 0, 0, "PlotXY", {4, 0, 0, 0, 0}, 0x3b},
        {54, 0, 11, 5, 54, "Parameter", {14, 1, 12, 0, 0}, 0x3b},
        {56, 56, kWebExportAnyClass, 0, 0, "Calculate", {1, 12, 15, 6, 2}, 0x3b},
        {57, 0, 11, 4, 54, "Function", {1, 22, 15, 6, 2}, 0x3b},
        {63, 70, kWebExportAnyClass, 7, 0, "ToggleVisibilityButton", {16, 21, 6, 2, 0}, 0x3b},
        {66, 70, kWebExportAnyClass, 2, 3, "MoveButton", {16, 8, 11, 6, 3}, 0x3b},
        {67, 70, kWebExportAnyClass, 2, 2, "AnimateButton", {16, 11, 6, 25, 0}, 0x3b},
        {68, 42, kWebExportAnyClass, 0, 0, "Locus", {5, 19, 0, 0, 0}, 0x3b},
        {73, 89, kWebExportAnyClass, 6, 64, "Colorized_HSV", {2, 20, 0, 0, 0}, 0x39},
        {74, 104, kWebExportAnyClass, 0, 0, "PeggedText", {2, 0, 0, 0, 0}, 0x3b},
    };
    for (const Spot& s : spots) {
        const WebExportRule& r = WebExportRules[s.row];
        SCOPED_TRACE(s.row);
        EXPECT_EQ(r.construction, s.construction);
        EXPECT_EQ(r.objClass, s.objClass);
        EXPECT_EQ(r.rule, s.rule);
        EXPECT_EQ(r.operand, s.operand);
        EXPECT_STREQ(r.name, s.name);
        EXPECT_TRUE(std::equal(s.args.begin(), s.args.end(), std::begin(r.args)));
        EXPECT_EQ(r.styleMask, s.style);
    }
}

TEST(WebExportStatements, FamiliesAndStyles) {
    const std::vector<StatementCase> cases = {
        {"free point labelled A",
         [] {
             // The red set here does not appear in the expected text: the free points in these
             // cases write no colour, whereas segments and the midpoint below do.
             GObj* p = Labelled(FreePoint(40, 25), u"A");
             p->pointSize = 2;
             p->colour = 0x0000FF;
         },
         1, "{1} Point(40,25)[label('A'),mediumPoint];"},
        {"hidden point that nothing shows",
         [] {
             // The label and the size are set to show that they vanish: with nothing to bring the
             // point back on screen, hidden is the one style item left.
             GObj* p = Labelled(FreePoint(40, 25), u"A");
             p->pointSize = 2;
             GObjSetHidden(p, 1, 0);
         },
         1, "{1} Point(40,25)[hidden];"},
        {"black dashed thick segment", [] { Segment(0, 3, 1); }, 3,
         "{3} Segment(1,2)[black,thick,dashed];"},
        {"colour without a name", [] { Segment(10 | 20 << 8 | 30 << 16, 1, 2); }, 3,
         "{3} Segment(1,2)[color(10,20,30)];"},
        {"label with a quote and a semicolon", [] { Labelled(Plain(1, 2), u"a'b;c"); }, 1,
         "{1} Point(1,2)[label('a''b:c')];"},
        {"label with a double quote", [] { Labelled(Plain(1, 2), u"q\""); }, 1,
         "{1} Point(1,2)[label('q''''')];"},
        {"calculation of a parent plus -2",
         [] {
             // The parameter is statement 1 and the calculation statement 2. The expression is
             // written operands first: A is the first parent, 2 ! is the negated 2, and the plus
             // comes last. Just the end is compared, because position and caption stand before it.
             GObj* a = calctest::MakeParameter(3);
             ASSERT_NE(calctest::MakeCalculation("$0+~2", {a}), nullptr);
         },
         2, "'A 2 ! + ')(1)[black];", false},
        {"midpoint", [] { Build(kRowMidpoint, {Segment(0, 1, 2)})->pointSize = 1; }, 4,
         "{4} Midpoint(3)[black];"},
        {"ray: parents in reverse",
         [] {
             GObj* r = Build(kRowRay, {Plain(0, 0), Plain(5, 5)});
             r->colour = 0x00FF00;
             r->lineWidth = 2;
             r->lineDash = 0;
         },
         3, "{3} Ray(2,1)[green,mediumLine,dotted];"},
        {"translucent point of non-finite position",
         [] {
             // A coordinate that is not a number makes the point impossible to write. The next
             // point takes number 1, so numbers count what was written rather than what exists,
             // and the result reports the omission.
             GObj* p = Plain(1, 1);
             reinterpret_cast<PointObject*>(p)->x = std::nan("");
             Plain(2, 3);
         },
         1, "{1} Point(2,3);", false, kWebExportLeftOut},
        {"point sizes",
         [] {
             // The sizes 0 to 3 give dot, nothing, mediumPoint and large. Size 1 is the default
             // and leaves no style list at all, which is why Plain sets it.
             for (int size = 0; size < 4; ++size) FreePoint(size, 0)->pointSize = size;
         },
         0,
         "{1} Point(0,0)[dot];{2} Point(1,0);{3} Point(2,0)[mediumPoint];{4} Point(3,0)[large];"},
    };
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case starts the numbering at 1 again and keeps objects of
        // earlier cases out of the page.
        WebDoc web;
        c.build();
        int result = -1;
        const auto statements = Statements(web.doc, &result);
        EXPECT_EQ(result, c.result);
        if (c.statement == 0) {
            std::string all;
            for (const auto& s : statements) all += s;
            EXPECT_EQ(all, c.expected);
            continue;
        }
        ASSERT_GE(int(statements.size()), c.statement);
        const std::string& s = statements[size_t(c.statement - 1)];
        if (c.prefix) {
            EXPECT_EQ(s.substr(0, c.expected.size()), c.expected) << s;
        } else if (c.expected.front() == '{') {
            EXPECT_EQ(s, c.expected);
        } else {
            // Compares the end of the statement. The smaller of the two lengths keeps the start
            // position from wrapping below zero when the statement is shorter than the expected
            // text; the comparison then fails in the normal way.
            EXPECT_EQ(s.substr(s.size() - std::min(s.size(), c.expected.size())), c.expected) << s;
        }
    }
}

TEST(WebExportStatements, LineWeightsAndDashes) {
    // Both arrays are indexed by the stored values. The empty entries, weight 1 and dash 2, are
    // the defaults that leave no item. White is always written first, so the other items can carry
    // their own comma: weight 3 and dash 1 give [white,thick,dashed].
    const char* const weights[] = {",hairline", "", ",mediumLine", ",thick"};
    const char* const dashes[] = {",dotted", ",dashed", ""};
    for (int weight = 0; weight < 4; ++weight)
        for (int dash = 0; dash < 3; ++dash) {
            WebDoc web;
            Segment(0xFFFFFF, weight, dash);
            int result = -1;
            const auto statements = Statements(web.doc, &result);
            ASSERT_EQ(statements.size(), 3u);
            EXPECT_EQ(statements[2], std::string("{3} Segment(1,2)[white") + weights[weight] +
                                         dashes[dash] + "];");
        }
}

// Named colours by their bytes; any other colour by its three bytes.
TEST(WebExportStatements, NamedColours) {
    // The named colours have to match in all three bytes: 0x00FE00 differs from green by one step
    // and is therefore written as numbers, red first.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x000000, "black"},   {0x0000FF, "red"},   {0x00FFFF, "yellow"},
        {0xFF0000, "blue"},    {0xFFFFFF, "white"}, {0xFF00FF, "magenta"},
        {0xFFFF00, "cyan"},    {0x00FF00, "green"}, {0x00FE00, "color(0,254,0)"},
        {0x01000000, "black"},  // the byte above blue is no part of the colour
    };
    for (const auto& [colour, written] : cases) {
        WebDoc web;
        Segment(colour, 1, 2);
        int result = -1;
        const auto statements = Statements(web.doc, &result);
        ASSERT_EQ(statements.size(), 3u);
        EXPECT_EQ(statements[2], std::string("{3} Segment(1,2)[") + written + "];");
    }
}

// The statement of obj alone, every object before it in the list numbered in order (whether
// the applet could show it or not), as the page numbers what it wrote.
std::string One(GObj* obj, int* rc = nullptr) {
    std::unordered_map<const GObj*, uint32_t> marks;
    WebExportWriter w = {};
    w.marks = &marks;
    // Numbers the objects in front of obj as if they had been written. A mark is the statement
    // number plus one, so the first object gets 2, and the counter left in the writer gives obj
    // the number that follows.
    for (GObj* o = CurrentSketch->firstObject; o && o != obj; o = o->listNext)
        marks[o] = uint32_t(++w.written + 1);
    std::string text;
    // The statement is collected in this string, with no stream involved, so a single object can
    // be tested without a page around it.
    w.pending = &text;
    const int r = WebExportWriteObject(obj, &w);
    if (rc) *rc = r;
    return text.size() >= 3 ? text.substr(0, text.size() - 3) : text;  // without ";\r\n"
}

// The argument list of a statement: from its first "(" to the ")" before any style list.
std::string Args(const std::string& statement) {
    // For "{3} Segment(1,2)[black]" this gives "(1,2)". Several lists in a row, such as
    // "(1,2,'x')(1)", stay together, because the cut is made at the last opening bracket and not
    // at the first closing parenthesis.
    const size_t open = statement.find('(');
    size_t end = statement.size();
    if (!statement.empty() && statement.back() == ']') end = statement.rfind('[');
    return open == std::string::npos ? "" : statement.substr(open, end - open);
}

TEST(WebExportStatements, ArgumentKinds) {
    struct Case {
        const char* name;
        std::function<GObj*()> build;
        std::string name_;  // statement name
        std::string args;   // argument lists; "*" in it matches any run without ',' or ')'
    };
    const std::vector<Case> cases = {
        {"rotation by a fixed angle: parents, then -atan2 of the stored sine and cosine",
         [] {
             GObj* p = Plain(10, 0);
             GObj* c = Plain(0, 0);
             // The sine and cosine of 30 degrees lead back to 0.523599 radians, written with the
             // sign turned. The last two stored numbers, 30 and 1, do not appear in the statement.
             const double r = 30 * M_PI / 180;
             return Build(kRowRotation, {p, c}, {std::sin(r), std::cos(r), 30, 1});
         },
         "Rotation", "(1,2,-0.523599)"},
        {"point on a segment: the stored parameter",
         [] { return Build(kRowPointOnPath, {Segment(0, 1, 2)}, {0.25}); }, "Point on object",
         "(3,0.25)"},
        {"point on a circle: -atan2 of its two stored numbers",
         [] {
             // The stored pair (1, 0) gives atan2(1, 0), a quarter turn of 1.5708, again with the
             // sign turned. The circle is statement 3 after its two points.
             GObj* circle = Build(kRowCircle, {Plain(0, 0), Plain(30, 0)});
             return Build(kRowPointOnPath, {circle}, {1.0, 0.0});
         },
         "Point on object", "(3,-1.5708)"},
        {"unit point: the stored length", [] { return Build(kRowUnitX, {Plain(0, 0)}, {50}); },
         "UnitPoint", "(1,50)"},
        {"locus: the first, third and second parent, then the sample count",
         [] {
             GObj* circle = Build(kRowCircle, {Plain(0, 0), Plain(30, 0)});  // 3
             GObj* driver = Build(kRowPointOnPath, {circle}, {0.0, 1.0});    // 4
             GObj* chord = Build(kRowSegment, {Plain(60, 0), driver});       // 5, 6
             GObj* traced = Build(kRowMidpoint, {chord});                    // 7
             uint16_t status = 0;
             GObj* locus = GObjCreate(kRowLocus, 0,
                                      gobjtest::Parents({traced, circle, driver, chord, traced}),
                                      nullptr, 0, 1, 0, &status);
             // The count is set to an unusual number, so that finding 321 in the statement proves
             // that it was read from the object.
             SampledAsCurve(locus)->domain.sampleCount = 321;
             return locus;
         },
         "Locus", "(7,4,3,321)"},
        {"function: position, caption, expression, then its parents",
         [] { return calctest::MakeFunction("x*x+2", {}); }, "Function",
         "(*,*,'*','x x * 2 + ')()"},
        {"function plot: parents, samples, domain, samples",
         [] {
             GObj* f = calctest::MakeFunction("x*x", {});
             // The function is statement 1 and the coordinate system 2. The sample count 41
             // appears twice in the expected list, on both sides of the domain from -2 to 2.5.
             GObj* plot =
                 plottest::MakePlot({f}, geomtest::CoordSys(300, 200, 50, 40), -2, 2.5, 41);
             SampledAsCurve(plot)->domain.sampleCount = 41;
             return plot;
         },
         "FunctionPlot", "(1,2,41,-2,2.5,41)"},
        {"hide button: position, label, then its targets",
         [] {
             GObj* p = Plain(5, 5);
             // The targets of a button are passed as a chain linked through chainNext. Ending it
             // at p makes p the one target, whatever the field held before.
             p->chainNext = nullptr;
             GObj* b = BtnCreate(kBtnHide, p, 0);
             // Without flags the button is written as a plain HideButton with a single caption.
             // The show button in the next case keeps the flags it was created with and comes out
             // as the toggling kind with two captions.
             BtnOf(b)->flags = 0;
             return b;
         },
         "HideButton", "(*,*,'*')(1)"},
        {"toggling show button: both captions",
         [] {
             GObj* p = Plain(5, 5);
             p->chainNext = nullptr;
             return BtnCreate(kBtnShow, p, 0);
         },
         "ToggleVisibilityButton", "(*,*,'*|*')(1)"},
        {"plotted point of two values: the parents from the second, the first last",
         [] {
             // The values are statements 1 and 2 and the coordinate system is 3, so starting from
             // the second parent and putting the first last gives (2,3,1).
             GObj* x = geomtest::ValueObject(-1);
             GObj* y = geomtest::ValueObject(0.5);
             return Build(80, {x, y, geomtest::CoordSys(200, 150, 40, 40)});
         },
         "PlotXY", "(2,3,1)"},
        {"translation by stored amounts: each in the sketch's unit",
         [] {
             // The first amount is 2 x 37.795 = 75.59 pixels, written as 2 because the document
             // measures in centimetres; the second is -1.5 in the same way.
             return Build(21, {Plain(0, 0)},
                          {2 * kPixelsPerCm, 2, 1, -1.5 * kPixelsPerCm, -1.5, 1});
         },
         "Translation", "(1,2,-1.5)"},
        {"translation by a stored vector: the factor times each component, y turned",
         [] {
             // The vector is 50 x 0.6 = 30 across and 50 x 0.8 = 40 down the screen; the second
             // component is written as -40 because the applet's y axis is turned.
             return Build(25, {Plain(0, 0)}, {50, 0.6, 0.8});
         },
         "Translation", "(1,30,-40)"},
        {"colouring by a parameter: the range and the model",
         [] {
             GObj* target = Plain(5, 5);
             return geomtest::ParamColoured(target, {calctest::MakeParameter(0.5)}, 0x10, 0.25,
                                            4.0);
         },
         "Colorized_Spectrum", "(1,2,0.25,4,*)"},
        {"animate button: four lists of its motions",
         [] {
             // The two end points are 1 and 2, the segment 3 and the point on it 4. The first list
             // after the caption names the moving point and its path, the second the path again,
             // and the last two hold just 0.
             GObj* on = Build(kRowPointOnPath, {Segment(0, 1, 2)}, {0.5});
             on->chainNext = nullptr;
             return BtnCreate(kBtnAnimate, on, 0);
         },
         "AnimateButton", "(*,*,'*')(4,3)(3)(0)(0)"},
    };
    // "*" stands for any text without ',' and ')' (positions and generated captions).
    auto matches = [](const std::string& text, const std::string& pattern) {
        // The matcher goes forward without backtracking. A star also stops at the character that
        // follows it in the pattern, which lets '*|*' split two captions at the bar. The star in
        // the function's expression is treated as a wildcard too and simply matches the literal
        // star in the text.
        size_t t = 0;
        for (size_t p = 0; p < pattern.size(); ++p) {
            if (pattern[p] == '*') {
                while (t < text.size() && text[t] != ',' && text[t] != ')' &&
                       (p + 1 >= pattern.size() || text[t] != pattern[p + 1]))
                    ++t;
            } else if (t >= text.size() || text[t++] != pattern[p]) {
                return false;
            }
        }
        // The text has to be used up as well, so an extra argument or list after the matched part
        // is a failure.
        return t == text.size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebDoc web;
        GObj* obj = c.build();
        ASSERT_NE(obj, nullptr);
        int rc = -1;
        const std::string statement = One(obj, &rc);
        ASSERT_EQ(rc, 0) << statement;
        // Skips the number in braces. The name is compared by its length alone; whatever follows
        // it is left to the argument pattern.
        const size_t space = statement.find(' ');
        EXPECT_EQ(statement.substr(space + 1, c.name_.size()), c.name_) << statement;
        EXPECT_TRUE(matches(Args(statement), c.args)) << statement;
    }
}

// A move button writes its speed option as the applet's speed code.
TEST(WebExportStatements, MoveButtonSpeedCodes) {
    // The codes do not follow the options by a formula: 0, 1 and 2 become 1, 3 and 5, while 7
    // becomes 0.
    const std::pair<int, const char*> cases[] = {{0, "1"}, {1, "3"}, {2, "5"}, {7, "0"}};
    for (const auto& [option, code] : cases) {
        SCOPED_TRACE(option);
        WebDoc web;
        GObj* p = Plain(5, 5);
        GObj* q = Plain(50, 40);
        // Two chained targets make the button statement 3, and its parent list has to read (2,1),
        // which shows the reversed order.
        p->chainNext = q;
        q->chainNext = nullptr;
        GObj* b = BtnCreate(kBtnMove, p, 0);
        ASSERT_NE(b, nullptr);
        BtnOf(b)->flags = uint16_t(option);
        int rc = -1;
        const std::string statement = One(b, &rc);
        ASSERT_EQ(rc, 0) << statement;
        ASSERT_EQ(statement.rfind("{3} MoveButton(", 0), 0u) << statement;
        // Position, speed code, caption; then the parents in reverse.
        const std::string args = Args(statement);
        // The caption starts at the first comma followed by an apostrophe, and the speed is what
        // stands between that comma and the one before it. In "(10,20,3,'Go')(2,1)" the field
        // found is 3.
        const size_t caption = args.find(",'");
        ASSERT_NE(caption, std::string::npos) << statement;
        const size_t speed = args.rfind(',', caption - 1);
        EXPECT_EQ(args.substr(speed + 1, caption - speed - 1), code) << statement;
        EXPECT_EQ(args.substr(args.size() - 6), ")(2,1)") << statement;
    }
}

// Texts and measurements are placed by their caption: a caption's y is its baseline; the value
// classes add the caption margins.
TEST(WebExportStatements, CaptionPositions) {
    WebDoc web;
    // A window that does not start at the origin shows whether positions are taken relative to it:
    // subtracting -20 and -10 adds 20 and 10 to the expected coordinates.
    web.page->window = {-20, -10, 380, 290};
    TextServicesGuard noEdit(NoEditTextServices());
    GObj* caption = CaptionNewAtPointBody(30, 30, 100, 0);
    ASSERT_NE(caption, nullptr);
    auto* t = reinterpret_cast<TextObject*>(caption);
    // The caption owns its tree, so the old one is freed before the new node takes its place.
    MfsTreeFree(t->tree);
    t->tree = MfsNewTextNodeW(nullptr, u"Kut; \"A\"", 8);
    t->style = caption->textStyle = web.page->settings.textStyles[1];
    // The new tree has to be laid out before the export: the ascent read below comes from that
    // layout and decides the written baseline.
    ObjClassTextDispatch(caption);
    const std::string text = One(caption);
    const int ascent = t->tree->ascent;
    // The semicolon becomes a colon. Each double quote becomes two apostrophes, and since
    // apostrophes are doubled inside a text, four of them appear on each side of the A.
    EXPECT_EQ(text, "{1} FixedText(" + std::to_string(t->x + 20) + "," +
                        std::to_string(t->y + ascent + 10) + ",'Kut: ''''A''''')[" + "black]");
    GObj* a = calctest::MakeParameter(3);
    auto* pt = reinterpret_cast<TextObject*>(a);
    pt->x = 100;
    pt->y = 50;
    const std::string param = One(a);
    // Without a tree there is no ascent to add. The expected y is then the top 50 plus the window
    // offset 10 and the margin.
    const int pa = pt->tree ? pt->tree->ascent : 0;
    EXPECT_EQ(param.rfind("{2} Parameter(3," + std::to_string(100 + 20 + DrawMetrics.textMarginX) +
                              "," + std::to_string(50 + pa + 10 + DrawMetrics.textMarginY) + ",",
                          0),
              0u)
        << param;
}

// A measurement's caption is cut after its first '=' with one blank kept; without '=' it is
// empty.
TEST(WebExportStatements, MeasurementCaptionsAreCutAfterTheirSign) {
    // The cut is made at the first sign, so "x = y = 2" keeps 'x = '. The blank after the sign is
    // kept where there is one and not added where there is none, as "AB=3.2" shows.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"AB = 3.2 cm", "'AB = '"},
        {u"AB=3.2", "'AB='"},
        {u"3.2 cm", "''"},
        {u"x = y = 2", "'x = '"},
    };
    for (const auto& [caption, written] : cases) {
        WebDoc web;
        GObj* m = Build(44, {Plain(1, 1), Plain(4, 5)});
        ASSERT_NE(m, nullptr);
        auto* t = reinterpret_cast<TextObject*>(m);
        MfsTreeFree(t->tree);
        // The tree is replaced directly and the sketch is not recomputed, since a recomputation
        // could generate the caption anew from the measured value.
        t->tree =
            MfsNewTextNodeW(nullptr, caption, int32_t(std::char_traits<char16_t>::length(caption)));
        const std::string statement = One(m);
        EXPECT_EQ(statement.rfind("{3} Distance(2,1,", 0), 0u) << statement;
        // The comma in front and the parenthesis behind pin the caption as a whole argument, so a
        // longer caption that merely contains the expected one does not pass.
        EXPECT_NE(statement.find(std::string(",") + written + ")"), std::string::npos) << statement;
    }
}

// Without full style texts are empty and only "hidden" is written; a hide/show button over the
// object gives it full style again.
TEST(WebExportStatements, FullStyleFollowsWhatShowsTheObject) {
    {
        WebDoc web;
        GObj* p = Labelled(FreePoint(40, 25), u"A");
        p->pointSize = 2;
        GObjSetHidden(p, 1, 0);
        // The button is made after the point is hidden. The same hidden point without a button
        // writes just [hidden]; here the label and the size come back, with hidden between them.
        p->chainNext = nullptr;
        ASSERT_NE(BtnCreate(kBtnShow, p, 0), nullptr);
        EXPECT_EQ(WebExportFullStyle(p), 1);
        int result = -1;
        const auto statements = Statements(web.doc, &result);
        ASSERT_EQ(statements.size(), 2u);
        EXPECT_EQ(statements[0], "{1} Point(40,25)[label('A'),hidden,mediumPoint];");
        EXPECT_EQ(statements[1].rfind("{2} ToggleVisibilityButton(", 0), 0u) << statements[1];
        EXPECT_NE(statements[1].find(")(1)"), std::string::npos) << statements[1];
    }
    // A text that shows the hidden point: a caption pegged to it (104), or a caption that refers
    // to it (87).
    for (const bool pegged : {true, false}) {
        SCOPED_TRACE(pegged ? "pegged text" : "dynamic text");
        WebDoc web;
        TextServicesGuard noEdit(NoEditTextServices());
        GObj* p = Labelled(Plain(40, 25), u"A");
        GObjSetHidden(p, 1, 0);
        // Checked before the caption exists, so that the change to 1 further down can be put down
        // to the caption alone.
        EXPECT_EQ(WebExportFullStyle(p), 0);
        GObj* caption = CaptionNewAtPointBody(60, 60, 100, 0);
        ASSERT_NE(caption, nullptr);
        if (pegged) {
            GObj* merged = CaptionNewFromPair(caption, p);
            ASSERT_NE(merged, nullptr);
            ASSERT_EQ(merged->constraint, kRowMergedText);
        } else {
            ASSERT_EQ(CaptionEditToReference(caption, u"Točka ", p, 0).result, 1);
            ASSERT_EQ(caption->constraint, kRowDynamicText);
        }
        EXPECT_EQ(WebExportFullStyle(p), 1);
        int result = -1;
        const auto statements = Statements(web.doc, &result);
        ASSERT_FALSE(statements.empty());
        // Both kinds of text have to lead to the same statement: the label returns next to hidden,
        // and the size is missing because 1 is the default.
        EXPECT_EQ(statements[0], "{1} Point(40,25)[label('A'),hidden];");
    }
    {
        WebDoc web;
        GObj* a = calctest::MakeParameter(3);
        // A hidden parameter with nothing to show it keeps its value in the statement, so that
        // others can refer to it, but its caption is written as an empty text.
        GObjSetHidden(a, 1, 0);
        EXPECT_EQ(WebExportFullStyle(a), 0);
        int result = -1;
        const auto statements = Statements(web.doc, &result);
        ASSERT_EQ(statements.size(), 1u);
        EXPECT_EQ(statements[0].rfind("{1} Parameter(3,", 0), 0u) << statements[0];
        EXPECT_NE(statements[0].find(",'')[hidden];"), std::string::npos) << statements[0];
    }
}

// Numbers keep '.' whatever the process locale says.
TEST(WebExportStatements, NumbersUnderACroatianLocale) {
    // The name is copied at once, because a later setlocale call may overwrite the string that the
    // returned pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "hr_HR.UTF-8") && !std::setlocale(LC_ALL, "hr_HR.utf8"))
        GTEST_SKIP() << "no Croatian locale installed";
    // Without this probe the test could pass under a locale that writes a point anyway and would
    // then prove nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    EXPECT_STREQ(probe, "0,5");  // the locale is in force
    {
        WebDoc web;
        Plain(40.5, 25.25);
        int result = -1;
        const auto statements = Statements(web.doc, &result);
        ASSERT_EQ(statements.size(), 1u);
        EXPECT_EQ(statements[0], "{1} Point(40.5,25.25);");
    }
    std::setlocale(LC_ALL, saved.c_str());
    // The expected forms are those of six significant digits: 1234567 rounds to 1.23457e+06, and
    // trailing zeros are dropped.
    EXPECT_EQ(WebExportFormatNumber(1234567.0), "1.23457e+06");
    EXPECT_EQ(WebExportFormatNumber(0.0001), "0.0001");
    EXPECT_EQ(WebExportFormatNumber(-2.5), "-2.5");
}

TEST(WebExportStatements, QuotingAndAttributeEscapes) {
    WebDoc web;
    // The label holds text that looks like an entity. The ampersand has to be escaped as well, or
    // a browser would decode the typed "&lt" into a bracket and show a different label.
    Labelled(Plain(1, 2), u"&lt<");
    int result = -1;
    const std::string page = PageOf(web.doc, &result);
    EXPECT_NE(page.find("{1} Point(1,2)[label('&amp;lt&lt;')];"), std::string::npos);
}

// --- The page ---

TEST(WebExportPage, TwoPointsAndASegmentEqualTheGoldenPage) {
    WebDoc web;
    Labelled(FreePoint(40, 25), u"A")->pointSize = 2;
    GObj* b = FreePoint(120, 80);
    b->pointSize = 2;
    // Drawn from B to A: the segment row writes its parents in reverse, Segment(1,2).
    GObj* s = Build(kRowSegment, {b, web.page->firstObject});
    // Colour, weight and dash are set explicitly, so the comparison with the stored page does not
    // depend on the default style of new objects.
    s->colour = 0;
    s->lineWidth = 1;
    s->lineDash = 2;
    int result = -1;
    const std::string page = PageOf(web.doc, &result);
    EXPECT_EQ(result, kWebExportDone);
    EXPECT_EQ(page, ReadFile(dvtest::SourcePath("tests/docfile/data/web/two_points.htm")));
}

TEST(WebExportPage, ALocusWithoutAPathIsLeftOutWithItsDependantsAndSelected) {
    WebDoc web;
    GObj* a = Plain(0, 0);
    GObj* b = Plain(60, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* mid = Build(kRowMidpoint, {seg});
    mid->pointSize = 1;
    // The driver (third parent) is a midpoint's segment, not a point: the applet cannot trace it.
    uint16_t status = 0;
    // The numbers in play are a = 1, b = 2, seg = 3 and mid = 4. The locus has seg in third place,
    // where a point moving on a path is needed, so it gets no statement.
    GObj* locus = GObjCreate(kRowLocus, 0, gobjtest::Parents({mid, seg, seg, seg, mid}), nullptr, 0,
                             1, 0, &status);
    ASSERT_NE(locus, nullptr);
    GObj* hiddenLocus = GObjCreate(kRowLocus, 0, gobjtest::Parents({a, seg, seg, seg, a}), nullptr,
                                   0, 1, 0, &status);
    ASSERT_NE(hiddenLocus, nullptr);
    GObjSetHidden(hiddenLocus, 1, 0);
    // This point depends on the locus and has to disappear with it. The free point made next shows
    // that the export goes on and that its number, 5, directly follows the midpoint.
    GObj* built = Build(kRowPointOnPath, {locus}, {0.5});
    Plain(5, 5);
    SelClearSelection();
    // A selection made beforehand shows that the export replaces the selection instead of adding
    // to it: a was written, so it must not be selected at the end.
    SelAddObject(a);
    int result = -1;
    const auto statements = Statements(web.doc, &result);
    EXPECT_EQ(result, kWebExportLeftOut);
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_EQ(statements[3], "{4} Midpoint(3)[black];");
    EXPECT_EQ(statements[4], "{5} Point(5,5);");
    // What was left out and is shown is the selection now.
    EXPECT_TRUE(GObjIsSelected(locus));
    EXPECT_TRUE(built && GObjIsSelected(built));
    EXPECT_FALSE(GObjIsSelected(hiddenLocus));
    EXPECT_FALSE(GObjIsSelected(a));
}

TEST(WebExportPage, ObjectSupportTable) {
    struct Case {
        const char* name;
        std::function<GObj*()> build;
        bool supported;
    };
    const std::vector<Case> cases = {
        {"free point", [] { return Plain(1, 1); }, true},
        {"free measurement, defined, label placed",
         [] {
             GObj* m = geomtest::ValueObject(2);
             // This case meets both conditions, a defined value and a placed label. The two cases
             // that follow break one of them each, so a failure points to the condition that was
             // missed.
             m->label.anchorParameter = 0;
             return m;
         },
         true},
        {"free measurement undefined",
         [] {
             GObj* m = geomtest::ValueObject(2);
             m->label.anchorParameter = 0;
             m->defined = 0;
             return m;
         },
         false},
        {"free measurement label not placed",
         [] {
             GObj* m = geomtest::ValueObject(2);
             m->label.anchorParameter = kLabelNotPlaced;
             return m;
         },
         false},
        {"locus of a point driven along a circle",
         [] {
             GObj* circle = Build(kRowCircle, {Plain(0, 0), Plain(30, 0)});
             GObj* driver = Build(kRowPointOnPath, {circle}, {0.0, 1.0});
             GObj* chord = Build(kRowSegment, {Plain(60, 0), driver});
             GObj* traced = Build(kRowMidpoint, {chord});
             uint16_t status = 0;
             return GObjCreate(kRowLocus, 0,
                               gobjtest::Parents({traced, circle, driver, chord, traced}), nullptr,
                               0, 1, 0, &status);
         },
         true},
        {"locus whose path is a point",
         [] {
             // Here the path, second in the list, is a point, and the driver does not lie on
             // anything. The structure is otherwise a valid locus, so the refusal comes from the
             // kinds of its parents.
             GObj* p = Plain(0, 0);
             GObj* q = Plain(9, 0);
             uint16_t status = 0;
             return GObjCreate(kRowLocus, 0, gobjtest::Parents({p, q, p, p, p}), nullptr, 0, 1, 0,
                               &status);
         },
         false},
        {"animate button over a point on a segment",
         [] {
             GObj* on =
                 Build(kRowPointOnPath, {Build(kRowSegment, {Plain(0, 0), Plain(9, 9)})}, {0.5});
             on->chainNext = nullptr;
             return BtnCreate(kBtnAnimate, on, 0);
         },
         true},
        {"animate button over a free point",
         [] {
             // A free point has no path to run along, unlike the point on a segment in the case
             // before, so the button cannot be written.
             GObj* p = Plain(0, 0);
             p->chainNext = nullptr;
             return BtnCreate(kBtnAnimate, p, 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebDoc web;
        GObj* obj = c.build();
        ASSERT_NE(obj, nullptr);
        // This writer has no marks, so the answer depends on the object and the kinds of its
        // parents, not on what happened to other objects earlier in an export.
        WebExportWriter w = {};
        EXPECT_EQ(WebExportObjectSupported(obj, &w), c.supported);
    }
    // A parent left out takes its dependants along.
    WebDoc web;
    GObj* a = Plain(0, 0);
    GObj* s = Build(kRowSegment, {a, Plain(1, 1)});
    // Just one of the two end points has a mark. With the value for "left out" the segment is
    // refused; with 2, the mark of statement 1, it is accepted although the other end point has no
    // mark at all.
    std::unordered_map<const GObj*, uint32_t> marks{{a, kWebMarkLeftOut}};
    WebExportWriter w = {};
    w.marks = &marks;
    EXPECT_FALSE(WebExportObjectSupported(s, &w));
    marks[a] = 2;
    EXPECT_TRUE(WebExportObjectSupported(s, &w));
}

TEST(WebExportPage, Titles) {
    // Characters that would need escaping in HTML are dropped from the title, not replaced.
    // Without a title the file name is used up to its last dot, so "page.v2.htm" keeps the inner
    // dot and ".x" leaves nothing.
    EXPECT_EQ(WebExportPageTitle(u"A&B<1>", u"x.htm"), "AB1");
    EXPECT_EQ(WebExportPageTitle(u"\"q\"", u"x.htm"), "q");
    EXPECT_EQ(WebExportPageTitle(nullptr, u".x"), "");
    EXPECT_EQ(WebExportPageTitle(u"", u"page.v2.htm"), "page.v2");
    EXPECT_EQ(WebExportPageTitle(nullptr, u"plain"), "plain");
    // 200 two-byte characters: the 320-byte limit falls between two characters, so 160 stay; with
    // one ASCII letter in front it would split one, which is dropped whole.
    std::u16string croatian(200, u'č');
    EXPECT_EQ(WebExportPageTitle(croatian.c_str(), nullptr).size(), 320u);
    // One byte for the letter and 159 x 2 for the accented characters make 319. The next character
    // would end at 321, past the limit, so it is left out whole.
    const std::string odd = WebExportPageTitle((u"a" + croatian).c_str(), nullptr);
    EXPECT_EQ(odd.size(), 319u);
    EXPECT_EQ(odd.substr(odd.size() - 2), "č");
    // The sketch's title wins over the file name, and reaches the page twice.
    WebDoc web;
    ASSERT_EQ(SketchSetTitle(u"A&B<1>", web.page), 0);
    int result = -1;
    const std::string page = PageOf(web.doc, &result);
    EXPECT_NE(page.find("<TITLE>AB1</TITLE>"), std::string::npos);
    EXPECT_NE(page.find("<P ALIGN=CENTER>AB1</P>"), std::string::npos);
}

TEST(WebExportPage, UnitsAndBackground) {
    struct Case {
        int angleUnit, distanceUnit;
        const char* angles;
        const char* perUnit;
    };
    const Case cases[] = {
        {1, 1, "<PARAM NAME=MeasureInDegrees VALUE=1><PARAM NAME=DirectedAngles VALUE=0>\r\n",
         "37.7953"},
        {2, 2, "<PARAM NAME=MeasureInDegrees VALUE=1>\r\n", "96"},
        {0, 0, "", "1"},
    };
    for (const Case& c : cases) {
        WebDoc web;
        // The inch factor is a global preference that WebDoc does not restore. It is saved here
        // and put back right after the page is made, before any check can leave the test.
        const double inch = KernelPrefs.unitFactors[2];
        KernelPrefs.unitFactors[2] = 96;
        web.page->settings.angleUnit = c.angleUnit;
        web.page->settings.distanceUnit = c.distanceUnit;
        // Three different bytes reveal a swapped order: the lowest, 1, has to arrive as red, 2 as
        // green and 3 as blue.
        web.page->settings.colours[kColourBackground] = 0x00030201;
        int result = -1;
        const std::string page = PageOf(web.doc, &result);
        KernelPrefs.unitFactors[2] = inch;
        const std::string expected =
            std::string("<PARAM NAME=MinGrammarVersion VALUE=2>\r\n") + c.angles +
            "<PARAM NAME=PixelsPerLengthUnit VALUE=" + c.perUnit +
            ">\r\n<PARAM NAME=BackRed VALUE=1>\r\n<PARAM NAME=BackGreen VALUE=2>\r\n"
            "<PARAM NAME=BackBlue VALUE=3>\r\n";
        EXPECT_NE(page.find(expected), std::string::npos) << c.angleUnit << "\n" << page;
    }
}

// The front page is current while the page is written, and the previous one afterwards.
TEST(WebExportPage, TheFrontPageIsCurrentOnlyDuringTheExport) {
    WebDoc web;
    Plain(1, 1);
    // Created after the document, this empty sketch is the current one when the export starts. The
    // point in the result can therefore come from the front page alone.
    ScopedSketch other;
    ASSERT_EQ(CurrentSketch, other.get());
    int result = -1;
    const auto statements = Statements(web.doc, &result);
    EXPECT_EQ(statements, std::vector<std::string>{"{1} Point(1,1);"});
    EXPECT_EQ(CurrentSketch, other.get());
}

// A caller buffer of every size short of the page fails the write that crosses it: the export
// returns that error whichever write it was.
TEST(WebExportPage, AFailedWriteAnywhereIsReturned) {
    WebDoc web;
    Labelled(Plain(1, 1), u"A");
    Build(kRowSegment, {web.page->firstObject, Plain(5, 5)});
    int result = -1;
    const std::string full = PageOf(web.doc, &result);
    ASSERT_EQ(result, kWebExportDone);
    std::vector<char> buffer(full.size());
    // Any write of seven bytes or more covers a multiple of 7, so the steps make each such write
    // fail at least once without running an export for each single byte.
    for (size_t capacity = 0; capacity < full.size(); capacity += 7) {
        StreamHandle h = 0;
        ASSERT_EQ(StreamOpenBuffer(buffer.data(), uint32_t(capacity), 0, &h), 0);
        EXPECT_EQ(WebExportPage(h, web.doc, u"two_points.htm"), kFileBufferFull) << capacity;
        StreamRelease(h);
    }
    StreamHandle h = 0;
    // A buffer of exactly the page's length has to be enough. That sets the limit from the other
    // side: the export needs no spare byte.
    ASSERT_EQ(StreamOpenBuffer(buffer.data(), uint32_t(full.size()), 0, &h), 0);
    EXPECT_EQ(WebExportPage(h, web.doc, u"two_points.htm"), kWebExportDone);
    StreamRelease(h);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), full);
}

// The file: the page replaces the target only when complete; a write, flush or replace that
// fails leaves the old file as it was and no temporary file beside it.
TEST(WebExportPage, AFailedSaveLeavesTheTargetUntouched) {
    TempDir dir;
    const std::string target = dir / "page.htm";
    { std::ofstream(target, std::ios::binary) << "old page"; }
    WebDoc web;
    Plain(1, 1);
    std::u16string address;
    for (plat::FileOp op :
         {plat::FileOp::Write, plat::FileOp::Close, plat::FileOp::Fsync, plat::FileOp::Rename}) {
        // The guard lives for one round, so each kind of file operation is made to fail by itself,
        // with the error of a full disk.
        FileFaultGuard fault(op, 1, ENOSPC);
        const int rc = WebExportSaveFile(Wide(target).c_str(), web.doc, &address);
        EXPECT_GE(rc, 20) << int(op);
        EXPECT_EQ(ReadFile(target), "old page") << int(op);
        EXPECT_TRUE(address.empty());
        // The count has to stay at one, the target itself. A second entry would be a temporary
        // file that the failed save did not remove.
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 1) << int(op);
    }
    // Without the applet archive beside it the page is written, and the result says so.
    EXPECT_EQ(WebExportSaveFile(Wide(target).c_str(), web.doc, &address), kWebExportDone + 2);
    EXPECT_TRUE(address.empty());
    EXPECT_NE(ReadFile(target).find("{1} Point(1,1);"), std::string::npos);
    // With the archive there the address of the page is handed back.
    { std::ofstream(dir / "jrv5.jar", std::ios::binary) << "PK"; }
    EXPECT_EQ(WebExportSaveFile(Wide(target).c_str(), web.doc, &address), kWebExportDone);
    EXPECT_EQ(address, u"file://" + Wide(target));
}

// --- The pages read as a browser reads them ---

// A random sketch built through the engine: free points, then constructions, measurements,
// calculations, function plots and buttons on what exists, in random styles, with labels that
// need quoting and escaping.
void BuildRandomSketch(std::mt19937& rng) {
    auto below = [&](int n) { return int(rng() % uint32_t(n)); };
    std::vector<GObj*> points, segments, straights, circles, values, all;
    // Collects what was built. A construction that yields null is not entered in a group, so later
    // steps do not pick it as a parent; the group is optional for objects that nothing else is
    // built on.
    auto keep = [&](GObj* obj, std::vector<GObj*>* group) {
        if (!obj) return obj;
        if (group) group->push_back(obj);
        all.push_back(obj);
        return obj;
    };
    // Needs a group that is not empty, since the remainder by zero is undefined. The points hold
    // at least two entries from the start; for the other groups the callers test first.
    auto pick = [&](const std::vector<GObj*>& group) {
        return group[size_t(below(int(group.size())))];
    };
    static const char16_t* const labels[] = {u"A",     u"B'",  u"a'b;c", u"q\"",   u"&lt<",
                                             u"ČĆŽšđ", u"x>y", u"P_1",   u"(1,2)", u"]["};
    for (int i = 0, n = 2 + below(3); i < n; ++i) keep(FreePoint(below(400), below(300)), &points);
    // Makes 8 to 32 steps. Derived points go into the same group as free ones, so constructions
    // grow on top of each other. Three of the fourteen choices draw straight objects, which the
    // midpoints, intersections and points on paths need.
    for (int step = 0, steps = 8 + below(25); step < steps; ++step) {
        GObj* made = nullptr;
        switch (below(14)) {
            case 0:
                made = keep(FreePoint(below(400), below(300)), &points);
                break;
            case 1:
            case 2:
            case 3: {
                static const int rows[] = {kRowSegment, kRowLine, kRowRay};
                GObj* a = pick(points);
                GObj* b = pick(points);
                if (a == b) break;
                const int row = rows[below(3)];
                made = keep(Build(row, {a, b}), &straights);
                // Segments are kept in a group of their own besides the straights, because a
                // midpoint needs two ends, which a line or a ray does not have.
                if (row == kRowSegment) segments.push_back(made);
                break;
            }
            case 4: {
                GObj* a = pick(points);
                GObj* b = pick(points);
                if (a != b) made = keep(Build(kRowCircle, {a, b}), &circles);
                break;
            }
            case 5:
                if (!segments.empty()) made = keep(Build(kRowMidpoint, {pick(segments)}), &points);
                break;
            case 6:
                // Without a segment, or when the draw says no, a circle is tried instead. Its two
                // numbers, 0.6 and 0.8, are a direction of length one, since 0.36 + 0.64 = 1.
                if (!segments.empty() && below(2))
                    made = keep(Build(kRowPointOnPath, {pick(segments)}, {below(100) / 100.0}),
                                &points);
                else if (!circles.empty())
                    made = keep(Build(kRowPointOnPath, {pick(circles)}, {0.6, 0.8}), &points);
                break;
            case 7:
                if (straights.size() >= 2) {
                    GObj* a = pick(straights);
                    GObj* b = pick(straights);
                    if (a != b) made = keep(Build(kRowStraightMeet, {a, b}), &points);
                }
                break;
            case 8: {
                GObj* a = pick(points);
                GObj* b = pick(points);
                if (a != b) made = keep(Build(44, {a, b}), &values);
                break;
            }
            case 9:
                made = keep(calctest::MakeParameter(below(2000) / 100.0 - 10), &values);
                break;
            case 10:
                if (!values.empty()) {
                    static const char* const forms[] = {"$0*2+~1", "sqrt(abs($0))", "$0/($1+3)",
                                                        "sin($0)^2-$1"};
                    // The first two formulas use one operand and the last two use two, so the
                    // number of parents has to follow the form that was drawn. Both operands may
                    // turn out to be the same value.
                    const int form = below(4);
                    GObj* a = pick(values);
                    GObj* b = pick(values);
                    made = keep(form >= 2 ? calctest::MakeCalculation(forms[form], {a, b})
                                          : calctest::MakeCalculation(forms[form], {a}),
                                &values);
                }
                break;
            case 11: {
                // With no value yet the function has no parents. The function itself is kept but
                // not entered as made, so the random style goes to its plot, if one is drawn.
                GObj* f = values.empty() ? calctest::MakeFunction("x*x-2", {})
                                         : calctest::MakeFunction("$0*x+1", {pick(values)});
                keep(f, nullptr);
                if (f && below(2)) {
                    GObj* system = keep(geomtest::CoordSys(200, 150, 40, 40), nullptr);
                    made = keep(plottest::MakePlot({f}, system, -3, 3, 50 + below(200)), nullptr);
                }
                break;
            }
            case 12:
            case 13: {
                static const int actions[] = {kBtnHide, kBtnShow, kBtnAnimate};
                const int action = actions[below(3)];
                GObj* target = pick(all);
                // An animation needs a point on a path. The last one in the group is taken, and if
                // there is none the step ends without building anything.
                if (action == kBtnAnimate) {
                    GObj* on = nullptr;
                    for (GObj* p : points)
                        if (p->constraint == kRowPointOnPath) on = p;
                    if (!on) break;
                    target = on;
                }
                // The target may still be linked to another object from earlier use; cutting the
                // chain limits the button to this one.
                target->chainNext = nullptr;
                made = keep(BtnCreate(action, target, 0), nullptr);
                break;
            }
        }
        if (!made) continue;
        // Random styles: named and unnamed colours, weights, dashes, sizes, labels, hidden.
        static const uint32_t colours[] = {0x000000, 0x0000FF, 0xFF0000, 0x00FF00,
                                           0x808080, 0x1E140A, 0xFFFFFF};
        made->colour = colours[below(7)];
        made->lineWidth = below(4);
        made->lineDash = below(3);
        // Size and label are given to points alone, and about one point in three gets a label.
        // Hiding, about one time in ten, applies to whatever was made, which leads some pages
        // through the reduced style.
        if (made->objClass == kClassPoint) {
            made->pointSize = below(4);
            if (below(3) == 0) Labelled(made, labels[below(10)]);
        }
        if (below(10) == 0) GObjSetHidden(made, 1, 0);
    }
    // The steps above change objects and styles directly, so the whole sketch is brought up to
    // date before it is exported.
    SketchRecomputeAll(0);
}

// The page's file and the checker's expectations beside it: title, width, height, then the
// statements as the page holds them.
void WritePageAndExpectation(const std::string& page, const std::string& folder,
                             const std::string& name) {
    // The unnamed stream is closed at the end of this statement, so the page is completely on disk
    // before the checker starts.
    std::ofstream(folder + "/" + name + ".htm", std::ios::binary) << page;
    std::ofstream expect(folder + "/" + name + ".txt", std::ios::binary);
    // The 400 and 300 repeat the window set in WebDoc; both places have to change together.
    expect << name << "\n400\n300\n";
    for (const std::string& statement : StatementsOf(page)) expect << statement << "\n";
}

// The HTML5 parser (html5lib, the parsing algorithm of browsers) reads the golden page and the
// pages of 50 random sketches: title, applet, parameters and the decoded construction equal to
// what was written; the statement checker, written apart from the writer's tables, accepts every
// statement.
TEST(WebExportHtml, TheParserAndTheStatementCheckerAcceptEveryPage) {
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import html5lib' 2>/dev/null"), 0)
        << "python3-html5lib is missing: run bash buildtools/setup.sh";
    // The process number in the folder name keeps test runs that share the output directory from
    // deleting each other's pages.
    const std::string folder = dvtest::OutputDir() + "/webpages_" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string arguments;
    auto add = [&](const std::string& name) {
        arguments += " '" + folder + "/" + name + ".htm' '" + folder + "/" + name + ".txt'";
    };
    // The golden page goes first, which together with the 50 random ones makes the 51 pages
    // expected in the checker's summary.
    WritePageAndExpectation(ReadFile(dvtest::SourcePath("tests/docfile/data/web/two_points.htm")),
                            folder, "two_points");
    add("two_points");
    int leftOut = 0;
    for (int seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(seed);
        WebDoc web;
        std::mt19937 rng{uint32_t(seed)};
        BuildRandomSketch(rng);
        const std::string name = "random_" + std::to_string(seed);
        int result = -1;
        const std::string page = PageOf(
            web.doc, &result, std::u16string(name.begin(), name.end()).append(u".htm").c_str());
        // A random sketch may contain objects the applet cannot show, so a page with omissions is
        // accepted here too. Any other result is an error.
        ASSERT_TRUE(result == kWebExportDone || result == kWebExportLeftOut) << result;
        leftOut += result == kWebExportLeftOut;
        // Each sketch starts with at least two free points, and these can be written, so fewer
        // than two statements would mean that objects were lost.
        ASSERT_GE(StatementsOf(page).size(), 2u) << page;
        WritePageAndExpectation(page, folder, name);
        add(name);
    }
    // The exit status is appended to the output, so one search tests both the summary and the
    // status, and the error text is at hand if it fails.
    const std::string out = plattest::CommandOutput(
        "/usr/bin/python3 '" + dvtest::SourcePath("tests/docfile/webpage_check.py") + "'" +
        arguments + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(out.find("51 page(s), 0 fault(s)\nexit 0"), std::string::npos) << out;
    // The mix reaches both results.
    EXPECT_LT(leftOut, 50);
    std::filesystem::remove_all(folder);
}

// The statement checker is not a rubber stamp: it refuses statements that break the language.
TEST(WebExportHtml, TheStatementCheckerRefusesBrokenStatements) {
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import html5lib' 2>/dev/null"), 0)
        << "python3-html5lib is missing: run bash buildtools/setup.sh";
    const std::string golden =
        ReadFile(dvtest::SourcePath("tests/docfile/data/web/two_points.htm"));
    const std::string good = "{3} Segment(1,2)[black];";
    const std::pair<const char*, std::string> broken[] = {
        {"a reference to itself", "{3} Segment(1,3)[black];"},
        {"an unknown name", "{3} Segmnet(1,2)[black];"},
        {"a number that is not finite", "{3} Segment(1,2)(nan)[black];"},
        {"style out of order", "{3} Segment(1,2)[thick,black];"},
        {"an unknown style", "{3} Segment(1,2)[blak];"},
        {"a raw semicolon in a text", "{3} Segment(1,2)[label('a;b')];"},
        {"a wrong number", "{4} Segment(1,2)[black];"},
    };
    const std::string folder = dvtest::OutputDir() + "/webbroken_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    for (const auto& [what, statement] : broken) {
        SCOPED_TRACE(what);
        std::string page = golden;
        const size_t at = page.find(good);
        ASSERT_NE(at, std::string::npos);
        page.replace(at, good.size(), statement);
        // The expectation is taken from the damaged page as well, so page and expectation agree
        // with each other. The one fault that is reported then has to come from the rules for
        // statements and not from the comparison.
        WritePageAndExpectation(page, folder, "two_points");
        const std::string out = plattest::CommandOutput(
            "/usr/bin/python3 '" + dvtest::SourcePath("tests/docfile/webpage_check.py") + "' '" +
            folder + "/two_points.htm' '" + folder + "/two_points.txt' 2>&1; echo \"exit $?\"");
        EXPECT_NE(out.find("1 fault(s)\nexit 1"), std::string::npos) << out;
    }
    std::filesystem::remove_all(folder);
}

// A headless browser loads the page from a server: with the applet archive served the page's
// script writes nothing; without it (404) it writes its warning; no script error either way.
TEST(WebExportHtml, TheBrowserWarnsOnlyWhenTheArchiveIsMissing) {
    const char* browser = "/usr/bin/chromium-headless-shell";
    ASSERT_EQ(::access(browser, X_OK), 0)
        << "chromium-headless-shell is missing: run bash buildtools/setup.sh";
    WebDoc web;
    // The ampersand in the label sends an escaped character through a real browser as well.
    Labelled(Plain(40, 25), u"A&B");
    int result = -1;
    const std::string page = PageOf(web.doc, &result, u"page.htm");
    ASSERT_EQ(result, kWebExportDone);
    const std::string profile = dvtest::OutputDir() + "/browser_" + std::to_string(::getpid());
    const std::string warning = "<p>This Jarvane may be unusable";
    for (const bool archive : {true, false}) {
        SCOPED_TRACE(archive);
        LoopbackHttp server;
        server.Route("/page.htm", LoopbackRoute::Typed("text/html; charset=UTF-8", page));
        if (archive)
            server.Route("/jrv5.jar", LoopbackRoute::Typed("application/java-archive", "PK"));
        const std::u16string url16 = server.Url(u"/page.htm");
        const std::string url(url16.begin(), url16.end());
        const std::string out = plattest::CommandOutput(
            "timeout 90 " + std::string(browser) +
            " --no-sandbox --disable-gpu --no-first-run --user-data-dir='" + profile +
            "' --enable-logging=stderr --v=0 --dump-dom '" + url + "' 2>&1");
        // The profile is removed after each load, so nothing cached while the archive was served
        // can answer for it in the round without it.
        std::filesystem::remove_all(profile);
        // The closing tag in the dumped document shows that the page was loaded. Without this
        // check an empty output would also contain no script error.
        ASSERT_NE(out.find("</applet>"), std::string::npos) << out;
        // The script's own text holds the warning once; the written paragraph is a second.
        size_t count = 0;
        for (size_t at = out.find(warning); at != std::string::npos; at = out.find(warning, at + 1))
            ++count;
        EXPECT_EQ(count, archive ? 1u : 2u) << out;
        EXPECT_EQ(out.find("Uncaught"), std::string::npos) << out;
        bool probed = false;
        // The page's script has to have asked for the archive in both rounds, with a query after
        // the name. Otherwise a script that did not run at all would look the same as one that
        // found the archive.
        for (const LoopbackRequest& r : server.Requests())
            probed |= r.path.rfind("/jrv5.jar?", 0) == 0;
        EXPECT_TRUE(probed);
    }
}

}  // namespace
