// The resource compiler's parse, check and emit steps (see rescomp.h for the script syntax).
// Every rejection names the file and line of the statement at fault; nothing is emitted unless
// the whole script set is clean.
#include "buildtools/rescomp/rescomp.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include "kernel/restable.h"

namespace {

// The section a statement line belongs to, which decides how ResCompParse reads it. In kNone a
// line that is not a header is reported as standing outside a section.
enum class Section { kNone, kGroupTable, kGroup, kUngrouped, kDialog };

// State shared by the readers while one script is parsed. It refers to the caller's file name and
// diagnostics list, so both must outlive it. The line number counts from 1, because it is raised
// before a line is read.
struct Parser {
    const std::string& file;
    std::vector<ResCompDiag>* diags;
    int line = 0;
    bool ok = true;

    // Records the fault at the current line and clears ok for good, but does not stop the parse.
    // The reader that called it returns false, and parsing resumes with the next line, so one run
    // can report several faults.
    void fail(const std::string& msg) {
        diags->push_back({file, line, msg});
        ok = false;
    }
};

// Carriage return counts as blank, so scripts with CRLF line ends read the same as those with LF.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

void skipBlanks(std::string_view s, size_t* pos) {
    while (*pos < s.size() && isBlank(s[*pos])) ++*pos;
}

// Rest of the line is blank or a comment.
bool atLineEnd(std::string_view s, size_t pos) {
    // pos is a copy, so looking ahead here does not move the caller's position.
    skipBlanks(s, &pos);
    return pos == s.size() || s[pos] == '#';
}

// Reads an unsigned decimal number; values are capped just above 65535 * 16 so that overflow
// never happens and "above 65535" is still reported.
bool readNumber(std::string_view s, size_t* pos, uint32_t* out) {
    skipBlanks(s, pos);
    size_t start = *pos;
    uint64_t v = 0;
    while (*pos < s.size() && s[*pos] >= '0' && s[*pos] <= '9') {
        v = v * 10 + static_cast<uint64_t>(s[*pos] - '0');
        // Capping inside the loop keeps v small however many digits follow: "99999999999" ends as
        // 16777215, which the later range checks still reject.
        if (v > 0xffffffu) v = 0xffffffu;
        ++*pos;
    }
    // At least one digit is required, and a sign is not accepted. What follows the digits is left
    // for the caller to judge.
    if (*pos == start) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Accepts both letter cases; -1 marks a character that is not a hexadecimal digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendCodePoint(std::u16string* out, uint32_t cp) {
    if (cp >= 0x10000) {
        // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
        // give 0xD83D and whose lower ten bits 0x200 give 0xDE00. The value must not exceed
        // U+10FFFF, which decodeUtf8 ensures.
        cp -= 0x10000;
        out->push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
        out->push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
        out->push_back(static_cast<char16_t>(cp));
    }
}

// Decodes one UTF-8 sequence at s[*pos]; false for an invalid, overlong or surrogate sequence.
bool decodeUtf8(std::string_view s, size_t* pos, uint32_t* cp) {
    // The caller must make sure that *pos is inside s. On failure neither *pos nor *cp is changed.
    auto b0 = static_cast<unsigned char>(s[*pos]);
    int len;
    uint32_t v;
    uint32_t min;
    if (b0 < 0x80) {
        *cp = b0;
        ++*pos;
        return true;
    } else if ((b0 & 0xe0) == 0xc0) {
        // min is the smallest value that needs this many bytes. The bytes C0 AF decode to 0x2F,
        // which is below 0x80, and are refused as overlong.
        len = 2, v = b0 & 0x1f, min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3, v = b0 & 0x0f, min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4, v = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return false;
    }
    if (*pos + len > s.size()) return false;
    for (int i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(s[*pos + i]);
        if ((b & 0xc0) != 0x80) return false;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        v = (v << 6) | (b & 0x3f);
    }
    if (v < min || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return false;
    *cp = v;
    *pos += len;
    return true;
}

// Reads a quoted string starting at s[*pos] (after blanks). On error reports and returns false.
bool readString(Parser* p, std::string_view s, size_t* pos, std::u16string* out) {
    // Units are appended to out, so it should be empty on entry. After an error it may hold the
    // part read so far, and *pos is no longer meaningful for the rest of the line.
    skipBlanks(s, pos);
    if (*pos >= s.size() || s[*pos] != '"') {
        p->fail("expected a double-quoted text");
        return false;
    }
    ++*pos;
    while (true) {
        if (*pos >= s.size()) {
            p->fail("text not closed by a double quote");
            return false;
        }
        char c = s[*pos];
        if (c == '"') {
            ++*pos;
            return true;
        }
        if (c == '\\') {
            // A backslash that ends the line has nothing to escape. The check also keeps the read
            // of the next character inside s.
            if (*pos + 1 >= s.size()) {
                p->fail("text not closed by a double quote");
                return false;
            }
            char e = s[*pos + 1];
            *pos += 2;
            switch (e) {
                case '"':
                    out->push_back(u'"');
                    break;
                case '\\':
                    out->push_back(u'\\');
                    break;
                case 'n':
                    out->push_back(u'\n');
                    break;
                case 't':
                    out->push_back(u'\t');
                    break;
                case 'u': {
                    uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        // The bound is tested for each digit, so a line that ends within the
                        // escape is reported as a fault and not read past its end.
                        int h = *pos + i < s.size() ? hexValue(s[*pos + i]) : -1;
                        if (h < 0) {
                            p->fail("\\u needs four hexadecimal digits");
                            return false;
                        }
                        v = v * 16 + static_cast<uint32_t>(h);
                    }
                    *pos += 4;
                    if (v == 0) {
                        p->fail("\\u0000 would end the text early");
                        return false;
                    }
                    out->push_back(static_cast<char16_t>(v));
                    break;
                }
                default:
                    p->fail(std::string("unknown escape \\") + e);
                    return false;
            }
            continue;
        }
        uint32_t cp;
        if (!decodeUtf8(s, pos, &cp)) {
            p->fail("invalid UTF-8");
            return false;
        }
        // A tab may stand in a text as it is; other characters below 0x20 need an escape. That
        // includes a stray carriage return before the closing quote.
        if (cp < 0x20 && cp != '\t') {
            p->fail("control character inside a text");
            return false;
        }
        appendCodePoint(out, cp);
    }
}

// Parses "[grouptable]", "[group N]" or "[ungrouped]".
bool readHeader(Parser* p, std::string_view s, Section* sec, uint32_t* group) {
    // s starts at the opening bracket. After the closing one, blanks or a comment may follow.
    size_t close = s.find(']');
    if (close == std::string_view::npos || !atLineEnd(s, close + 1)) {
        p->fail("malformed section header");
        return false;
    }
    std::string_view name = s.substr(1, close - 1);
    if (name == "grouptable") {
        *sec = Section::kGroupTable;
        return true;
    }
    if (name == "ungrouped") {
        *sec = Section::kUngrouped;
        return true;
    }
    if (name.substr(0, 6) == "group ") {
        size_t pos = 6;
        // The number must reach exactly to the bracket, so "[group 7]" is accepted and "[group 7
        // ]" is not. Whether group 7 exists is checked in ResCompBuild, since the table may stand
        // in another script or further down.
        if (readNumber(name, &pos, group) && pos == name.size()) {
            *sec = Section::kGroup;
            return true;
        }
    }
    p->fail("unknown section [" + std::string(name) + "]");
    return false;
}

// Script spellings of the control kinds, in DlgKind order, and of the flags, in bit order.
constexpr const char* kKindNames[] = {
    "ltext", "ctext", "rtext", "push",   "defpush", "edit",   "combo",    "combolist",
    "list",  "group", "check", "check3", "radio",   "slider", "progress", "owner"};
// This catches a missing or extra name, but not a wrong order. The index of a name is stored as
// the control's kind, so the list and DlgKind must be changed together.
static_assert(std::size(kKindNames) == static_cast<size_t>(DlgKind::kCount));
constexpr const char* kFlagNames[] = {"disabled", "hidden", "multiline",
                                      "readonly", "sort",   "vscroll"};

// Reads a word of lower-case letters and digits.
std::string_view readWord(std::string_view s, size_t* pos) {
    // Returns an empty view when the next character is not a lower-case letter or digit; callers
    // treat that as an unknown word.
    skipBlanks(s, pos);
    size_t start = *pos;
    while (*pos < s.size() &&
           ((s[*pos] >= 'a' && s[*pos] <= 'z') || (s[*pos] >= '0' && s[*pos] <= '9')))
        ++*pos;
    return s.substr(start, *pos - start);
}

// Parses "[dialog ID W H "caption"]" (the caption may hold a ']').
bool readDialogHeader(Parser* p, std::string_view s, ResCompDialog* d) {
    // The caller has matched "[dialog " already, so reading starts at the blank after the seven
    // characters of "[dialog".
    size_t pos = 7;  // after "[dialog"
    if (!readNumber(s, &pos, &d->id) || !readNumber(s, &pos, &d->w) ||
        !readNumber(s, &pos, &d->h)) {
        p->fail("a dialog header is [dialog id width height \"caption\"]");
        return false;
    }
    if (!readString(p, s, &pos, &d->caption)) return false;
    skipBlanks(s, &pos);
    // The bracket is looked for after readString has consumed the caption, so one inside the
    // quotes is not mistaken for the end of the header.
    if (pos >= s.size() || s[pos] != ']' || !atLineEnd(s, pos + 1)) {
        p->fail("malformed section header");
        return false;
    }
    return true;
}

// Parses one control line "kind id x y w h "text" flags...".
bool readControl(Parser* p, std::string_view s, ResCompControl* c) {
    size_t pos = 0;
    std::string_view kind = readWord(s, &pos);
    size_t k = 0;
    while (k < std::size(kKindNames) && kind != kKindNames[k]) ++k;
    if (k == std::size(kKindNames)) {
        p->fail("unknown control kind \"" + std::string(kind) + "\"");
        return false;
    }
    // The index into kKindNames is the DlgKind value; the emitter writes it out as a number.
    c->kind = static_cast<uint8_t>(k);
    // The && chain reads the fields in the order they stand on the line and stops at the first
    // that is missing. Their ranges are checked later, in ResCompBuild, where the dialog's size is
    // at hand.
    if (!readNumber(s, &pos, &c->id) || !readNumber(s, &pos, &c->x) ||
        !readNumber(s, &pos, &c->y) || !readNumber(s, &pos, &c->w) || !readNumber(s, &pos, &c->h)) {
        p->fail("a control is kind id x y width height \"text\" flags...");
        return false;
    }
    if (!readString(p, s, &pos, &c->text)) return false;
    while (!atLineEnd(s, pos)) {
        std::string_view flag = readWord(s, &pos);
        size_t f = 0;
        while (f < std::size(kFlagNames) && flag != kFlagNames[f]) ++f;
        // An empty word means the next character cannot start a flag, a comma for instance. The
        // message then shows that one character, which exists because the loop condition has ruled
        // out the end of the line.
        if (flag.empty() || f == std::size(kFlagNames)) {
            p->fail("unknown control flag \"" +
                    std::string(flag.empty() ? s.substr(pos, 1) : flag) + "\"");
            return false;
        }
        // The position in kFlagNames is the bit number: "sort" has index 4 and sets 0x10.
        // Repeating a flag changes nothing.
        c->flags |= 1u << f;
    }
    return true;
}

// Writes the low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped, so values
// must be checked beforehand, as ResCompBuild does.
void putU16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v & 0xff));
    out->push_back(static_cast<uint8_t>((v >> 8) & 0xff));
}

}  // namespace

// Adds one script's statements to script, so calling it for several files gathers the whole set
// before ResCompBuild checks it. The result speaks for this file alone. Faulty statements are left
// out of script, which is therefore incomplete after a false result.
bool ResCompParse(const std::string& file, std::string_view text, ResCompScript* script,
                  std::vector<ResCompDiag>* diags) {
    Parser p{file, diags};
    Section sec = Section::kNone;
    uint32_t group = 0;
    size_t start = 0;
    // The <= lets a text that is empty or ends in a line break yield one last blank line, which
    // the break below then ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view s = text.substr(start, end - start);
        ++p.line;
        start = end + 1;
        size_t pos = 0;
        skipBlanks(s, &pos);
        if (atLineEnd(s, pos)) {
            // Blank or comment; a stray invalid byte in a comment is still invalid UTF-8.
            for (size_t i = pos; i < s.size();) {
                uint32_t cp;
                if (!decodeUtf8(s, &i, &cp)) {
                    p.fail("invalid UTF-8");
                    break;
                }
            }
            if (end == text.size()) break;
            continue;
        }
        // Dialog headers are tested before other sections because their caption may hold a
        // bracket, which readHeader would take for the end of the header.
        if (s.substr(pos, 8) == "[dialog ") {
            ResCompDialog d;
            d.file = file;
            d.line = p.line;
            // The section is closed until the new header has been read. Otherwise the controls
            // after a faulty header would be added to the dialog before it.
            sec = Section::kNone;
            if (readDialogHeader(&p, s.substr(pos), &d)) {
                script->dialogs.push_back(std::move(d));
                sec = Section::kDialog;
            }
        } else if (s[pos] == '[') {
            if (!readHeader(&p, s.substr(pos), &sec, &group)) sec = Section::kNone;
        } else if (sec == Section::kDialog) {
            ResCompControl c;
            c.line = p.line;
            // dialogs.back() exists here, because the section becomes kDialog only after a dialog
            // has been pushed.
            if (readControl(&p, s.substr(pos), &c)) script->dialogs.back().controls.push_back(c);
        } else if (sec == Section::kGroupTable) {
            ResCompGroupRow row{0, 0, 0, file, p.line};
            // All three numbers must be present and nothing may follow them. The rules between
            // rows are left to ResCompBuild, which sees the whole table.
            if (!readNumber(s, &pos, &row.group) || !readNumber(s, &pos, &row.first) ||
                !readNumber(s, &pos, &row.last) || !atLineEnd(s, pos)) {
                p.fail("a group row is \"group first last\"");
            } else {
                script->groups.push_back(row);
            }
        } else if (sec == Section::kGroup || sec == Section::kUngrouped) {
            ResCompEntry e;
            e.group = sec == Section::kGroup ? group : ResCompEntry::kUngrouped;
            e.file = file;
            e.line = p.line;
            if (!readNumber(s, &pos, &e.number)) {
                p.fail(sec == Section::kGroup ? "an entry starts with its item number"
                                              : "an entry starts with its string id");
            } else if (readString(&p, s, &pos, &e.text)) {
                if (!atLineEnd(s, pos)) {
                    p.fail("unexpected text after the closing quote");
                } else if (e.text.size() > 0xffff) {
                    // The length is counted in UTF-16 units after escapes are resolved, so a
                    // character outside the basic plane counts as two.
                    p.fail("text longer than 65535 units");
                } else {
                    script->entries.push_back(std::move(e));
                }
            }
        } else {
            p.fail("statement outside a section");
        }
        if (end == text.size()) break;
    }
    return p.ok;
}

// Checks the rules that span lines and scripts, then fills the table. Checking goes on after a
// fault so that more can be reported, and the table is not touched unless there was none.
bool ResCompBuild(const ResCompScript& script, ResCompTable* table,
                  std::vector<ResCompDiag>* diags) {
    bool ok = true;
    auto fail = [&](const std::string& f, int line, const std::string& msg) {
        diags->push_back({f, line, msg});
        ok = false;
    };

    // Group table: one per script set, numbered from 0 in order, ranges ascending apart.
    if (script.groups.empty()) fail("", 0, "no [grouptable] rows");
    std::string tableFile = script.groups.empty() ? "" : script.groups[0].file;
    for (size_t i = 0; i < script.groups.size(); ++i) {
        const ResCompGroupRow& r = script.groups[i];
        // The else-if chain gives a row one message at most, for the first rule it breaks. The
        // rule that a row's number equals its index is what allows script.groups[e.group] to be
        // used as a lookup below.
        if (r.file != tableFile) {
            fail(r.file, r.line, "group rows in more than one script");
        } else if (r.group != i) {
            fail(r.file, r.line, "group rows must be numbered 0, 1, 2 ... in order");
        } else if (r.first > 0xffff || r.last > 0xffff) {
            fail(r.file, r.line, "string id above 65535");
        } else if (r.first > r.last) {
            fail(r.file, r.line, "group's first id is above its last");
        } else if (i > 0 && r.first <= script.groups[i - 1].last) {
            fail(r.file, r.line, "group overlaps or does not ascend after the previous one");
        }
    }
    // The count goes into the group table image as a 16-bit number.
    if (script.groups.size() > 0xffff) fail(tableFile, 0, "too many groups");

    // Keyed by final string id, so grouped and ungrouped entries are checked against one another,
    // and walking the map gives the strings in ascending order. It points into script and holds no
    // copies.
    std::map<uint32_t, const ResCompEntry*> byId;
    for (const ResCompEntry& e : script.entries) {
        uint32_t id;
        if (e.group == ResCompEntry::kUngrouped) {
            id = e.number;
            if (id > 0xffff) {
                fail(e.file, e.line, "string id above 65535");
                continue;
            }
            // An id within a group's range must be written as an item of that group, even if the
            // group leaves that item unset.
            bool inside = false;
            for (const ResCompGroupRow& r : script.groups)
                if (id >= r.first && id <= r.last) inside = true;
            if (inside) {
                fail(e.file, e.line,
                     "ungrouped id " + std::to_string(id) + " lies inside a group's range");
                continue;
            }
        } else {
            if (e.group >= script.groups.size()) {
                fail(e.file, e.line, "group " + std::to_string(e.group) + " is not in the table");
                continue;
            }
            const ResCompGroupRow& r = script.groups[e.group];
            // Compares the item with the width of the range: in a group 100-109, item 9 becomes id
            // 109 and item 10 is refused. The min makes the width 0 for a row whose first id is
            // above its last, where a plain subtraction would wrap to a huge number.
            if (e.number > r.last - std::min(r.first, r.last)) {
                fail(e.file, e.line,
                     "item " + std::to_string(e.number) + " is beyond group " +
                         std::to_string(e.group) + "'s range");
                continue;
            }
            id = r.first + e.number;
        }
        // emplace keeps the earlier entry when the id is taken, so the message can name the place
        // where it was first used.
        auto [it, inserted] = byId.emplace(id, &e);
        if (!inserted) {
            fail(e.file, e.line,
                 "duplicate string id " + std::to_string(id) + " (first at " + it->second->file +
                     ":" + std::to_string(it->second->line) + ")");
        }
    }
    // Dialog templates.
    std::map<uint32_t, const ResCompDialog*> dialogs;
    for (const ResCompDialog& d : script.dialogs) {
        if (d.id == 0 || d.id > 0xffff) {
            fail(d.file, d.line, "dialog id outside 1-65535");
            continue;
        }
        // There is no continue here: the size is reported, and the controls of this dialog are
        // still checked.
        if (d.w > 0x7fff || d.h > 0x7fff) fail(d.file, d.line, "dialog size above 32767");
        auto [it, inserted] = dialogs.emplace(d.id, &d);
        if (!inserted) {
            fail(d.file, d.line,
                 "duplicate dialog id " + std::to_string(d.id) + " (first at " + it->second->file +
                     ":" + std::to_string(it->second->line) + ")");
        }
        // Control ids need to be unique within one dialog, so the map starts empty for each. It
        // maps an id to its line for the duplicate message.
        std::map<uint32_t, int> ids;
        const ResCompControl* prev = nullptr;
        for (const ResCompControl& c : d.controls) {
            const std::string id = std::to_string(c.id);
            if (c.id == 0 || c.id > 0xffff) {
                fail(d.file, c.line, "control id outside 1-65535");
            } else if (c.id >= 4999 && c.id <= 5999) {
                fail(d.file, c.line, "control id " + id + " lies in the toolkit's range 4999-5999");
            } else if (c.id > 0x7fff && c.id != 57670 && c.id != kDlgNoId &&
                       !(c.id >= 58112 && c.id <= 58119)) {
                // The framework's help id and its print preview bar's command ids are the only
                // high ones.
                fail(d.file, c.line,
                     "control id " + id + " above 32767 (only 57670, 58112-58119 and 65535 are)");
            } else if (c.id != kDlgNoId && !ids.emplace(c.id, c.line).second) {
                fail(d.file, c.line,
                     "duplicate control id " + id + " (first at line " + std::to_string(ids[c.id]) +
                         ")");
            } else if (c.x + c.w > d.w || c.y + c.h > d.h) {
                fail(d.file, c.line, "control " + id + " lies outside the dialog");
            } else if (prev && c.kind == static_cast<uint8_t>(DlgKind::kRadio) &&
                       prev->kind == c.kind && c.id != prev->id + 1) {
                fail(d.file, c.line,
                     "radio button " + id + " does not follow " + std::to_string(prev->id) +
                         " in its group");
            }
            // prev moves on even past a faulty control, so the radio rule compares direct
            // neighbours in the script.
            prev = &c;
        }
    }
    if (!ok) return false;

    table->dialogs.clear();
    // The map is ordered by id, so dialogs come out ascending, whatever order the scripts had.
    // Their controls keep script order.
    for (const auto& [id, d] : dialogs) table->dialogs.push_back(*d);
    table->strings.clear();
    for (const auto& [id, e] : byId) table->strings.push_back({static_cast<uint16_t>(id), e->text});
    table->groupTableImage.clear();
    // The image is the group count followed by a first and last id per group, all 16-bit: one
    // group 100-109 gives 01 00 64 00 6D 00, that is 2 + 4 bytes.
    putU16(&table->groupTableImage, static_cast<uint32_t>(script.groups.size()));
    for (const ResCompGroupRow& r : script.groups) {
        putU16(&table->groupTableImage, r.first);
        putU16(&table->groupTableImage, r.last);
    }
    return true;
}

namespace {

// Appends one text as a u"" literal. Characters that may not be written directly or as a
// universal character name are hexadecimal escapes, each closing its literal so that a
// following hex digit cannot join the escape.
void emitLiteral(std::string* out, const std::u16string& t) {
    out->append("u\"");
    // The longest piece formatted here is ten characters, so 16 bytes are enough.
    char buf[16];
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        if (c == u'"' || c == u'\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c == u'?') {
            out->append("\\?");  // never part of a trigraph-like sequence
        } else if (c >= 0x20 && c < 0x7f) {
            out->push_back(static_cast<char>(c));
        } else if (c >= 0xd800 && c <= 0xdbff && i + 1 < t.size() && t[i + 1] >= 0xdc00 &&
                   t[i + 1] <= 0xdfff) {
            // Joins a surrogate pair into one code point, since C++ does not allow a universal
            // character name for a surrogate: D83D DE00 becomes \U0001F600. The extra ++i skips
            // the low half.
            uint32_t cp = 0x10000 + ((static_cast<uint32_t>(c) - 0xd800) << 10) +
                          (static_cast<uint32_t>(t[i + 1]) - 0xdc00);
            std::snprintf(buf, sizeof buf, "\\U%08X", cp);
            out->append(buf);
            ++i;
        } else if (c >= 0xa0 && !(c >= 0xd800 && c <= 0xdfff)) {
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out->append(buf);
        } else {
            // Reached by control characters, 0x7F to 0x9F and unpaired surrogates. Unit 1 followed
            // by "A" is written as \x1" u"A, and the compiler joins the adjacent literals again.
            std::snprintf(buf, sizeof buf, "\\x%X\" u\"", static_cast<unsigned>(c));
            out->append(buf);
        }
    }
    out->push_back('"');
}

}  // namespace

// Writes the table as C++ source. It relies on the checks of ResCompBuild: unique dialog ids, for
// instance, are what keep the kDialog array names distinct.
std::string ResCompEmitCpp(const ResCompTable& table) {
    std::string out;
    out.append(
        "// Generated by the resource compiler from res/; edit the scripts, not this file.\n"
        "#include \"kernel/restable.h\"\n\n"
        "const ResString kResStrings[] = {\n");
    // snprintf cuts off what does not fit. The longest control row, with a two-digit kind,
    // five-digit numbers and all six flags, takes 59 characters plus the terminator, so a further
    // field needs a larger buffer.
    char buf[64];
    for (const ResCompString& s : table.strings) {
        // The length is written beside the text in UTF-16 units, without the terminator that the
        // literal adds.
        std::snprintf(buf, sizeof buf, "    {%u, %u, ", static_cast<unsigned>(s.id),
                      static_cast<unsigned>(s.text.size()));
        out.append(buf);
        emitLiteral(&out, s.text);
        out.append("},\n");
    }
    // C++ has no arrays of size zero, so an empty table gets one dummy row. The count below still
    // says 0, so readers must go by the count.
    if (table.strings.empty()) out.append("    {0, 0, u\"\"},\n");
    std::snprintf(buf, sizeof buf, "};\nconst size_t kResStringCount = %zu;\n\n",
                  table.strings.size());
    out.append(buf);
    out.append("const uint8_t kResGroupTableImage[] = {");
    for (size_t i = 0; i < table.groupTableImage.size(); ++i) {
        // Starts a new line after every twelve bytes. No dummy is needed here, because the image
        // of a built table holds at least the two bytes of its count.
        std::snprintf(buf, sizeof buf, "%s0x%02x,", i % 12 == 0 ? "\n    " : " ",
                      table.groupTableImage[i]);
        out.append(buf);
    }
    std::snprintf(buf, sizeof buf, "\n};\nconst size_t kResGroupTableImageSize = %zu;\n",
                  table.groupTableImage.size());
    out.append(buf);

    // Each template's controls, then the template table.
    for (const ResCompDialog& d : table.dialogs) {
        // A dialog without controls gets no array; its row in the template table carries nullptr
        // and a count of 0 instead.
        if (d.controls.empty()) continue;
        std::snprintf(buf, sizeof buf, "\nstatic const DialogControl kDialog%u[] = {\n",
                      static_cast<unsigned>(d.id));
        out.append(buf);
        for (const ResCompControl& c : d.controls) {
            std::snprintf(buf, sizeof buf, "    {DlgKind(%u), %u, %u, %u, %u, %u, 0x%x, ",
                          static_cast<unsigned>(c.kind), static_cast<unsigned>(c.id),
                          static_cast<unsigned>(c.x), static_cast<unsigned>(c.y),
                          static_cast<unsigned>(c.w), static_cast<unsigned>(c.h),
                          static_cast<unsigned>(c.flags));
            out.append(buf);
            emitLiteral(&out, c.text);
            out.append("},\n");
        }
        out.append("};\n");
    }
    // The template rows refer to the kDialog arrays by name, so this table has to come after them.
    out.append("\nconst DialogTemplate kResDialogs[] = {\n");
    for (const ResCompDialog& d : table.dialogs) {
        std::snprintf(buf, sizeof buf, "    {%u, ", static_cast<unsigned>(d.id));
        out.append(buf);
        emitLiteral(&out, d.caption);
        if (d.controls.empty()) {
            std::snprintf(buf, sizeof buf, ", %u, %u, nullptr, 0},\n", static_cast<unsigned>(d.w),
                          static_cast<unsigned>(d.h));
        } else {
            std::snprintf(buf, sizeof buf, ", %u, %u, kDialog%u, %zu},\n",
                          static_cast<unsigned>(d.w), static_cast<unsigned>(d.h),
                          static_cast<unsigned>(d.id), d.controls.size());
        }
        out.append(buf);
    }
    // As with the strings, a dummy row keeps the array valid while the count stays 0.
    if (table.dialogs.empty()) out.append("    {0, u\"\", 0, 0, nullptr, 0},\n");
    std::snprintf(buf, sizeof buf, "};\nconst size_t kResDialogCount = %zu;\n",
                  table.dialogs.size());
    out.append(buf);
    return out;
}

std::string ResCompFormatDiag(const ResCompDiag& d) {
    if (d.line > 0) return d.file + ":" + std::to_string(d.line) + ": " + d.message;
    if (!d.file.empty()) return d.file + ": " + d.message;
    return d.message;
}
