#!/usr/bin/python3
"""Checks exported web pages with an HTML5 parser and a statement checker of its own.

    webpage_check.py PAGE EXPECT [PAGE EXPECT ...]

EXPECT holds, one per line (UTF-8): the page title, the applet's width, its height, then the
statements the writer reported, as written into the page (with '&amp;' and '&lt;' escapes). The
page is read by html5lib, the parsing algorithm browsers use; the checks are:
- the title, and the APPLET element's CODE, ARCHIVE, WIDTH and HEIGHT;
- the PARAM elements: their names, MinGrammarVersion 2, the background bytes, a numeric
  PixelsPerLengthUnit, and the "Construction" value a browser decodes, equal to the statements;
- every statement, by a grammar and table written here from the statement language alone:
  numbered 1 to k in order, each object reference naming an earlier statement, a known statement
  name with arguments and list breaks of its kinds, quoted texts with their escapes, expressions
  of known tokens, and style items from the allowed set in their order.
Prints one line per fault and exits 1 when there is any.
"""
import re
import sys

import html5lib

# Statement name -> the argument kinds of each row with that name (kind 6 starts the next list).
ROWS = {
    "FixedPoint": [(1,)], "Point": [(1,)], "Midpoint": [(2,)], "Segment": [(3,)], "Ray": [(3,)],
    "Line": [(3,)], "Circle": [(2,)], "Circle by radius": [(2,)], "Perpendicular": [(3,)],
    "Parallel": [(3,)], "Bisector": [(2,)], "Polygon": [(2,)], "Intersect": [(2,)],
    "Circle interior": [(2,)], "Intersect1": [(2,)], "Intersect2": [(2,)],
    "Point on object": [(2, 17)], "Reflection": [(2,)], "VectorTranslation": [(2,)],
    "Rotation/MeasuredAngle": [(2,)], "Translation": [(2, 9, 9), (2, 18)],
    "Translation/MarkedAngle/FixedDistance": [(2, 9)],
    "Translation/MarkedAngle/MarkedDistance": [(2,)],
    "Translation/FixedAngle/MarkedDistance": [(2, 10)], "UnitPoint": [(2, 7)],
    "SquareUnitPoint": [(2,)], "HorizontalAxis": [(2,)], "VerticalAxis": [(2,)],
    "CoordSysByAxes": [(2,)], "RectangularUnitPoint": [(2, 7)], "PlotXY": [(4,)],
    "PlotFixedXY": [(2, 7, 7)], "Coordinates": [(2, 1, 12)], "Abscissa": [(2, 1, 12)],
    "Ordinate": [(2, 1, 12)], "CoordinateDistance": [(2, 1, 12)], "Rotation": [(2, 10)],
    "Rotation/MarkedAngle": [(2,)], "Dilation": [(2, 7)], "Dilation/SegmentRatio": [(2,)],
    "Dilation/3PtRatio": [(2,)], "Dilation/MarkedRatio": [(2,)], "Length": [(2, 1, 12)],
    "Angle": [(2, 1, 12)], "Perimeter": [(2, 1, 12)], "Circumference": [(2, 1, 12)],
    "Radius": [(2, 1, 12)], "Area": [(2, 1, 12)], "Slope": [(2, 1, 12)],
    "Distance": [(3, 1, 12)], "Parameter": [(14, 1, 12)], "FixedText": [(1, 13)],
    "Calculate": [(1, 12, 15, 6, 2)], "Function": [(1, 22, 15, 6, 2)],
    "FunctionPlot": [(2, 19, 23, 24)], "Ratio/Segments": [(2, 1, 12)],
    "Ratio/Points": [(2, 1, 12)], "ToggleVisibilityButton": [(16, 21, 6, 2)],
    "HideButton": [(16, 11, 6, 2)], "ShowButton": [(16, 11, 6, 2)],
    "MoveButton": [(16, 8, 11, 6, 3)], "AnimateButton": [(16, 11, 6, 25)], "Locus": [(5, 19)],
    "Colorized_Spectrum": [(2, 20)], "Colorized_Grayscale": [(2, 20)],
    "Colorized_RGB": [(2, 20)], "Colorized_HSV": [(2, 20)], "PeggedText": [(2,)],
}

NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?(e[+-][0-9]{2,3})?$")
INTEGER = re.compile(r"-?(0|[1-9][0-9]*)$")
COLOUR_NAMES = {"black", "red", "yellow", "blue", "white", "magenta", "cyan", "green"}
# Style items in the order they are written.
STYLE_ORDER = [
    ("label", None), ("colour", COLOUR_NAMES), ("hidden", {"hidden"}), ("traced", {"traced"}),
    ("weight", {"hairline", "mediumLine", "thick"}), ("dash", {"dotted", "dashed"}),
    ("size", {"dot", "mediumPoint", "large"}),
]
OPERATORS = {"+", "-", "*", "/", "^", "!", "@sin_", "@cos_", "@tan_", "@asin", "@acos", "@atan",
             "@abs_", "@sqrt", "@log_", "@ln__", "@trnc", "@rond", "@sgn_", "x"}


class Text(str):
    """A quoted text item, already unescaped."""


def read_quoted(s, at):
    """Reads a quoted text starting at s[at] == "'"; returns (text, index after it)."""
    out = []
    at += 1
    while at < len(s):
        c = s[at]
        if c == "'":
            if at + 1 < len(s) and s[at + 1] == "'":
                out.append("'")
                at += 2
                continue
            return Text("".join(out)), at + 1
        if c in ';"\r\n':
            raise ValueError("unescaped %r inside a quoted text" % c)
        out.append(c)
        at += 1
    raise ValueError("a quoted text is not closed")


def parse_items(s, at, close):
    """Items separated by ',' up to the closing character; returns (items, index after it)."""
    items = []
    if s[at:at + 1] == close:
        return items, at + 1
    while True:
        if s[at:at + 1] == "'":
            item, at = read_quoted(s, at)
        else:
            end = at
            depth = 0
            while end < len(s) and (depth or s[end] not in "," + close):
                if s[end] == "'":  # a quoted text inside a style item
                    end = read_quoted(s, end)[1]
                    continue
                depth += {"(": 1, ")": -1}.get(s[end], 0) if close == "]" else 0
                end += 1
            item = s[at:end]
            at = end
            if not item:
                raise ValueError("an empty item")
        items.append(item)
        if at >= len(s):
            raise ValueError("a list is not closed")
        if s[at] == close:
            return items, at + 1
        at += 1  # ','


def parse_statement(s):
    m = re.match(r"\{([1-9][0-9]*)\} ([A-Za-z0-9_/ ]+?)\(", s)
    if not m:
        raise ValueError("no number and name")
    number, name = int(m.group(1)), m.group(2)
    at = m.end() - 1
    lists = []
    while s[at:at + 1] == "(":
        items, at = parse_items(s, at + 1, ")")
        lists.append(items)
    style = None
    if s[at:at + 1] == "[":
        style, at = parse_items(s, at + 1, "]")
    if s[at:] != ";":
        raise ValueError("the statement does not end in ';' after its lists")
    return number, name, lists, style


def is_number(item):
    return not isinstance(item, Text) and NUMBER.match(item) is not None


def is_int(item):
    return not isinstance(item, Text) and INTEGER.match(item) is not None


def is_reference(item, number):
    """An object reference: the number of an earlier statement."""
    return is_int(item) and 1 <= int(item) < number


def check_expression(text):
    if text and not text.endswith(" "):
        raise ValueError("expression %r: a token without its blank" % text)
    for token in text.split(" ")[:-1]:
        if token in OPERATORS or re.fullmatch(r"[A-Z]|@f[A-Z]", token):
            continue
        if NUMBER.match(token) and not token.startswith("-"):
            continue
        raise ValueError("expression %r: unknown token %r" % (text, token))


def match_list(kinds, items, number, least_parents):
    """True when the items of one list are what the kinds write, in order; a parent list that
    opens the statement names at least least_parents objects."""

    def take(k, rest):
        # Every way the kind can take items from the front of rest: yields what remains.
        if k in (1, 16, 18, 23):
            if len(rest) >= 2 and is_number(rest[0]) and is_number(rest[1]):
                yield rest[2:]
        elif k in (7, 9, 10, 14, 17):
            if rest and is_number(rest[0]):
                yield rest[1:]
        elif k in (8,):
            if rest and rest[0] in ("0", "1", "3", "5"):
                yield rest[1:]
        elif k in (19, 24):
            if rest and is_int(rest[0]) and int(rest[0]) >= 0:
                yield rest[1:]
        elif k == 20:
            if len(rest) >= 3 and is_number(rest[0]) and is_number(rest[1]) and is_int(rest[2]):
                yield rest[3:]
        elif k in (11, 12, 13, 22):
            if rest and isinstance(rest[0], Text):
                yield rest[1:]
        elif k == 15:
            if rest and isinstance(rest[0], Text):
                check_expression(rest[0])
                yield rest[1:]
        elif k == 21:
            # Both captions, or an empty text for a hidden button that nothing shows.
            if rest and isinstance(rest[0], Text) and (rest[0] == "" or "|" in rest[0]):
                yield rest[1:]
        elif k == 5:
            if len(rest) >= 3 and all(is_reference(r, number) for r in rest[:3]):
                yield rest[3:]
        elif k in (2, 3, 4):
            n = 0
            while n < len(rest) and is_reference(rest[n], number):
                n += 1
            for used in range(n, least_parents - 1, -1):
                yield rest[used:]

    def walk(ks, rest):
        if not ks:
            return not rest
        return any(walk(ks[1:], remaining) for remaining in take(ks[0], rest))

    return walk(list(kinds), list(items))


def check_arguments(name, lists, number):
    for kinds in ROWS[name]:
        groups = [[]]
        for k in kinds:
            if k == 6:
                groups.append([])
            elif k == 25:
                groups[-1].append(25)
            else:
                groups[-1].append(k)
        expected = []
        for g in groups:
            if 25 in g:  # the motions open the list the break started, then three more
                expected.extend(["motions"] * 4)
            else:
                expected.append(g)
        if len(expected) != len(lists):
            continue
        ok = True
        for index, (kinds_of_list, items) in enumerate(zip(expected, lists)):
            if kinds_of_list == "motions":
                continue
            if not match_list(kinds_of_list, items, number, 1 if index == 0 else 0):
                ok = False
                break
        if ok and "motions" in expected:
            paths, speeds, directions, single = lists[-4:]
            k = len(speeds)
            if len(paths) != 2 * k or len(directions) != k or len(single) != k:
                raise ValueError("the four motion lists do not agree in length")
            if not all(is_reference(p, number) for p in paths):
                raise ValueError("a motion names no earlier statement")
            if not all(is_int(v) and int(v) >= 1 for v in speeds):
                raise ValueError("a motion speed below 1")
            if not all(v in ("0", "1") for v in directions + single):
                raise ValueError("a motion flag other than 0 or 1")
        if ok:
            return
    raise ValueError("arguments %r do not fit %s" % (lists, name))


def check_style(style):
    last = -1
    for item in style:
        if isinstance(item, Text):
            raise ValueError("a quoted style item")
        if item.startswith("label("):
            text, end = read_quoted(item, len("label("))
            if item[end:] != ")":
                raise ValueError("style item %r" % item)
            place = 0
        elif re.fullmatch(r"color\(([0-9]+),([0-9]+),([0-9]+)\)", item):
            if any(int(v) > 255 for v in re.findall(r"[0-9]+", item)):
                raise ValueError("colour byte above 255 in %r" % item)
            place = 1
        else:
            place = next((i for i, (_, names) in enumerate(STYLE_ORDER)
                          if names and item in names), None)
            if place is None:
                raise ValueError("unknown style item %r" % item)
        if place <= last:
            raise ValueError("style item %r out of order" % item)
        last = place


def check_statements(statements):
    faults = []
    for i, s in enumerate(statements, 1):
        try:
            number, name, lists, style = parse_statement(s)
            if number != i:
                raise ValueError("numbered %d, expected %d" % (number, i))
            if name not in ROWS:
                raise ValueError("unknown statement name %r" % name)
            check_arguments(name, lists, number)
            if style is not None:
                if not style:
                    raise ValueError("an empty style list")
                check_style(style)
        except ValueError as e:
            faults.append("statement %r: %s" % (s, e))
    return faults


def unescape(text):
    return text.replace("&lt;", "<").replace("&amp;", "&")


def check_page(page_path, expect_path):
    with open(expect_path, encoding="utf-8", newline="\n") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    title, width, height, written = lines[0], lines[1], lines[2], lines[3:]
    with open(page_path, "rb") as f:
        document = html5lib.parse(f.read(), treebuilder="etree", namespaceHTMLElements=False,
                                  transport_encoding="utf-8")
    faults = []
    found = document.find(".//title")
    if found is None or (found.text or "") != title:
        faults.append("title %r, expected %r" % (None if found is None else found.text, title))
    applets = document.findall(".//applet")
    if len(applets) != 1:
        return faults + ["%d APPLET elements" % len(applets)]
    applet = applets[0]
    for key, value in (("code", "DVN.class"), ("archive", "jrv5.jar"), ("codebase", "."),
                       ("width", width), ("height", height)):
        if applet.get(key) != value:
            faults.append("APPLET %s=%r, expected %r" % (key, applet.get(key), value))
    params = {}
    for p in applet.iter("param"):
        if p.get("name") in params:
            faults.append("PARAM %s twice" % p.get("name"))
        params[p.get("name")] = p.get("value")
    allowed = {"MinGrammarVersion", "MeasureInDegrees", "DirectedAngles", "PixelsPerLengthUnit",
               "BackRed", "BackGreen", "BackBlue", "Construction"}
    for name in params:
        if name not in allowed:
            faults.append("unknown PARAM %r" % name)
    if params.get("MinGrammarVersion") != "2":
        faults.append("MinGrammarVersion %r" % params.get("MinGrammarVersion"))
    for name in ("BackRed", "BackGreen", "BackBlue"):
        v = params.get(name, "")
        if not v.isdigit() or int(v) > 255:
            faults.append("%s %r" % (name, v))
    if not NUMBER.match(params.get("PixelsPerLengthUnit", "")):
        faults.append("PixelsPerLengthUnit %r" % params.get("PixelsPerLengthUnit"))
    construction = params.get("Construction")
    if construction is None:
        return faults + ["no Construction"]
    # The parser turns each CR LF into LF; the value opens with one and every statement ends one.
    if not construction.startswith("\n"):
        faults.append("the Construction value does not open with a line end")
    decoded = construction[1:].split("\n")
    if decoded and decoded[-1] == "":
        decoded.pop()
    expected = [unescape(s) for s in written]
    if decoded != expected:
        faults.append("Construction decodes to %r, the writer wrote %r" % (decoded, expected))
    faults.extend(check_statements(decoded))
    return ["%s: %s" % (page_path, f) for f in faults]


def main(argv):
    if len(argv) < 3 or len(argv) % 2 == 0:
        print(__doc__)
        return 2
    faults = []
    for page, expect in zip(argv[1::2], argv[2::2]):
        faults.extend(check_page(page, expect))
    for f in faults:
        print(f)
    print("%d page(s), %d fault(s)" % ((len(argv) - 1) // 2, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
