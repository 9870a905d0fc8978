// The help generator's pages; see helpgen.h.
#include "buildtools/helpgen/helpgen.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {

// Text blocks are parsed into fragments, which are then joined with the program's tables to make
// HTML pages held in memory. HelpGenerate indexes the fragments by kind and key, places the
// dialogs on their pages, then expands the table markers in each page body. The table builders
// share one Context, whose lookups also record which fragments were used, so leftovers can be
// reported at the end. Problems are collected as diagnostics while work goes on, so one run can
// report many of them.
const char* const kKinds[] = {"page", "tool", "row", "command", "key", "dialog", "card"};

void complain(std::vector<HelpDiag>* diags, const std::string& file, int line,
              const std::string& message) {
    // Without a list the message is dropped, and HelpGenerate then has nothing to base a failure
    // on.
    if (diags) diags->push_back({file, line, message});
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n'))
        --b;
    return s.substr(a, b - a);
}

// At most nine digits pass, so the value fits a 32-bit int when atoi or atol reads it later. Empty
// text and signs are refused.
bool isNumber(const std::string& s) {
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Program text made safe inside HTML.
std::string esc(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A path inside the help folder as an address relative to a page: spaces percent-encoded.
std::string href(const std::string& fromPage, const std::string& toPage) {
    const size_t slash = fromPage.find('/');
    std::string rel;
    if (slash != std::string::npos && toPage.compare(0, slash + 1, fromPage, 0, slash + 1) == 0)
        rel = toPage.substr(slash + 1);
    else
        rel = (slash == std::string::npos ? "" : "../") + toPage;
    std::string out;
    for (char c : rel) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// State shared by the builders during one HelpGenerate call. It holds a reference to the sources
// and pointers into the caller's fragment vector, so both must outlive it and the vector must not
// be changed.
struct Context {
    const HelpSources& sources;
    std::map<std::string, std::map<std::string, const HelpFragment*>> byKind;  // kind -> key
    std::set<const HelpFragment*> used;
    std::vector<HelpDiag>* diags;
    // The page that holds the menus' table ({{menus}}), which the shortcuts link to.
    std::string menusPage = "Reference Center/menus.htm";

    // The fragment of a key; a key "first-last" serves every number of its range.
    const HelpFragment* find(const std::string& kind, const std::string& key) {
        auto k = byKind.find(kind);
        if (k == byKind.end()) return nullptr;
        auto f = k->second.find(key);
        // An exact key wins over a range. Otherwise the first range in the text order of the keys
        // that holds the number is taken: 105 finds "100-110", since atol stops at the dash and
        // the second call starts just after it.
        if (f == k->second.end() && isNumber(key)) {
            const long n = std::atol(key.c_str());
            for (f = k->second.begin(); f != k->second.end(); ++f) {
                const size_t dash = f->first.find('-');
                if (dash != std::string::npos && std::atol(f->first.c_str()) <= n &&
                    n <= std::atol(f->first.c_str() + dash + 1))
                    break;
            }
        }
        if (f == k->second.end()) return nullptr;
        // A successful lookup is what marks a fragment as used, so reading byKind directly does
        // not count.
        used.insert(f->second);
        return f->second;
    }
    // The body of a row's fragment; a complaint when there is none.
    std::string need(const std::string& kind, int id, const std::string& what) {
        const HelpFragment* f = find(kind, std::to_string(id));
        if (!f) {
            // The complaint carries no file or line, because the gap belongs to a row of the
            // program and not to a place in a fragment file.
            complain(diags, "", 0,
                     what + " has no fragment (@" + kind + " " + std::to_string(id) + ")");
            return {};
        }
        return trim(f->body);
    }
};

// The trailing space separates the status from the fragment text that follows it; an empty status
// leaves no empty span behind.
std::string status(const std::string& text) {
    return text.empty() ? std::string() : "<span class=\"status\">" + esc(text) + "</span> ";
}

std::string toolsTable(Context& c) {
    std::ostringstream o;
    o << "<table class=\"popis\">\n<tr><th>Alat</th><th>Što radi</th></tr>\n";
    for (const HelpTool& t : c.sources.tools) {
        o << "<tr id=\"alat-" << t.id << "\"><td><b>" << esc(t.tip) << "</b>";
        if (t.grouped) o << "<br><small>gumb palete " << t.group << "</small>";
        // The tooltip and status are plain program text and get escaped, while the fragment's body
        // goes in as the HTML it is.
        o << "</td><td>" << status(t.status) << c.need("tool", t.id, "tool " + std::to_string(t.id))
          << "</td></tr>\n";
    }
    o << "</table>\n";
    return o.str();
}

// Decides in order: a kernel row uses its status and @row fragment, an entry also found in the
// Help menu gets a generated sentence, and the rest need a @command fragment. Row 0 is a real row;
// only negative values mean none.
std::string shellEntryText(Context& c, const HelpMenuEntry& e, const std::string& page) {
    if (e.row >= 0)
        return status(e.status) + c.need("row", e.row, "menu row " + std::to_string(e.row));
    for (const HelpMenuLink& l : c.sources.helpMenu) {
        // The two tables are matched by their shown text alone, so the texts must be identical;
        // the first match decides.
        if (l.separator || l.text != e.text) continue;
        const std::string target = HelpAddressPage(l.address);
        if (!target.empty())
            return "Otvara stranicu pomoći <a href=\"" + href(page, target) + "\">" + esc(l.text) +
                   "</a> u pregledniku.";
        return "Otvara internetsku stranicu programa u pregledniku.";
    }
    return c.need("command", e.command, "menu command " + std::to_string(e.command));
}

// Walks the menu tree depth first. A pop-up gets a heading row of its own, and its entries follow
// with the path so far in front: item B in pop-up A reads "A › B", and deeper levels extend the
// prefix.
void menuRows(Context& c, const std::vector<HelpMenuEntry>& entries, const std::string& prefix,
              const std::string& page, std::set<int>* anchored, std::ostringstream& o) {
    for (const HelpMenuEntry& e : entries) {
        if (e.kind == HelpMenuEntry::Separator) continue;
        if (e.kind == HelpMenuEntry::Popup) {
            o << "<tr class=\"podizbornik\"><td colspan=\"3\">" << esc(prefix + e.text)
              << " ›</td></tr>\n";
            menuRows(c, e.children, prefix + e.text + " › ", page, anchored, o);
            continue;
        }
        o << "<tr";
        // An id may occur only once in an HTML page, so only the first showing of a row gets the
        // anchor. The links in shortcutsTable rely on this "red-" form.
        if (e.row >= 0 && anchored->insert(e.row).second) o << " id=\"red-" << e.row << "\"";
        o << "><td>" << esc(prefix) << "<b>" << esc(e.text) << "</b></td><td>" << esc(e.shortcut)
          << "</td><td>" << shellEntryText(c, e, page) << "</td></tr>\n";
    }
}

std::string menusTable(Context& c, const std::string& page) {
    std::ostringstream o;
    // One set serves all the menus, because a row can appear in more than one of them on the same
    // page.
    std::set<int> anchored;
    int n = 0;
    for (const HelpMenu& m : c.sources.menus) {
        o << "<h2 id=\"izbornik-" << ++n << "\">Izbornik „" << esc(m.title) << "“</h2>\n";
        o << "<table class=\"popis\">\n<tr><th>Naredba</th><th>Prečac</th><th>Što radi</th></tr>\n";
        menuRows(c, m.entries, "", page, &anchored, o);
        o << "</table>\n";
    }
    return o.str();
}

std::string shortcutsTable(Context& c, const std::string& page) {
    std::ostringstream o;
    o << "<table class=\"popis\">\n<tr><th>Prečac</th><th>Naredba</th><th>Što radi</th></tr>\n";
    for (const HelpShortcut& s : c.sources.shortcuts) {
        o << "<tr><td><b>" << esc(s.keys) << "</b></td><td>";
        if (s.row >= 0) {
            // Row shortcuts show only the status text and link to the full description in the
            // menus table, so no @row fragment is looked up here.
            o << "<a href=\"" << href(page, c.menusPage) << "#red-" << s.row << "\">" << esc(s.text)
              << "</a></td><td>" << esc(s.status);
        } else {
            const std::string what =
                c.need("command", s.command, "shortcut command " + std::to_string(s.command));
            // The fragment is looked up again for its name, which replaces an empty shortcut text.
            // It may be null here; need has then already complained.
            const HelpFragment* f = c.find("command", std::to_string(s.command));
            o << esc(s.text.empty() && f ? f->extra : s.text) << "</td><td>" << what;
        }
        o << "</td></tr>\n";
    }
    o << "</table>\n";
    return o.str();
}

std::string keysTable(Context& c) {
    std::ostringstream o;
    o << "<table class=\"popis\">\n<tr><th>Tipka</th><th>Što radi u skici</th></tr>\n";
    for (const HelpKey& k : c.sources.keys) {
        // Fragments are keyed by the kernel code and not by the key names, so combinations with
        // the same code show the same text.
        o << "<tr><td><b>" << esc(k.keys) << "</b></td><td>"
          << c.need("key", k.code, "kernel key code " + std::to_string(k.code)) << "</td></tr>\n";
    }
    o << "</table>\n";
    return o.str();
}

std::string helpMenuList(Context& c, const std::string& page) {
    std::ostringstream o;
    o << "<ul class=\"pomoc\">\n";
    for (const HelpMenuLink& l : c.sources.helpMenu) {
        if (l.separator) continue;
        // An empty target means the address is not a help page, and the entry is then listed as
        // plain text without a link.
        const std::string target = HelpAddressPage(l.address);
        o << "<li" << (l.indented ? " class=\"uvuceno\"" : "") << ">";
        if (!target.empty())
            o << "<a href=\"" << href(page, target) << "\">" << esc(l.text) << "</a>";
        else
            o << esc(l.text) << " (internetska stranica programa)";
        o << "</li>\n";
    }
    o << "</ul>\n";
    return o.str();
}

// Where a dialog is documented: the page of its topic or path.
std::string dialogPage(Context& c, const HelpFragment& f) {
    if (isNumber(f.extra)) {
        auto a = c.sources.helpAddresses.find(std::atoi(f.extra.c_str()));
        if (a == c.sources.helpAddresses.end()) return {};
        return HelpAddressPage(a->second);
    }
    return f.extra;
}

// Used for both the section and its entry in the list of dialogs, which keeps their wording the
// same.
std::string dialogHeading(const HelpFragment& f, const HelpDialog& d) {
    return std::string(f.kind == "card" ? "Kartica" : "Dijaloški okvir") + " „" + esc(d.caption) +
           "“";
}

std::string dialogSection(const HelpFragment& f, const HelpDialog& d) {
    std::ostringstream o;
    // This id is the target of the links written by dialogsList, so the prefix must stay the same
    // in both.
    o << "<h2 id=\"prozor-" << d.id << "\">" << dialogHeading(f, d) << "</h2>\n"
      << trim(f.body) << "\n";
    if (!d.controls.empty()) {
        o << "<table class=\"kontrole\">\n<tr><th>Kontrola</th><th>Vrsta</th></tr>\n";
        for (const HelpControl& ctl : d.controls)
            o << "<tr><td>" << esc(ctl.text) << "</td><td>" << esc(ctl.kind) << "</td></tr>\n";
        o << "</table>\n";
    }
    return o.str();
}

std::string dialogsList(Context& c, const std::string& page,
                        const std::map<int, std::string>& dialogPages) {
    std::ostringstream o;
    o << "<ul class=\"prozori\">\n";
    for (const HelpDialog& d : c.sources.dialogs) {
        auto p = dialogPages.find(d.id);
        // Dialogs that could not be placed have already been reported and get no entry, since
        // there is no section to link to.
        if (p == dialogPages.end()) continue;
        // Each dialog that reaches this point has a dialog or card fragment, so f is not null. The
        // subscripts may add an empty kind to the map, which leaves HelpGenerate's running loop
        // over the pages valid.
        const HelpFragment* f = c.byKind["dialog"].count(std::to_string(d.id))
                                    ? c.byKind["dialog"][std::to_string(d.id)]
                                    : c.byKind["card"][std::to_string(d.id)];
        o << "<li><a href=\"" << href(page, p->second) << "#prozor-" << d.id << "\">"
          << dialogHeading(*f, d) << "</a></li>\n";
    }
    o << "</ul>\n";
    return o.str();
}

// The class names in these rules must match those written by the builders, such as podizbornik,
// status and uvuceno.
const char* kStyle =
    "body { font-family: sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em; "
    "line-height: 1.45; color: #222; }\n"
    "nav.vrh { font-size: 90%; border-bottom: 1px solid #ccc; padding-bottom: .3em; }\n"
    "table { border-collapse: collapse; margin: .5em 0 1.2em; }\n"
    "th, td { border: 1px solid #ccc; padding: .25em .5em; vertical-align: top; text-align: left; "
    "}\n"
    "th { background: #eef; }\n"
    "tr.podizbornik td { background: #f4f4f4; font-style: italic; }\n"
    ".status { color: #555; font-style: italic; }\n"
    "li.uvuceno { margin-left: 2em; }\n"
    "kbd { border: 1px solid #aaa; border-radius: 3px; padding: 0 .25em; background: #f8f8f8; }\n";

// Expects the body as finished HTML and escapes only the title. The navigation paths are fixed
// here, so renaming one of those pages means changing them too.
std::string page(const std::string& path, const std::string& title, const std::string& body) {
    // The stylesheet lies at the root, one level above any page that has a folder in its path.
    const std::string root = path.find('/') == std::string::npos ? "" : "../";
    std::ostringstream o;
    o << "<!DOCTYPE html>\n<html lang=\"hr\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
      << esc(title) << "</title>\n<link rel=\"stylesheet\" href=\"" << root << "stil.css\">\n"
      << "</head>\n<body>\n<nav class=\"vrh\"><a href=\""
      << href(path, "Reference Center/index.html") << "\">Centar za upute</a> | <a href=\""
      << href(path, "Learning Center/index.html") << "\">Centar za učenje</a> | <a href=\""
      << href(path, "Reference Center/keyboard.htm") << "\">Tipkovnički prečaci</a></nav>\n<h1>"
      << esc(title) << "</h1>\n"
      << body << "</body>\n</html>\n";
    return o.str();
}

}  // namespace

// Callers read an empty result as "not a help page". The bare scheme with nothing after it gives
// empty as well.
std::string HelpAddressPage(const std::string& address) {
    const std::string scheme = "help://";
    if (address.compare(0, scheme.size(), scheme) != 0) return {};
    return address.substr(scheme.size());
}

// A line of 0 is left out, and an empty file name is replaced: "a.txt:12: message" for a place in
// a file, "helpgen: message" for a general one.
std::string HelpFormatDiag(const HelpDiag& d) {
    std::string out = d.file.empty() ? std::string("helpgen") : d.file;
    if (d.line > 0) out += ":" + std::to_string(d.line);
    return out + ": " + d.message;
}

// Appends to fragments without clearing it, so several files can be read into one vector. Errors
// do not stop the reading; they only turn the result to false.
bool HelpParseFragments(const std::string& file, const std::string& text,
                        std::vector<HelpFragment>* fragments, std::vector<HelpDiag>* diags) {
    bool ok = true;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    HelpFragment* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        // Files with CRLF line ends leave a carriage return after getline, which would otherwise
        // end up in keys, titles and bodies.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only an "@" in the first column opens a block. Inside a block, blank lines and lines
        // starting with "#" are body text like any other.
        if (line.empty() || line[0] != '@') {
            if (open)
                open->body += line + "\n";
            else if (!trim(line).empty() && line[0] != '#') {
                complain(diags, file, number, "text before the first block");
                ok = false;
            }
            continue;
        }
        HelpFragment f;
        f.file = file;
        f.line = number;
        const std::string rest = line.substr(1);
        const size_t space = rest.find(' ');
        // Without a space, substr takes the whole rest. "@row 12" gives the kind "row" and the
        // arguments "12".
        f.kind = rest.substr(0, space);
        const std::string args = space == std::string::npos ? "" : trim(rest.substr(space + 1));
        if (std::find(std::begin(kKinds), std::end(kKinds), f.kind) == std::end(kKinds)) {
            complain(diags, file, number, "unknown block @" + f.kind);
            ok = false;
            // Closing the block keeps the lines under the unknown header from being added to the
            // previous fragment.
            open = nullptr;
            continue;
        }
        if (f.kind == "page") {
            // The bar separates path and title because both may contain spaces.
            const size_t bar = args.find('|');
            f.key = trim(args.substr(0, bar));
            f.extra = bar == std::string::npos ? "" : trim(args.substr(bar + 1));
            if (f.key.empty() || f.extra.empty()) {
                complain(diags, file, number, "a page needs a path and a title: @page path|title");
                ok = false;
            }
        } else if (f.kind == "command") {
            const size_t bar = args.find('|');
            f.key = trim(args.substr(0, bar));
            f.extra = bar == std::string::npos ? "" : trim(args.substr(bar + 1));
            const size_t dash = f.key.find('-');
            // Both ends must be plain numbers, so "100-110" is a range while "100-" is not. Among
            // the numbered kinds only commands may have one.
            const bool range = dash != std::string::npos && isNumber(f.key.substr(0, dash)) &&
                               isNumber(f.key.substr(dash + 1));
            if (!isNumber(f.key) && !range) {
                complain(diags, file, number, "malformed @command header");
                ok = false;
            }
        } else {
            const size_t gap = args.find(' ');
            f.key = args.substr(0, gap);
            f.extra = gap == std::string::npos ? "" : trim(args.substr(gap + 1));
            const bool dialog = f.kind == "dialog" || f.kind == "card";
            // Dialogs and cards must name a topic after the number, and the other kinds must have
            // nothing there: "@dialog 171 windows.htm" passes, "@tool 12 text" does not.
            if (!isNumber(f.key) || (dialog && f.extra.empty()) || (!dialog && !f.extra.empty())) {
                complain(diags, file, number, "malformed @" + f.kind + " header");
                ok = false;
            }
        }
        // A fragment with a malformed header is stored too, so the lines after it still have a
        // block to go to. The vector can therefore hold such entries when the result is false.
        fragments->push_back(f);
        // push_back may move the elements, so the pointer is taken afresh after each one.
        open = &fragments->back();
    }
    return ok;
}

bool HelpGenerate(const HelpSources& sources, const std::vector<HelpFragment>& fragments,
                  std::map<std::string, std::string>* pages, std::vector<HelpDiag>* diags) {
    // Diagnostics already in the list, for example from parsing, do not count against this call.
    const size_t before = diags ? diags->size() : 0;
    Context c{sources, {}, {}, diags, {}};
    for (const HelpFragment& f : fragments) {
        auto& slot = c.byKind[f.kind][f.key];
        // The first fragment of a key keeps the slot, and a later one is reported but not indexed.
        if (slot) {
            complain(diags, f.file, f.line, "a second @" + f.kind + " " + f.key);
            continue;
        }
        slot = &f;
    }
    // The dialogs: each template's fragment and the page it goes on.
    std::map<int, std::string> dialogPages;
    std::map<std::string, std::string> appended;
    for (const HelpDialog& d : sources.dialogs) {
        const HelpFragment* f = c.find("dialog", std::to_string(d.id));
        // Both kinds are looked up even when the first is found, so both are marked as used and a
        // clash can be reported; the card then wins.
        if (const HelpFragment* card = c.find("card", std::to_string(d.id))) {
            if (f) complain(diags, card->file, card->line, "a dialog and a card of one template");
            f = card;
        }
        if (!f) {
            complain(diags, "", 0,
                     "dialog " + std::to_string(d.id) + " „" + d.caption + "“ has no fragment");
            continue;
        }
        const std::string target = dialogPage(c, *f);
        if (target.empty() || !c.byKind["page"].count(target)) {
            complain(diags, f->file, f->line, "the topic of dialog " + f->key + " names no page");
            continue;
        }
        dialogPages[d.id] = target;
        // Several dialogs may share a page; their sections are collected in the order of the
        // dialog table.
        appended[target] += dialogSection(*f, d);
    }
    // This must be settled before any page is built: "Reference Center/keyboard.htm" comes before
    // "Reference Center/menus.htm" in the map, yet its shortcuts link there. If several pages hold
    // the marker, the last path in order is used.
    for (const auto& [path, f] : c.byKind["page"])
        if (f->body.find("{{menus}}") != std::string::npos) c.menusPage = path;
    // Pages: their bodies with the tables put in.
    for (const auto& [path, f] : c.byKind["page"]) {
        // A page needs no row to refer to it, so it counts as used just by being built.
        c.used.insert(f);
        std::string body = f->body;
        // In "<p>{{keys}}</p>" at is 3 and end is 9, so the name is the four characters from 5,
        // and the eight from 3 are replaced. The name must match exactly, without spaces.
        for (size_t at = body.find("{{"); at != std::string::npos; at = body.find("{{", at)) {
            const size_t end = body.find("}}", at);
            if (end == std::string::npos) {
                complain(diags, f->file, f->line, "an unclosed {{ in " + path);
                // The rest of the body stays as written, and the page is still produced.
                break;
            }
            const std::string name = body.substr(at + 2, end - at - 2);
            std::string table;
            if (name == "tools")
                table = toolsTable(c);
            else if (name == "menus")
                table = menusTable(c, path);
            else if (name == "shortcuts")
                table = shortcutsTable(c, path);
            else if (name == "keys")
                table = keysTable(c);
            else if (name == "helpmenu")
                table = helpMenuList(c, path);
            else if (name == "dialogs")
                table = dialogsList(c, path, dialogPages);
            else
                complain(diags, f->file, f->line, "an unknown table {{" + name + "}} in " + path);
            body.replace(at, end + 2 - at, table);
            // The search goes on after the inserted table, so braces within its text are not
            // expanded.
            at += table.size();
        }
        // Every target was checked against the pages earlier, so each collected section finds its
        // page here. Sections follow the written body.
        auto extra = appended.find(path);
        if (extra != appended.end()) body += extra->second;
        (*pages)[path] = page(path, f->extra, body);
    }
    (*pages)["stil.css"] = kStyle;
    // Every help address names a page.
    for (const auto& [number, address] : sources.helpAddresses) {
        // This runs after the page loop because it needs the full set of paths. Addresses outside
        // the help give an empty target and pass unchecked.
        const std::string target = HelpAddressPage(address);
        if (!target.empty() && !pages->count(target))
            complain(diags, "", 0,
                     "help address " + std::to_string(number) + " names no page: " + address);
    }
    for (const HelpMenuLink& l : sources.helpMenu) {
        const std::string target = HelpAddressPage(l.address);
        if (!l.separator && !target.empty() && !pages->count(target))
            complain(diags, "", 0, "the help menu's „" + l.text + "“ names no page: " + l.address);
    }
    // Only now is the used set complete. A table that no page places never looks up its fragments,
    // so these are reported as well.
    for (const HelpFragment& f : fragments)
        if (!c.used.count(&f))
            complain(diags, f.file, f.line, "@" + f.kind + " " + f.key + " names no row");
    // The pages are filled in even when the result is false. Without a diagnostics list the result
    // is true whatever was found, so a caller that needs the verdict must pass one.
    return !diags || diags->size() == before;
}
