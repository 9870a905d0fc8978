/*
 * Saves the front sketch of a document as an HTML page that runs it in a Java applet, and puts the
 * applet archive beside that page. WebExportSaveFile hands two callbacks to the stream layer, one
 * that writes the page and one that places the archive, and both share a WebSaveRun. WebExportPage
 * writes head, object statements and tail in that order, because tags opened in the head are
 * closed only in the tail. The rule table maps a kernel object to an applet statement name, its
 * argument kinds and its style bits. A map of marks records which objects were written or left
 * out, so later objects can be judged by their parents.
 */
#include "docfile/webexport.h"

#include <unistd.h>

#include <iterator>
#include <unordered_map>

#include "calc/coordsys.h"
#include "docfile/fileops.h"
#include "docfile/prefs.h"
#include "docfile/sketchpaste.h"
#include "docfile/webstmt.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "plat/fileio.h"
#include "text/label.h"
#include "tools/button.h"

// Row order matters, because WebExportFindRule takes the first match. The ToggleVisibilityButton
// row stands before HideButton and ShowButton, which would otherwise claim a toggling button by
// its action alone. The style masks differ on purpose: 0x3b sets bits 0, 1, 3, 4 and 5, the
// Colorized rows use 0x39, which drops bit 1 (colour), and the two rows for free points use 0x31,
// which drops bit 3 (line) as well.
const WebExportRule WebExportRules[kWebExportRuleCount] = {
    {.construction = 0,
     .objClass = 1,
     .rule = 8,
     .operand = 0,
     .name = "FixedPoint",
     .args = {1, 0, 0, 0, 0},
     .styleMask = 0x31},  // 0
    {.construction = 0,
     .objClass = 1,
     .rule = 0,
     .operand = 0,
     .name = "Point",
     .args = {1, 0, 0, 0, 0},
     .styleMask = 0x31},  // 1
    {.construction = 1,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Midpoint",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 2
    {.construction = 2,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Segment",
     .args = {3, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 3
    {.construction = 72,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Ray",
     .args = {3, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 4
    {.construction = 71,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Line",
     .args = {3, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 5
    {.construction = 3,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Circle",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 6
    {.construction = 4,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Circle by radius",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 7
    {.construction = 5,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Perpendicular",
     .args = {3, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 8
    {.construction = 6,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Parallel",
     .args = {3, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 9
    {.construction = 7,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Bisector",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 10
    {.construction = 8,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Polygon",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 11
    {.construction = 9,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Intersect",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 12
    {.construction = 10,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Circle interior",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 13
    {.construction = 11,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Intersect1",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 14
    {.construction = 12,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Intersect2",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 15
    {.construction = 13,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Intersect1",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 16
    {.construction = 14,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Intersect2",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 17
    {.construction = 15,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Point on object",
     .args = {2, 17, 0, 0, 0},
     .styleMask = 0x3b},  // 18
    {.construction = 41,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Reflection",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 19
    {.construction = 20,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "VectorTranslation",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 20
    {.construction = 35,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Rotation/MeasuredAngle",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 21
    {.construction = 21,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Translation",
     .args = {2, 9, 9, 0, 0},
     .styleMask = 0x3b},  // 22
    {.construction = 27,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Translation/MarkedAngle/FixedDistance",
     .args = {2, 9, 0, 0, 0},
     .styleMask = 0x3b},  // 23
    {.construction = 31,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Translation/MarkedAngle/MarkedDistance",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 24
    {.construction = 29,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Translation/FixedAngle/MarkedDistance",
     .args = {2, 10, 0, 0, 0},
     .styleMask = 0x3b},  // 25
    {.construction = 25,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Translation",
     .args = {2, 18, 0, 0, 0},
     .styleMask = 0x3b},  // 26
    {.construction = 60,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "UnitPoint",
     .args = {2, 7, 0, 0, 0},
     .styleMask = 0x3b},  // 27
    {.construction = 62,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "SquareUnitPoint",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 28
    {.construction = 66,
     .objClass = kWebExportAnyClass,
     .rule = 3,
     .operand = 0,
     .name = "HorizontalAxis",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 29
    {.construction = 66,
     .objClass = kWebExportAnyClass,
     .rule = 3,
     .operand = 1,
     .name = "VerticalAxis",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 30
    {.construction = 69,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "CoordSysByAxes",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 31
    {.construction = 63,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "RectangularUnitPoint",
     .args = {2, 7, 0, 0, 0},
     .styleMask = 0x3b},  // 32
    {.construction = 80,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "PlotXY",
     .args = {4, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 33
    {.construction = 77,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "PlotFixedXY",
     .args = {2, 7, 7, 0, 0},
     .styleMask = 0x3b},  // 34
    {.construction = 57,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Coordinates",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 35
    {.construction = 73,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Abscissa",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 36
    {.construction = 74,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Ordinate",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 37
    {.construction = 102,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "CoordinateDistance",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 38
    {.construction = 33,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Rotation",
     .args = {2, 10, 0, 0, 0},
     .styleMask = 0x3b},  // 39
    {.construction = 34,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Rotation/MarkedAngle",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 40
    {.construction = 37,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Dilation",
     .args = {2, 7, 0, 0, 0},
     .styleMask = 0x3b},  // 41
    {.construction = 38,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Dilation/SegmentRatio",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 42
    {.construction = 39,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Dilation/3PtRatio",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 43
    {.construction = 40,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Dilation/MarkedRatio",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 44
    {.construction = 43,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Length",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 45
    {.construction = 48,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Angle",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 46
    {.construction = 46,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Perimeter",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 47
    {.construction = 47,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Circumference",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 48
    {.construction = 54,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Radius",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 49
    {.construction = 50,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Area",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 50
    {.construction = 53,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Slope",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 51
    {.construction = 44,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Distance",
     .args = {3, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 52
    {.construction = 45,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Distance",
     .args = {3, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 53
    {.construction = 0,
     .objClass = 11,
     .rule = 5,
     .operand = 54,
     .name = "Parameter",
     .args = {14, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 54
    {.construction = 0,
     .objClass = 0,
     .rule = 0,
     .operand = 0,
     .name = "FixedText",
     .args = {1, 13, 0, 0, 0},
     .styleMask = 0x3b},  // 55
    {.construction = 56,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Calculate",
     .args = {1, 12, 15, 6, 2},
     .styleMask = 0x3b},  // 56
    {.construction = 0,
     .objClass = 11,
     .rule = 4,
     .operand = 54,
     .name = "Function",
     .args = {1, 22, 15, 6, 2},
     .styleMask = 0x3b},  // 57
    {.construction = 85,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Function",
     .args = {1, 22, 15, 6, 2},
     .styleMask = 0x3b},  // 58
    {.construction = 90,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Function",
     .args = {1, 22, 15, 6, 2},
     .styleMask = 0x3b},  // 59
    {.construction = 86,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "FunctionPlot",
     .args = {2, 19, 23, 24, 0},
     .styleMask = 0x3b},  // 60
    {.construction = 55,
     .objClass = kWebExportAnyClass,
     .rule = 1,
     .operand = 2,
     .name = "Ratio/Segments",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 61
    {.construction = 55,
     .objClass = kWebExportAnyClass,
     .rule = 1,
     .operand = 3,
     .name = "Ratio/Points",
     .args = {2, 1, 12, 0, 0},
     .styleMask = 0x3b},  // 62
    {.construction = 70,
     .objClass = kWebExportAnyClass,
     .rule = 7,
     .operand = 0,
     .name = "ToggleVisibilityButton",
     .args = {16, 21, 6, 2, 0},
     .styleMask = 0x3b},  // 63
    {.construction = 70,
     .objClass = kWebExportAnyClass,
     .rule = 2,
     .operand = 0,
     .name = "HideButton",
     .args = {16, 11, 6, 2, 0},
     .styleMask = 0x3b},  // 64
    {.construction = 70,
     .objClass = kWebExportAnyClass,
     .rule = 2,
     .operand = 1,
     .name = "ShowButton",
     .args = {16, 11, 6, 2, 0},
     .styleMask = 0x3b},  // 65
    {.construction = 70,
     .objClass = kWebExportAnyClass,
     .rule = 2,
     .operand = 3,
     .name = "MoveButton",
     .args = {16, 8, 11, 6, 3},
     .styleMask = 0x3b},  // 66
    {.construction = 70,
     .objClass = kWebExportAnyClass,
     .rule = 2,
     .operand = 2,
     .name = "AnimateButton",
     .args = {16, 11, 6, 25, 0},
     .styleMask = 0x3b},  // 67
    {.construction = 42,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Locus",
     .args = {5, 19, 0, 0, 0},
     .styleMask = 0x3b},  // 68
    {.construction = 115,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "Locus",
     .args = {5, 19, 0, 0, 0},
     .styleMask = 0x3b},  // 69
    {.construction = 89,
     .objClass = kWebExportAnyClass,
     .rule = 6,
     .operand = 16,
     .name = "Colorized_Spectrum",
     .args = {2, 20, 0, 0, 0},
     .styleMask = 0x39},  // 70
    {.construction = 89,
     .objClass = kWebExportAnyClass,
     .rule = 6,
     .operand = 32,
     .name = "Colorized_Grayscale",
     .args = {2, 20, 0, 0, 0},
     .styleMask = 0x39},  // 71
    {.construction = 89,
     .objClass = kWebExportAnyClass,
     .rule = 6,
     .operand = 48,
     .name = "Colorized_RGB",
     .args = {2, 20, 0, 0, 0},
     .styleMask = 0x39},  // 72
    {.construction = 89,
     .objClass = kWebExportAnyClass,
     .rule = 6,
     .operand = 64,
     .name = "Colorized_HSV",
     .args = {2, 20, 0, 0, 0},
     .styleMask = 0x39},  // 73
    {.construction = 104,
     .objClass = kWebExportAnyClass,
     .rule = 0,
     .operand = 0,
     .name = "PeggedText",
     .args = {2, 0, 0, 0, 0},
     .styleMask = 0x3b},  // 74

};
// The array takes its bound from the header, so adding a row means raising kWebExportRuleCount
// too; one initialiser more than the count does not compile.
static_assert(std::size(WebExportRules) == kWebExportRuleCount);
static_assert(std::size(WebNamedColours) == kWebNamedColourCount);

namespace {

// Group 3 items: the addresses of the credit paragraph and the tail.
constexpr int kStrAppletPage = 83;
constexpr int kStrProgramPage = 84;
constexpr int kStrJavaDownload = 85;

// Counts UTF-8 bytes, not characters, so a title in a script with three-byte characters is cut
// after about 106 of them.
constexpr size_t kTitleBytes = 320;

// Decides only the extra condition of a row. The caller has already matched construction and
// class, but the button and axis cases check the class again because their rows accept any class
// and the object is about to be read as that type.
bool ruleApplies(const WebExportRule& r, GObj* obj) {
    switch (r.rule) {
        case kWebRuleAlways:
            return true;
        // Tells apart rows that share a construction but differ in their number of parents:
        // construction 55 is Ratio/Segments with two parents and Ratio/Points with three. Any
        // other count matches neither row.
        case kWebRuleParentCount:
            return ArenaCountOf(obj->parents) == r.operand;
        case kWebRuleAction:
            return obj->objClass == kClassButton && BtnOf(obj)->action == r.operand;
        // Both sides are reduced to a truth value before the comparison, so any nonzero horizontal
        // flag counts. Operand 0 matches when the flag is set, operand 1 when it is clear.
        case kWebRuleAxis:
            return obj->objClass == kClassAxis &&
                   (reinterpret_cast<AxisObject*>(obj)->horizontal != 0) == (r.operand == 0);
        // This case and the next are exact opposites. The Parameter and Function rows for
        // construction 0, class 11 both use operand 54, so exactly one of them applies to such an
        // object.
        case kWebRuleGenusIs:
            return GenusIsA(obj->genus, r.operand) != 0;
        case kWebRuleGenusNot:
            return GenusIsA(obj->genus, r.operand) == 0;
        // Only the high nibble of the returned value is compared, so the low bits do not affect
        // the choice. A value of 0x23 masks to 0x20, which is 32 and selects Colorized_Grayscale.
        // An object of another construction yields 0 and matches none of the operands 16, 32, 48
        // and 64.
        case kWebRuleColourMode:
            return (obj->constraint == kRowParamColour
                        ? ParamColorGetRange(obj, nullptr, nullptr, nullptr) & 0xF0
                        : 0) == r.operand;
        // Needs both the alternate flag and a hide or show action. A button with the flag but a
        // move or animate action falls through to the row for its action.
        case kWebRuleToggle:
            return obj->objClass == kClassButton && (BtnOf(obj)->flags & kBtnAlternate) &&
                   (BtnOf(obj)->action == kBtnHide || BtnOf(obj)->action == kBtnShow);
        case kWebRuleFixed:
            // Every free point of this program can be dragged.
            return false;
        default:
            return false;
    }
}

// Loads one kernel text into a fixed buffer of 256 UTF-16 units and converts it to UTF-8. A zero
// or negative count from the loader gives an empty string, which writeAll then skips.
std::string loadUtf8(int item) {
    char16_t buffer[256] = {};
    const int n = StrGroupLoadW(kStrGroupKernelTexts, item, buffer, 256);
    return WebExportUtf8(buffer, size_t(n > 0 ? n : 0));
}

// Writes every piece in order; the first failing write ends it.
int writeAll(StreamHandle h, std::initializer_list<std::string_view> pieces) {
    // The pieces are views and own nothing. Callers may pass temporaries such as std::to_string
    // results, since these live until the whole call expression ends; a view must not be kept
    // beyond that.
    for (std::string_view p : pieces) {
        // An empty piece is passed over without a stream call, so an empty title or text cannot
        // cause a write of length zero.
        if (p.empty()) continue;
        const int rc = StreamWrite(uint32_t(p.size()), p.data(), h);
        if (rc) return rc;
    }
    return 0;
}

// The script block that tells a reader when the applet archive is missing beside the page.
constexpr std::string_view kScript[] = {
    "\r\n<SCRIPT LANGUAGE=\"JavaScript\">\r\n<!--\r\n",
    "/*\r\n\tThe following JavaScript code can detect whether the jar applet file is located in "
    "the "
    "same\r\n",
    "\tdirectory as this file and, if not, display an error. This error can be useful for helping "
    "\r\n",
    "\tfirst-time Jarvane authors troubleshoot a Jarvane that is not working correctly. \r\n",
    "\tHowever, if the default location or name of the jar file is altered by changing the \r\n",
    "\tparameters in the <APPLET> tag, this JavaScript code will continue to look next to this "
    "\r\n",
    "\tfile for the jar file, which may result in an error message even though the Jarvane\r\n",
    "\tis otherwise functioning correctly. Additionally, future browser updates may cause this "
    "code\r\n",
    "\tto display errors incorrectly.\r\n\r\n",
    "\tThis code is completely optional--the entire contents of this <SCRIPT> tag can be deleted "
    "and\r\n",
    "\tthe Jarvane will continue to function normally.\r\n",
    "*/\r\n\r\n",
    "if( IsFileMissing( \"./jrv5.jar\"))\r\n{\r\n",
    "\tdocument.write(\"<p>This Jarvane may be unusable because the applet file (jrv5.jar) appears "
    "to be missing from its proper location.",
    " (It should be located in the same directory as this web page on the web server.)</p>\");\r\n"
    "}\r\n\r\n",
    "function IsFileMissing( iFileName)\r\n{\r\n",
    "\tvar tFileIsMissing = false;\r\n",
    "\tvar xmlhttp = null;\r\n",
    "\t/* If the user is viewing this page with an Opera browser, we return false\r\n",
    "\t\t as we cannot rely on the detection to work correctly and avoid showing the error "
    "altogether */\r\n",
    "\tif (window.opera)\r\n\t\treturn false;\r\n",
    "\tif (window.ActiveXObject)\r\n\t{\r\n",
    "\t\ttry\r\n\t\t{\r\n",
    "\t\t\txmlhttp=new ActiveXObject(\"MSXML2.XMLHTTP.6.0\");\r\n\t\t}\r\n",
    "\t\tcatch(e)\r\n\t\t{\r\n",
    "\t\t\ttry\r\n\t\t\t{\r\n",
    "\t\t\t\txmlhttp=new ActiveXObject(\"MSXML2.XMLHTTP.3.0\");\r\n\t\t\t}\r\n",
    "\t\t\tcatch(e)\r\n\t\t\t{\r\n",
    "\t\t\t\treturn false;\r\n\t\t\t}\r\n\t\t}\r\n \t}\r\n",
    "\telse if (window.XMLHttpRequest)\r\n\t{\r\n",
    "\t\txmlhttp=new XMLHttpRequest();\r\n\t}\r\n",
    "\tif( xmlhttp != null)\r\n\t{\r\n",
    "\t\ttry{\r\n",
    "\t\t\txmlhttp.open(\"HEAD\", iFileName += (iFileName.match(/\\?/) == null ? \"?\" : \"&\") + "
    "(new Date()).getTime(), false);\r\n",
    "\t\t\txmlhttp.send(null);\r\n",
    "\t\t\ttFileIsMissing = !((xmlhttp.status==200) || (xmlhttp.status == 0));\r\n\t\t}\r\n",
    "\t\tcatch(er){\r\n",
    "\t\t\ttFileIsMissing = true;\r\n\t\t}\r\n\t}\r\n",
    "\treturn tFileIsMissing;\r\n}\r\n//-->\r\n</SCRIPT>\r\n",
};

// Writes everything before the Construction parameter. The title goes into the markup as it is, so
// it must already have lost its markup characters, which WebExportPageTitle sees to. The BODY, H4
// and APPLET elements are still open on return and writeTail closes them.
int writeHead(StreamHandle h, SketchRecord* s, const std::string& title) {
    int rc = writeAll(h, {"<!--This file created by Dorvane 5.03-->\r\n",
                          "<HTML><HEAD><meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=UTF-8\"/>\r\n<TITLE>",
                          title, "</TITLE></HEAD><BODY>\r\n"});
    if (rc) return rc;
    // Both addresses are held in named strings because the views passed to the next call refer to
    // their storage.
    const std::string applet = loadUtf8(kStrAppletPage), program = loadUtf8(kStrProgramPage);
    rc = writeAll(h, {"<P><HR SIZE=\"4\">This page shows a sketch in the <A HREF=\"", applet,
                      "\">Jarvane</A> web applet. It was made with <A HREF=\"", program,
                      "\">Dorvane</A>.<HR SIZE=\"4\"></P>\r\n", "<H4 ALIGN=CENTER>"});
    // The result of the write above is not tested on its own: the loop writes a piece only while
    // rc is 0, so an earlier error passes through unchanged and is returned after the loop.
    for (std::string_view piece : kScript)
        if (rc == 0) rc = writeAll(h, {piece});
    if (rc) return rc;
    // The applet gets the size of the sketch window. The 16-bit edges are widened to int before
    // subtracting, so left 10 and right 650 give WIDTH=640.
    const Rect16 win = s->window;
    rc = writeAll(h, {"<APPLET CODE=\"DVN.class\"  ARCHIVE=\"jrv5.jar\" CODEBASE=\".\" WIDTH=",
                      std::to_string(int(win.right) - int(win.left)),
                      " HEIGHT=", std::to_string(int(win.bottom) - int(win.top)), " ALIGN=CENTER>",
                      "<PARAM NAME=MinGrammarVersion VALUE=2>\r\n"});
    if (rc) return rc;
    // Unit 1 asks for degrees with directed angles switched off, and unit 2 asks for degrees
    // alone. For any other value neither parameter is written and rc stays 0.
    if (s->settings.angleUnit == 1)
        rc = writeAll(h, {"<PARAM NAME=MeasureInDegrees VALUE=1><PARAM NAME=DirectedAngles "
                          "VALUE=0>\r\n"});
    else if (s->settings.angleUnit == 2)
        rc = writeAll(h, {"<PARAM NAME=MeasureInDegrees VALUE=1>\r\n"});
    if (rc) return rc;
    const int unit = s->settings.distanceUnit;
    // Only units 1 and 2 index the factor table. Every other value, including a negative one,
    // falls back to 1.0, so the index stays within the range this test allows.
    const double perUnit = unit > 0 && unit < 3 ? KernelPrefs.unitFactors[unit] : 1.0;
    // The colour is packed with red in the lowest byte, then green, then blue. 0x00FF8040 is
    // written as BackRed 64, BackGreen 128 and BackBlue 255.
    const uint32_t back = s->settings.colours[kColourBackground];
    return writeAll(
        h, {"<PARAM NAME=PixelsPerLengthUnit VALUE=", WebExportFormatNumber(perUnit), ">\r\n",
            "<PARAM NAME=BackRed VALUE=", std::to_string(back & 0xFF), ">\r\n",
            "<PARAM NAME=BackGreen VALUE=", std::to_string((back >> 8) & 0xFF), ">\r\n",
            "<PARAM NAME=BackBlue VALUE=", std::to_string((back >> 16) & 0xFF), ">\r\n"});
}

// The installation text stands inside the APPLET element, where a browser that does not run
// applets shows it in place of the sketch. After that the elements opened by writeHead are closed
// from the inside out, with the title as a caption below the applet.
int writeTail(StreamHandle h, const std::string& title) {
    return writeAll(h, {"Please install <A HREF=\"", loadUtf8(kStrJavaDownload),
                        "\">Java</A> (version 1.4 or later) to use Jarvane applets.</APPLET>\r\n",
                        "<P ALIGN=CENTER>", title, "</P></H4>\r\n", "</BODY>\r\n</HTML>\r\n"});
}

// The folder part of a path (up to its last '/'), and the name after it.
std::u16string folderOf(const std::u16string& path) {
    // The last slash itself is dropped, so "/home/x/tri.htm" gives "/home/x". A bare file name
    // gives ".", which keeps a path built by appending "/" and a name inside the current folder.
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string(u".") : path.substr(0, slash);
}
std::u16string nameOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Scans the table from the top and returns a pointer into it, so the caller must not free the
// result. Null means that obj is null or that no row describes it, for instance a construction 55
// object with four parents.
const WebExportRule* WebExportFindRule(GObj* obj) {
    if (!obj) return nullptr;
    for (const WebExportRule& r : WebExportRules) {
        if (r.construction != obj->constraint) continue;
        // The class is compared only when the row names one. The rows for construction 0 depend on
        // this, since points, texts and measurements share that construction.
        if (r.objClass != kWebExportAnyClass && r.objClass != obj->objClass) continue;
        if (ruleApplies(r, obj)) return &r;
    }
    return nullptr;
}

// Reads the marks of the parents, so the parents have to be handled before their children.
// WebExportPage goes through the sketch list in order and marks each object as it goes, which lets
// one left-out object pull out everything that depends on it later in the list.
bool WebExportObjectSupported(GObj* obj, const WebExportWriter* w) {
    const int n = ArenaCountOf(obj->parents);
    for (int i = 0; i < n; ++i) {
        GObj* p = GObjListAt(obj->parents, i);
        // A null entry in the parent list counts the same as a parent that was left out, because a
        // statement could not refer to it.
        if (!p || WebExportMarkOf(w, p) == kWebMarkLeftOut) return false;
    }
    if (obj->constraint == kRowFree && obj->objClass == kClassMeasure &&
        (!obj->defined || obj->label.anchorParameter == kLabelNotPlaced))
        return false;
    // Both constructions that use the Locus statement take the same parents by position: first a
    // point or straight object, second a straight object, circle, polygon, interior or axis, and
    // third a point. All three are tested for null before any class is read.
    if (obj->constraint == kRowLocus || obj->constraint == kRowMapPathImage) {
        GObj* first = GObjListAt(obj->parents, 0);
        GObj* second = GObjListAt(obj->parents, 1);
        GObj* third = GObjListAt(obj->parents, 2);
        if (!first || !second || !third) return false;
        if (first->objClass != kClassPoint && first->objClass != kClassStraight) return false;
        if (third->objClass != kClassPoint) return false;
        const int c = second->objClass;
        if (c != kClassStraight && c != kClassCircle && c != kClassPolygon && c != kClassInterior &&
            c != kClassAxis)
            return false;
    }
    if (obj->constraint == 70 && obj->objClass == kClassButton &&
        BtnOf(obj)->action == kBtnAnimate) {
        // Every parent has to be a point on a path; a single parent of another kind rules out the
        // whole button. An animate button without parents passes this loop.
        for (int i = 0; i < n; ++i) {
            GObj* p = GObjListAt(obj->parents, i);
            if (!p || p->constraint != kRowPointOnPath) return false;
        }
    }
    return true;
}

// Works in three steps whose order matters: pick the source text, cut it to the byte limit, then
// drop the markup characters. With neither a sketch title nor a file name the result is empty.
std::string WebExportPageTitle(const char16_t* sketchTitle, const char16_t* fileName) {
    std::u16string source;
    if (sketchTitle && sketchTitle[0]) {
        source = sketchTitle;
    } else if (fileName) {
        source = fileName;
        // Only the last extension goes, so "tri.v2.htm" becomes "tri.v2". A name without a dot is
        // kept whole.
        const size_t dot = source.rfind(u'.');
        if (dot != std::u16string::npos) source.resize(dot);
    }
    std::string utf8 = WebExportUtf8(source.data(), source.size());
    if (utf8.size() > kTitleBytes) {
        // Back to the start of the character that the limit would split.
        size_t cut = kTitleBytes;
        while (cut > 0 && (uint8_t(utf8[cut]) & 0xC0) == 0x80) --cut;
        // Continuation bytes have the bit pattern 10xxxxxx. If a three-byte character occupies
        // bytes 319 to 321, byte 320 is a continuation, cut steps back to 319 and the whole
        // character goes. If byte 320 starts a character, the full 320 bytes stay.
        utf8.resize(cut);
    }
    // Removing characters after the cut can only shorten the title, so the limit still holds.
    // Going byte by byte is sound because no byte of a multi-byte UTF-8 character equals one of
    // these four ASCII characters.
    std::string title;
    for (char c : utf8)
        if (c != '"' && c != '&' && c != '<' && c != '>') title += c;
    return title;
}

// Once the front sketch has been made current there is no early return: errors travel in rc to the
// end, so the previous sketch is put back on each path. Keep it that way when adding steps.
int WebExportPage(StreamHandle stream, DocRecord* doc, const char16_t* fileName) {
    SketchRecord* page = doc ? doc->frontPage : nullptr;
    // Tested before anything is written or switched, so a missing document or front sketch leaves
    // the stream and the current sketch as they were.
    if (!page) return kFileAccessDenied;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(page, &previous);
    const std::string title = WebExportPageTitle(page->title, fileName);
    // The map belongs to this call and the writer holds only a pointer to it, so the writer must
    // not outlive this function.
    std::unordered_map<const GObj*, uint32_t> marks;
    WebExportWriter w = {};
    w.stream = stream;
    w.fileName = fileName;
    w.marks = &marks;
    w.attribute = 1;
    bool leftOut = false;
    int rc = writeHead(stream, page, title);
    if (rc == 0) rc = writeAll(stream, {"<PARAM NAME=Construction VALUE=\"\r\n"});
    // The loop condition also tests rc, so the first stream error stops the walk, and the closing
    // writes below are skipped for the same reason.
    for (GObj* obj = page->firstObject; obj && rc == 0; obj = obj->listNext) {
        // Mark 0 means not handled yet. An object that already has a mark is passed over, so this
        // loop does not write it a second time.
        if (WebExportMarkOf(&w, obj) != 0) continue;
        const int r = WebExportWriteObject(obj, &w);
        // Being left out is not an error: the object is marked so that its children can see it,
        // and the walk goes on.
        if (r == kWebExportLeftOut) {
            marks[obj] = kWebMarkLeftOut;
            leftOut = true;
        } else if (r != 0) {
            rc = r;
        } else {
            // The counter is raised first and the mark is one more than the statement number: the
            // first object written is statement 1 with mark 2, the second is statement 2 with mark
            // 3. This keeps 0 and 1 from ever standing for a written object.
            ++w.written;
            marks[obj] = uint32_t(w.written + 1);
        }
    }
    // Ends the quoted VALUE that was opened before the loop, so it has to come after the last
    // statement and before the tail.
    if (rc == 0) rc = writeAll(stream, {"\">\r\n"});
    if (rc == 0) rc = writeTail(stream, title);
    // The selection changes only when the page was written in full and something was left out;
    // otherwise the user's selection is untouched. This runs while the front sketch is still
    // current, before the previous one is restored.
    if (rc == 0 && leftOut) {
        SelClearSelection();
        for (GObj* obj = page->firstObject; obj; obj = obj->listNext)
            if (!obj->hidden && WebExportMarkOf(&w, obj) == kWebMarkLeftOut) SelAddObject(obj);
    }
    SketchSetCurrent(previous, nullptr);
    if (rc) return rc;
    return leftOut ? kWebExportLeftOut : kWebExportDone;
}

namespace {

// State shared by the two callbacks of one save. The page writer reads doc and target;
// placeArchive reads target and sets archive, which WebExportSaveFile checks at the end.
struct WebSaveRun {
    DocRecord* doc;
    std::u16string target;
    bool archive = false;
};

// The name comes from the final target and not from the callback's own argument, so a sketch
// without a title gets the name the user chose.
int writeWebPage(StreamHandle handle, const char16_t*, void* context) {
    auto* run = static_cast<WebSaveRun*>(context);
    return WebExportPage(handle, run->doc, nameOf(run->target).c_str());
}

// The applet archive goes beside the page before the page is put in place; without it the
// page's result tells so (two more).
int placeArchive(int result, void* context) {
    // The return value of BuiltinFileCreate is not used. What counts is whether jrv5.jar exists in
    // the folder afterwards, so an archive that was already there is enough.
    auto* run = static_cast<WebSaveRun*>(context);
    const std::u16string folder = folderOf(run->target);
    BuiltinFileCreate(folder.c_str(), kBuiltinAppletArchive);
    std::string jar;
    run->archive = plat::WidePathToUtf8((folder + u"/jrv5.jar").c_str(), &jar) &&
                   plat::FileAccess(jar, F_OK) == 0;
    // Turns 16 into 18 and 17 into 19, which keeps the left-out information. Any other result is
    // passed on as it came, so a write error is not disguised as a missing archive.
    if (!run->archive && (result == kWebExportDone || result == kWebExportLeftOut)) result += 2;
    return result;
}

}  // namespace

// Runs the save with a WebSaveRun on the stack, which has to last only for the StreamSaveBeside
// call. The path must not be null, since a string is built from it; address may be null if the
// caller does not need it.
int WebExportSaveFile(const char16_t* path, DocRecord* doc, std::u16string* address) {
    // Cleared before the save, so after an error or with a missing archive the caller finds an
    // empty string and not an old address.
    if (address) address->clear();
    WebSaveRun run{doc, path};
    const int result = StreamSaveBeside(path, writeWebPage, &run, placeArchive);
    if (result < 20 && run.archive && address) *address = u"file://" + run.target;
    return result;
}
