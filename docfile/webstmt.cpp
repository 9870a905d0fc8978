/*
 * Builds the applet statement of one sketch object as text. WebExportWriteObject works on a copy
 * of the writer whose pending string collects the statement, so one given up halfway never reaches
 * the stream. The rule's argument kinds run through argument() in order, then writeStyle() adds
 * the bracketed style list. Two counters link these steps: listCount decides where commas go, and
 * valueCursor walks the object's values list, so the order of the kinds matters. Parents appear as
 * numbers taken from the export marks, so they must be marked before their children are written.
 */
#include "docfile/webstmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "calc/calcobj.h"
#include "calc/calctoken.h"
#include "calc/sampled.h"
#include "docfile/prefs.h"
#include "docfile/webexport.h"
#include "draw/viewscale.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "plat/textconv.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/btnmotion.h"
#include "tools/button.h"

// Red is the low byte, so 0x0000FF is red and 0xFF0000 is blue. writeStyle compares all 24 bits,
// so a colour one step away from a row is written as color(r,g,b).
const WebNamedColour WebNamedColours[kWebNamedColourCount] = {
    {.name = "black", .rgb = 0x000000},  {.name = "red", .rgb = 0x0000FF},
    {.name = "yellow", .rgb = 0x00FFFF}, {.name = "blue", .rgb = 0xFF0000},
    {.name = "white", .rgb = 0xFFFFFF},  {.name = "magenta", .rgb = 0xFF00FF},
    {.name = "cyan", .rgb = 0xFFFF00},   {.name = "green", .rgb = 0x00FF00},
};

// Looks up without inserting: an object that is absent from the map reads as 0, the same as when
// there is no map.
uint32_t WebExportMarkOf(const WebExportWriter* w, const GObj* obj) {
    if (!w->marks) return 0;
    const auto it = w->marks->find(obj);
    return it == w->marks->end() ? 0 : it->second;
}

// --- Primitives ---

std::string WebExportFormatNumber(double value) {
    char buffer[64];
    // to_chars ignores the locale. With 6 significant digits 1234567 becomes 1.23457e+06, and no
    // double comes near 64 characters in this form, so the error code is not looked at.
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

std::string WebExportUtf8(const char16_t* text, size_t length) {
    if (!text || length == 0) return {};
    // The cap keeps the length positive when it is narrowed to int.
    const int n = int(std::min<size_t>(length, 0x3FFFFFFF));
    // The first call measures and the second fills. The length is passed explicitly, so no
    // terminator is counted or written; a failed measurement gives 0 and hence an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, n, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(bytes, 0)), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, n, out.data(), bytes, nullptr, nullptr);
    return out;
}

int WebExportWriteText(std::string_view text, WebExportWriter* w) {
    // While a statement is being built, text goes to the string and the result is 0, so stream
    // errors can arise only when the finished text is written.
    if (w->pending) {
        w->pending->append(text);
        return 0;
    }
    return text.empty() ? 0 : StreamWrite(uint32_t(text.size()), text.data(), w->stream);
}

int WebExportWriteChar(char c, WebExportWriter* w) {
    return WebExportWriteText(std::string_view(&c, 1), w);
}

int WebExportWriteInt(int64_t value, WebExportWriter* w) {
    // The longest 64-bit value, with its sign, takes 20 characters.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return WebExportWriteText(std::string_view(buffer, size_t(r.ptr - buffer)), w);
}

int WebExportWriteNumber(double value, WebExportWriter* w) {
    if (!std::isfinite(value)) return kWebExportLeftOut;
    return WebExportWriteText(WebExportFormatNumber(value), w);
}

int WebExportWriteQuoted(std::string_view utf8, WebExportWriter* w) {
    std::string out = "'";
    // Going byte by byte is correct for UTF-8, because the three replaced characters are ASCII and
    // never occur inside a multi-byte sequence. For example a"b;c becomes 'a''''b:c'.
    for (char c : utf8) {
        if (c == '\'')
            out += "''";
        else if (c == '"')
            out += "''''";
        else if (c == ';')
            out += ':';
        else
            out += c;
    }
    out += '\'';
    return WebExportWriteText(out, w);
}

int WebExportWriteSeparator(WebExportWriter* w) {
    // The first item of a list gets no comma. Whoever starts a new list must set listCount back to
    // 0, or its first item would begin with one.
    const int rc = w->listCount > 0 ? WebExportWriteChar(',', w) : 0;
    ++w->listCount;
    return rc;
}

namespace {

// A separated number or integer of an argument list.
int number(double v, WebExportWriter* w) {
    // Tested before the separator, so a value that is not finite neither adds a comma nor counts
    // as an item.
    if (!std::isfinite(v)) return kWebExportLeftOut;
    const int rc = WebExportWriteSeparator(w);
    return rc ? rc : WebExportWriteNumber(v, w);
}
int integer(int64_t v, WebExportWriter* w) {
    const int rc = WebExportWriteSeparator(w);
    return rc ? rc : WebExportWriteInt(v, w);
}
int quoted(std::string_view text, WebExportWriter* w) {
    const int rc = WebExportWriteSeparator(w);
    // Without full style the text is replaced by an empty pair of quotes rather than dropped, so
    // the arguments after it keep their positions.
    return rc ? rc : WebExportWriteQuoted(w->fullStyle ? text : std::string_view(), w);
}

GObj* parentAt(GObj* obj, int i) {
    return GObjListAt(obj->parents, i);
}

// The applet number of an object: its mark less one; -1 when it was not written.
int64_t appletNumber(const WebExportWriter* w, GObj* obj) {
    const uint32_t mark = obj ? WebExportMarkOf(w, obj) : 0;
    // Marks 0 and 1 carry no applet number; mark 2 is applet object 1, mark 3 object 2.
    return mark >= 2 ? int64_t(mark) - 1 : -1;
}

int parentNumber(WebExportWriter* w, GObj* parent) {
    const int64_t n = appletNumber(w, parent);
    // A parent without a number ends the statement, so leaving out an object also leaves out those
    // whose statements refer to it.
    return n < 0 ? kWebExportLeftOut : integer(n, w);
}

// The next double of the values list (two words); false past its end.
bool nextDouble(WebExportWriter* w, double* out) {
    int count = 0;
    const uint32_t* items = ArenaCountAndPointer(w->obj->values, &count);
    // The cursor counts 32-bit words, and a double needs two of them. When fewer remain, neither
    // the cursor nor *out changes.
    if (!items || w->valueCursor + 2 > count) return false;
    // Copied bytewise, since a list of 32-bit words need not be aligned for a double.
    std::memcpy(out, items + w->valueCursor, sizeof *out);
    w->valueCursor += 2;
    return true;
}

// Moves the cursor past up to n doubles that the statement does not write.
void skipDoubles(WebExportWriter* w, int n) {
    const int count = ArenaCountOf(w->obj->values);
    // Stops at the last whole double, so short lists are no failure: with 5 words, the cursor at 2
    // and n = 2, the result is min(4, 6) = 4.
    w->valueCursor = std::min(count - count % 2, w->valueCursor + 2 * n);
}

// Pixels per unit of the current sketch's distance unit; 1 for pixels.
double pixelsPerUnit() {
    const int unit = CurrentSketch ? CurrentSketch->settings.distanceUnit : 0;
    // Units 1 and 2 have a factor in the preferences; any other unit counts as pixels. A factor
    // that is not positive also becomes 1, so callers can divide by the result.
    const double f = unit > 0 && unit < 3 ? KernelPrefs.unitFactors[unit] : 1.0;
    return f > 0 ? f : 1.0;
}

// The object's caption as plain UTF-8 text.
std::string captionText(GObj* obj) {
    // The class test must come before the cast below: these three classes are the ones read as a
    // TextObject.
    if (obj->objClass != kClassText && obj->objClass != kClassMeasure &&
        obj->objClass != kClassCalc)
        return {};
    MfsNode* tree = reinterpret_cast<TextObject*>(obj)->tree;
    if (!tree) return {};
    MfsWriteContext context = {};
    context.flags = kMfsWritePlain | kMfsWriteChoicesResolved;
    // The first pass has no buffer and returns the length; the second writes into a string of
    // exactly that size.
    const size_t n = MfsWriteTemplate(tree, nullptr, 0, &context);
    std::string text(n, '\0');
    if (n) MfsWriteTemplate(tree, text.data(), n, &context);
    return text;
}

// The caption up to its first '=' (':' for coordinates) and one blank after it; empty without.
std::string captionPrefix(GObj* obj) {
    const std::string text = captionText(obj);
    const size_t at = text.find(obj->constraint == 57 ? ':' : '=');
    if (at == std::string::npos) return {};
    // "m AB = 3.5" gives "m AB = ", and with constraint 57 "A: (1, 2)" gives "A: ". A second blank
    // after the sign would not be kept.
    return text.substr(0, at + 1) + (at + 1 < text.size() && text[at + 1] == ' ' ? " " : "");
}

std::string labelText(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelRecordText(&obj->label, &length);
    // A label without text gives an empty string, and a negative length counts as 0.
    return text ? WebExportUtf8(text, size_t(std::max(length, 0))) : std::string();
}

// The position relative to the window's top-left corner.
int position(WebExportWriter* w) {
    GObj* obj = w->obj;
    // Without a current sketch the rectangle is all zero, so the coordinates are written
    // unshifted.
    const Rect16 window = CurrentSketch ? CurrentSketch->window : Rect16{};
    // The corner of the bounds serves the classes that have no case of their own below, such as
    // buttons.
    double x = obj->bounds.left, y = obj->bounds.top;
    if (obj->objClass == kClassPoint) {
        const GeomPoint p = PointObjPosition(obj);
        x = p.x;
        y = p.y;
    } else if (obj->objClass == kClassText || obj->objClass == kClassMeasure ||
               obj->objClass == kClassCalc) {
        auto* t = reinterpret_cast<TextObject*>(obj);
        // A tree marked dirty is dispatched before x, y and the ascent are read, so this has to
        // stay ahead of the next two lines.
        if (t->tree && t->tree->dirty) ObjClassTextDispatch(obj);
        x = t->x;
        // Adds the ascent to y: with y = 100, an ascent of 12 and a window top of 40, the number
        // written is 72.
        y = t->y + (t->tree ? t->tree->ascent : 0);
        // Measures and calculations are shifted by the text margins as well; plain texts are not.
        if (obj->objClass != kClassText) {
            x += DrawMetrics.textMarginX;
            y += DrawMetrics.textMarginY;
        }
    }
    int rc = number(x - window.left, w);
    return rc ? rc : number(y - window.top, w);
}

// The postfix program, token by token, each followed by a blank.
int expression(WebExportWriter* w) {
    auto* c = reinterpret_cast<CalcObject*>(w->obj);
    const ExprProgram& p = c->program;
    const bool plain = c->form == kCalcFormCalculation;
    std::string out;
    for (int i = 0; i < p.codeLength; ++i) {
        const uint16_t code = p.code[i];
        const int category = CalcTokenCategory(code);
        const int index = CalcTokenIndex(code);
        if (category == kTokCatOperator || category == kTokCatFunction) {
            for (const AppletTokenName& row : AppletTokenNames)
                if (row.token == code) out += std::string(row.name) + " ";
        } else if (category == kTokCatNumber && index == 0 && !plain) {
            out += "x ";
        } else if (category == kTokCatNumber || category == kTokCatAngle ||
                   category == kTokCatDistance) {
            // An index outside the constant pool ends the statement instead of reading past the
            // pool.
            if (index >= p.constantCount || !p.pool) return kWebExportLeftOut;
            const double v = p.pool[index];
            if (!std::isfinite(v)) return kWebExportLeftOut;
            // The sign is written as a postfix operator after the magnitude: -2.5 becomes "2.5 !
            // ".
            out += WebExportFormatNumber(std::fabs(v)) + (v < 0 ? " ! " : " ");
        } else if (category == kTokCatValue) {
            // Values and functions are named by letter: value index 2 becomes C, call index 1
            // becomes @fB.
            out += char('A' + index);
            out += ' ';
        } else if (category == kTokCatCall) {
            out += "@f";
            out += char('A' + index);
            out += ' ';
        }
    }
    const int rc = WebExportWriteSeparator(w);
    // Calls the writer directly instead of quoted(), which would empty the expression of a hidden
    // object that lacks full style.
    return rc ? rc : WebExportWriteQuoted(out, w);
}

// The toggle button's two captions, 'hide|show'; only for hide and show buttons.
int toggleCaptions(WebExportWriter* w) {
    ButtonObject* b = BtnOf(w->obj);
    if (b->action != kBtnHide && b->action != kBtnShow) return kWebExportLeftOut;
    const int action = b->action;
    char16_t hide[256], show[256];
    // The caption is asked for under each action in turn by changing the live button. Nothing may
    // return between here and the line that puts the old action back, or the button would keep the
    // wrong one.
    b->action = kBtnHide;
    BtnCaptionTextBody(w->obj, hide, 256);
    b->action = kBtnShow;
    BtnCaptionTextBody(w->obj, show, 256);
    b->action = action;
    // Ends both buffers at their last element, so the length search below cannot run past them.
    hide[255] = show[255] = 0;
    const std::string text = WebExportUtf8(hide, std::char_traits<char16_t>::length(hide)) + "|" +
                             WebExportUtf8(show, std::char_traits<char16_t>::length(show));
    return quoted(text, w);
}

// The animate button's motions as four lists: object and path, speed, direction bit, single pass.
int motions(WebExportWriter* w) {
    GObj* obj = w->obj;
    const int n = ArenaCountOf(obj->parents);
    // Every parent needs a whole record in the values list; this test covers all the reads made
    // through record().
    if (ArenaCountOf(obj->values) < n * kMotionRecordWords) return kWebExportLeftOut;
    auto record = [&](int i, int word) {
        return ArenaItems(obj->values)[i * kMotionRecordWords + word];
    };
    int rc = 0;
    for (int list = 0; list < 4 && rc == 0; ++list) {
        // Closes one list and opens the next. Two points give a shape like
        // (2,1,4,3)(1,1)(0,0)(1,1), with the outer brackets written by WebExportWriteObject.
        if (list > 0) {
            rc = WebExportWriteText(")(", w);
            w->listCount = 0;
        }
        for (int i = 0; i < n && rc == 0; ++i) {
            GObj* point = parentAt(obj, i);
            // The path is the moving point's own first parent, not a parent of the button.
            GObj* path = point ? parentAt(point, 0) : nullptr;
            if (!path) return kWebExportLeftOut;
            const uint32_t flags = record(i, 0);
            const int direction = int((flags & kMotionRecDirection) >> kMotionRecDirectionShift);
            switch (list) {
                case 0:
                    rc = parentNumber(w, point);
                    if (rc == 0) rc = parentNumber(w, path);
                    break;
                case 1: {
                    const double speed = GeomPackedToDouble(record(i, 1));
                    rc = integer(
                        std::isfinite(speed) && speed > 1 ? int64_t(std::min(speed, 1e9)) : 1, w);
                    break;
                }
                case 2:
                    rc = integer(flags >> 31, w);
                    break;
                default: {
                    // A straight path is passed once unless the direction is 2; classes from
                    // circle to interior only when it is 0. The range test depends on the numeric
                    // order of the class constants.
                    const bool once = (direction != 2 && path->objClass == kClassStraight) ||
                                      (direction == 0 && path->objClass >= kClassCircle &&
                                       path->objClass <= kClassInterior);
                    rc = integer(once ? 1 : 0, w);
                }
            }
        }
    }
    return rc;
}

int argument(int kind, WebExportWriter* w) {
    GObj* obj = w->obj;
    const int parents = ArenaCountOf(obj->parents);
    double v = 0;
    // The kinds come from the export rule. One that reads the values list starts where the
    // previous one stopped, so reordering kinds in a rule changes which doubles they get.
    switch (kind) {
        case 1:
        case 16:
            return position(w);
        case 2:
        case 3:
        case 4:
        case 5: {
            // Kind 5 (loci): the traced object, the driver, the driver's path.
            static constexpr int locusOrder[] = {0, 2, 1};
            const int n = kind == 5 ? 3 : parents;
            int rc = 0;
            for (int i = 0; i < n && rc == 0; ++i) {
                int at = i;
                if (kind == 3) at = parents - 1 - i;
                // With parents A, B, C, kind 2 writes A, B, C; kind 3 writes C, B, A; kind 4
                // writes B, C, A. Without parents the loop does not run, so the remainder never
                // divides by zero.
                if (kind == 4) at = (i + 1) % parents;
                if (kind == 5) at = locusOrder[i];
                GObj* parent = parentAt(obj, at);
                rc = parent ? parentNumber(w, parent) : kWebExportLeftOut;
            }
            return rc;
        }
        case 6:
            // Reset so that the first argument of the new list gets no comma.
            w->listCount = 0;
            return WebExportWriteText(")(", w);
        case 7:
            return nextDouble(w, &v) ? number(v, w) : kWebExportLeftOut;
        case 8: {
            const int option = BtnOf(obj)->flags;
            // Maps 0, 1, 2 to 1, 3, 5 and any other value to 0.
            return integer(option == 0 ? 1 : option == 1 ? 3 : option == 2 ? 5 : 0, w);
        }
        case 9: {
            // Pixels, then the entered value and its unit (absent in older lists): the pixels in
            // the sketch's unit.
            if (!nextDouble(w, &v)) return kWebExportLeftOut;
            skipDoubles(w, 2);
            // At 40 pixels per unit, a stored 100 is written as 2.5.
            return number(v / pixelsPerUnit(), w);
        }
        case 10: {
            // Sine and cosine, then the entered angle and its unit (absent in older lists).
            double c = 0;
            if (!nextDouble(w, &v) || !nextDouble(w, &c)) return kWebExportLeftOut;
            skipDoubles(w, 2);
            // The sine is stored first, as atan2 expects, and the sign is turned: sine 1 and
            // cosine 0 give -1.5708.
            return number(-std::atan2(v, c), w);
        }
        case 11:
            return quoted(labelText(obj), w);
        case 12:
            return quoted(captionPrefix(obj), w);
        case 13:
        case 22:
            return quoted(captionText(obj), w);
        case 14:
            if (obj->objClass != kClassCalc) return kWebExportLeftOut;
            return number(reinterpret_cast<CalcObject*>(obj)->part.num.value, w);
        case 15:
            return obj->objClass == kClassCalc ? expression(w) : kWebExportLeftOut;
        case 17: {
            GObj* path = parentAt(obj, 0);
            // On a circle or arc the place is stored as sine and cosine, two doubles; on other
            // paths it is a single double, written as it is.
            if (path && (path->objClass == kClassCircle || path->objClass == kClassArc)) {
                double c = 0;
                if (!nextDouble(w, &v) || !nextDouble(w, &c)) return kWebExportLeftOut;
                return number(-std::atan2(v, c), w);
            }
            return nextDouble(w, &v) ? number(v, w) : kWebExportLeftOut;
        }
        case 18: {
            double u = 0, vv = 0;
            if (!nextDouble(w, &v) || !nextDouble(w, &u) || !nextDouble(w, &vv))
                return kWebExportLeftOut;
            // The first double scales the other two, and the second product changes sign: 2, 0.6,
            // 0.8 gives 1.2,-1.6.
            const int rc = number(v * u, w);
            return rc ? rc : number(-(v * vv), w);
        }
        case 19:
        case 24:
            if (obj->objClass != kClassSampled) return kWebExportLeftOut;
            // Kind 24 is narrower than 19: it also needs a function plot genus below 77.
            if (kind == 24 && !(GenusIsA(obj->genus, kGenusFunctionPlot) && obj->genus < 77))
                return kWebExportLeftOut;
            return integer(SampledAsCurve(obj)->domain.sampleCount, w);
        case 20: {
            double start = 0, end = 0;
            int mode = 0;
            // The call fills the end before the start, while the statement wants start, end, mode.
            if (!ParamColorGetRange(obj, &end, &mode, &start)) return kWebExportLeftOut;
            int rc = number(start, w);
            if (rc == 0) rc = number(end, w);
            return rc ? rc : integer(mode, w);
        }
        case 21:
            return obj->objClass == kClassButton ? toggleCaptions(w) : kWebExportLeftOut;
        case 23: {
            if (obj->objClass != kClassSampled ||
                !(GenusIsA(obj->genus, kGenusFunctionPlot) && obj->genus < 77))
                return kWebExportLeftOut;
            const SampledDomain& d = SampledAsCurve(obj)->domain;
            const int rc = number(d.minimum, w);
            return rc ? rc : number(d.maximum, w);
        }
        case 25:
            return obj->objClass == kClassButton ? motions(w) : kWebExportLeftOut;
        default:
            // An unknown kind writes nothing and does not stop the statement.
            return 0;
    }
}

int styleItem(std::string_view item, WebExportWriter* w) {
    // The bracket opens with the first item, so an object without style items gets no brackets at
    // all.
    const int rc = WebExportWriteText(w->listCount == 0 ? "[" : ",", w);
    ++w->listCount;
    return rc ? rc : WebExportWriteText(item, w);
}

int writeStyle(WebExportWriter* w) {
    GObj* obj = w->obj;
    // m is what the rule allows and c what the object's class offers. Colour, trace, line and
    // point size need both, plus full style; "hidden" needs neither full style nor c.
    const uint32_t m = w->rule->styleMask;
    const ObjClassRow& row = ObjClassTable[obj->objClass];
    const uint32_t c = row.propertyMask ? row.propertyMask(obj) : 0;
    const bool full = w->fullStyle;
    // The argument lists have left a count behind; without the reset the first item would start
    // with a comma instead of the bracket.
    w->listCount = 0;
    int rc = 0;
    if (full && obj->objClass == kClassPoint && obj->label.shown) {
        std::string item = "label(";
        // A second copy with its own string catches the quoted label, so that "label(...)" reaches
        // styleItem as one item.
        WebExportWriter quote = *w;
        std::string q;
        quote.pending = &q;
        WebExportWriteQuoted(labelText(obj), &quote);
        rc = styleItem(item + q + ")", w);
    }
    if (rc == 0 && full && (m & 2) && (c & 2)) {
        // The top byte is cleared because the table and the split into components expect 24 bits.
        // For 0x204080 the result is color(128,64,32).
        const uint32_t rgb = obj->colour & 0xFFFFFF;
        std::string item;
        for (const WebNamedColour& named : WebNamedColours)
            if (named.rgb == rgb) {
                item = named.name;
                break;
            }
        if (item.empty())
            item = "color(" + std::to_string(rgb & 0xFF) + "," + std::to_string((rgb >> 8) & 0xFF) +
                   "," + std::to_string(rgb >> 16) + ")";
        rc = styleItem(item, w);
    }
    if (rc == 0 && (m & 1) && obj->hidden) rc = styleItem("hidden", w);
    if (rc == 0 && full && (m & 0x10) && obj->traced && (c & 1)) rc = styleItem("traced", w);
    if (rc == 0 && full && (m & 8) && (c & 8)) {
        // Width 1 has a null entry and gets no item; so do widths outside the table, and dash
        // values other than 0 and 1.
        static const char* const weights[] = {"hairline", nullptr, "mediumLine", "thick"};
        if (obj->lineWidth >= 0 && obj->lineWidth < 4 && weights[obj->lineWidth])
            rc = styleItem(weights[obj->lineWidth], w);
        if (rc == 0 && (obj->lineDash == 0 || obj->lineDash == 1))
            rc = styleItem(obj->lineDash == 0 ? "dotted" : "dashed", w);
    }
    if (rc == 0 && full && (m & 0x20) && (c & 0x10)) {
        static const char* const sizes[] = {"dot", nullptr, "mediumPoint", "large"};
        if (obj->pointSize >= 0 && obj->pointSize < 4 && sizes[obj->pointSize])
            rc = styleItem(sizes[obj->pointSize], w);
    }
    if (rc == 0 && w->listCount > 0) rc = WebExportWriteChar(']', w);
    return rc;
}

}  // namespace

int WebExportFullStyle(GObj* obj) {
    if (!obj->hidden) return 1;
    // Looks at direct children only. The class is tested before BtnOf reads the action, because
    // constraint 70 alone does not show that the child is a button.
    const int count = ArenaCountOf(obj->children);
    for (int i = 0; i < count; ++i) {
        GObj* child = GObjListAt(obj->children, i);
        if (!child) continue;
        if (child->constraint == 87 || child->constraint == 104) return 1;
        if (child->constraint == 70 && child->objClass == kClassButton &&
            (BtnOf(child)->action == kBtnHide || BtnOf(child)->action == kBtnShow))
            return 1;
    }
    return 0;
}

int WebExportWriteObject(GObj* obj, WebExportWriter* w) {
    if (!WebExportObjectSupported(obj, w)) return kWebExportLeftOut;
    const WebExportRule* rule = WebExportFindRule(obj);
    if (!rule) return kWebExportLeftOut;
    std::string statement;
    // The copy shares the stream and the marks but has its own cursors. The caller's record is not
    // changed here, so counting the statement and marking the object are up to the caller.
    WebExportWriter s = *w;
    s.pending = &statement;
    s.obj = obj;
    s.rule = rule;
    s.fullStyle = WebExportFullStyle(obj);
    s.valueCursor = 0;
    s.listCount = 0;
    // Results are ignored for these fixed parts, since writing to the pending string returns 0.
    WebExportWriteChar('{', &s);
    WebExportWriteInt(w->written + 1, &s);
    WebExportWriteText("} ", &s);
    WebExportWriteText(rule->name, &s);
    WebExportWriteChar('(', &s);
    for (uint8_t kind : rule->args) {
        if (kind == 0) continue;
        const int rc = argument(kind, &s);
        // Returning here discards the local string with everything collected so far.
        if (rc) return rc;
    }
    WebExportWriteChar(')', &s);
    int rc = writeStyle(&s);
    if (rc) return rc;
    WebExportWriteText(";\r\n", &s);
    if (!w->attribute) return WebExportWriteText(statement, w);
    // Inside the attribute value the browser decodes references: '&' and '<' are written as
    // references so that what it hands the applet is exactly the statement.
    std::string escaped;
    // Works from the unescaped statement in a single pass, so the '&' of a reference just added is
    // not escaped again.
    for (char c : statement) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else
            escaped += c;
    }
    return WebExportWriteText(escaped, w);
}
