// The compiled resource tables: the strings of res/ sorted by id, the byte image of the
// string-group table resource and the dialog templates. The resource compiler generates the
// definitions at build time.
// ResLoadString is the system's string loader: everything that loads a text by raw id goes
// through it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResString {
    uint16_t id;           // string id
    uint16_t length;       // text length in UTF-16 units
    const char16_t* text;  // NUL-terminated
};

extern const ResString kResStrings[];  // ascending ids
extern const size_t kResStringCount;
extern const uint8_t kResGroupTableImage[];  // u16 count, then {u16 first, u16 last}, LE
extern const size_t kResGroupTableImageSize;

// The string of an id, or null when the table holds none.
const ResString* ResFindString(uint32_t id);

// Loads the string of an id into buffer (capacity in characters, counting the terminator):
// the text is cut to capacity - 1 and terminated. Returns the characters copied; 0 (and an
// empty text when capacity >= 1) for an absent id. Capacity 0 or no buffer copies nothing.
int ResLoadString(uint32_t id, char16_t* buffer, int capacity);

// The string-group table resource: its bytes and size.
const uint8_t* ResFindGroupTable(size_t* size);

// Kinds of a dialog template's controls, in the scripts' spelling order: ltext ctext rtext push
// defpush edit combo combolist list group check check3 radio slider progress owner. An owner
// control stands where the code puts a control of its own.
enum class DlgKind : uint8_t {
    kLText,
    kCText,
    kRText,
    kPush,
    kDefPush,
    kEdit,
    kCombo,      // editable combo box
    kComboList,  // drop-down list
    kList,
    kGroup,
    kCheck,
    kCheck3,  // three-state check box
    kRadio,
    kSlider,
    kProgress,
    kOwner,
    kCount
};

// Flags of a template control, as the scripts name them.
inline constexpr uint32_t kDlgDisabled = 1u << 0;
inline constexpr uint32_t kDlgHidden = 1u << 1;
inline constexpr uint32_t kDlgMultiline = 1u << 2;
inline constexpr uint32_t kDlgReadOnly = 1u << 3;
inline constexpr uint32_t kDlgSort = 1u << 4;
inline constexpr uint32_t kDlgVScroll = 1u << 5;

// The id of controls that code never addresses; it may repeat within a template.
inline constexpr uint32_t kDlgNoId = 65535;

// One control of a template; rectangle in dialog units.
struct DialogControl {
    DlgKind kind;
    uint16_t id;
    int16_t x, y, w, h;
    uint32_t flags;        // kDlg* bits
    const char16_t* text;  // NUL-terminated
};

// A dialog template: client size in dialog units and its controls in tab order.
struct DialogTemplate {
    uint16_t id;
    const char16_t* caption;
    int16_t w, h;
    const DialogControl* controls;
    uint16_t controlCount;
};

extern const DialogTemplate kResDialogs[];  // ascending ids
extern const size_t kResDialogCount;

// The template of an id, or null.
const DialogTemplate* ResFindDialog(uint32_t id);
