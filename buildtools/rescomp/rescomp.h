// The resource compiler: reads the UTF-8 resource scripts of res/, checks them and emits the
// C++ string table and the byte image of the string-group table. The build runs it through the
// thin main in rescomp_main.cpp; tests call these functions directly.
//
// Script syntax, one statement a line ("#" starts a comment outside a string):
//   [grouptable]        rows "group first last", groups numbered 0, 1, 2 ... in order
//   [group G]           entries "item "text"", string id = first(G) + item
//   [ungrouped]         entries "id "text"" for strings addressed by id
//   [dialog ID W H "caption"]  a dialog template, client size in dialog units, then one control
//                       a line: "kind id x y w h "text" flags..." (kinds and flags as named in
//                       kernel/restable.h: ltext ... owner; disabled hidden multiline ...)
// Texts are double-quoted; escapes \" \\ \n \t \uXXXX; blanks inside the quotes are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One complaint about a script, with the place it refers to.
struct ResCompDiag {
    std::string file;     // script file name as given
    int line = 0;         // 1-based line, 0 when the complaint is about the whole script set
    std::string message;  // what is wrong
};

// A row of the group table as written.
struct ResCompGroupRow {
    uint32_t group = 0;  // group number
    uint32_t first = 0;  // first string id
    uint32_t last = 0;   // last string id
    std::string file;
    int line = 0;
};

// A string as written: by group and item, or by id when group is kUngrouped.
struct ResCompEntry {
    static constexpr uint32_t kUngrouped = 0xffffffffu;
    uint32_t group = kUngrouped;  // group number, or kUngrouped
    uint32_t number = 0;          // item within the group, or the string id
    std::u16string text;          // decoded text
    std::string file;
    int line = 0;
};

// A control of a dialog template as written.
struct ResCompControl {
    uint8_t kind = 0;  // DlgKind
    uint32_t id = 0;
    uint32_t x = 0, y = 0, w = 0, h = 0;  // dialog units
    uint32_t flags = 0;                   // kDlg* bits
    std::u16string text;
    int line = 0;
};

// A dialog template as written.
struct ResCompDialog {
    uint32_t id = 0;
    uint32_t w = 0, h = 0;  // client size in dialog units
    std::u16string caption;
    std::vector<ResCompControl> controls;
    std::string file;
    int line = 0;
};

// Everything read from the scripts, in reading order.
struct ResCompScript {
    std::vector<ResCompGroupRow> groups;
    std::vector<ResCompEntry> entries;
    std::vector<ResCompDialog> dialogs;
};

// One string of the compiled table.
struct ResCompString {
    uint16_t id = 0;
    std::u16string text;
};

// The checked result: strings sorted by id and the group-table image.
struct ResCompTable {
    std::vector<ResCompString> strings;    // ascending ids, no duplicates
    std::vector<uint8_t> groupTableImage;  // u16 count, then {u16 first, u16 last} per group, LE
    std::vector<ResCompDialog> dialogs;    // ascending template ids
};

// Parses one script into script (appending). Returns false and appends diagnostics on any
// syntax error, malformed string or invalid UTF-8; parsing goes on after an error so that one
// run reports every bad line.
bool ResCompParse(const std::string& file, std::string_view text, ResCompScript* script,
                  std::vector<ResCompDiag>* diags);

// Checks the whole script set and builds the table: ids unique and at most 65535, items inside
// their group, ungrouped ids outside every group, group rows ascending without overlap, exactly
// one group table. Dialog templates: ids unique; control ids unique within a template except
// 65535; every control inside its dialog; consecutive radio buttons (a group) have consecutive
// ids; no control id in the toolkit's reserved range 4999-5999, nor above 0x7FFF except 57670
// (help) and 65535. Returns false with diagnostics when any check fails.
bool ResCompBuild(const ResCompScript& script, ResCompTable* table,
                  std::vector<ResCompDiag>* diags);

// The C++ source of the table: kResStrings (sorted {id, length, text}), kResStringCount,
// kResGroupTableImage, kResGroupTableImageSize, kResDialogs and kResDialogCount, as declared in
// kernel/restable.h.
std::string ResCompEmitCpp(const ResCompTable& table);

// "file:line: message" (or "file: message" without a line).
std::string ResCompFormatDiag(const ResCompDiag& d);
