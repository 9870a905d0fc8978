// The field exchange of the dialogs and pages: kernel records made of FieldDescriptor arrays are
// loaded into controls and saved back with range checks and the program's messages. It runs over
// DlgControls, a small interface to a window's controls by their template ids, so that the rules
// are tested on a recording fake and the wx dialog is only a thin view. A field that fails keeps
// its old value (or the clamped one, for integers), puts the focus on its control and makes the
// whole exchange fail; nothing typed in other controls is lost.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <string>

struct MfsNode;

// Field kinds.
inline constexpr int32_t kFieldRadio = 0;       // radio group id ... id + maximum; value: offset
inline constexpr int32_t kFieldCheck = 1;       // value 0, 1 or 2 (indeterminate)
inline constexpr int32_t kFieldList = 2;        // list or combo box; value: selection, -1 none
inline constexpr int32_t kFieldText = 4;        // static text; value: const char16_t*
inline constexpr int32_t kFieldInteger = 5;     // slider or edit; value: i32 in minimum..maximum
inline constexpr int32_t kFieldReal = 6;        // expression edit or plain edit; value: double
inline constexpr int32_t kFieldFormula = 7;     // formula button; value: MfsNode* (copied in)
inline constexpr int32_t kFieldBuffer = 8;      // edit over a caller's char16_t[maximum]
inline constexpr int32_t kFieldList2 = 12;      // as kFieldList
inline constexpr int32_t kFieldOwnedText = 15;  // edit over a kernel block of char16_t

// Bits of FieldDescriptor::flags; higher bits are carried, not interpreted.
inline constexpr int32_t kFieldEnabled = 1;
inline constexpr int32_t kFieldShown = 2;

// One field of a kernel record. Records live in memory only.
struct FieldDescriptor {
    int32_t kind;   // kField*; 3, 9, 10, 11, 13, 14 exchange nothing
    int32_t flags;  // kFieldEnabled, kFieldShown
    union {
        int32_t i;
        double d;
        void* p;
    } value;
    int32_t maximum;  // upper bound; last radio offset; buffer capacity with the terminator
    int32_t minimum;  // lower bound of an integer

    static bool PointerKind(int32_t k) {
        return k == kFieldText || k == kFieldFormula || k == kFieldBuffer || k == kFieldOwnedText;
    }
    int32_t Int() const {
        assert(!PointerKind(kind) && kind != kFieldReal);
        return value.i;
    }
    void SetInt(int32_t v) {
        assert(!PointerKind(kind) && kind != kFieldReal);
        value.i = v;
    }
    double Real() const {
        assert(kind == kFieldReal);
        return value.d;
    }
    void SetReal(double v) {
        assert(kind == kFieldReal);
        value.d = v;
    }
    void* Ptr() const {
        assert(PointerKind(kind));
        return value.p;
    }
    void SetPtr(void* v) {
        assert(PointerKind(kind));
        value.p = v;
    }
};

// What a control is, as the exchange needs to know it.
enum class DlgClass {
    kNone,  // no such control
    kRadio,
    kCheck,
    kPushButton,  // push, default push and owner-drawn buttons
    kList,
    kCombo,
    kStatic,
    kSlider,
    kEdit,
    kSmartEdit,
    kFormulaButton,
    kOther,
};

// The state of one exchange run over a window's fields.
struct DlgExchange {
    bool save = false;   // true: controls to records
    int failedId = 0;    // the control of the first failed field, 0 none
    bool quiet = false;  // validation suppressed: a number that does not read or lies outside its
                         // range is not saved, reported or corrected (its record keeps its value)
};

// A window's controls by template id. Calls on an id the window lacks do nothing.
class DlgControls {
  public:
    virtual ~DlgControls() = default;
    virtual DlgClass ClassOf(int id) = 0;
    virtual int CheckState(int id) = 0;  // 0, 1, 2 indeterminate
    virtual void SetCheckState(int id, int state) = 0;
    virtual int Selection(int id) = 0;  // -1 none
    virtual void SetSelection(int id, int index) = 0;
    virtual std::u16string Text(int id) = 0;
    virtual void SetText(int id, const std::u16string& text) = 0;  // sends no change event
    virtual void SelectAll(int id) = 0;                            // and scrolls it into view
    virtual void TextSelection(int id, int* start, int* end) = 0;
    virtual void SetTextSelection(int id, int start, int end) = 0;  // and scrolls it into view
    virtual void SetSliderRange(int id, int minimum, int maximum) = 0;
    virtual int SliderPosition(int id) = 0;
    virtual void SetSliderPosition(int id, int position) = 0;
    virtual bool IsEnabled(int id) = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual void Show(int id, bool show) = 0;
    virtual void Focus(int id) = 0;
    // The expression edit's set-value and get-value; get-value reports its own errors when ctx
    // is given and returns false for an invalid text.
    virtual void SmartSetValue(int id, double value) = 0;
    virtual bool SmartGetValue(int id, double* value, DlgExchange* ctx) = 0;
    // Whether the expression edit's text evaluates now; the edit is left as it is.
    virtual bool SmartEvaluates(int id) = 0;
    // Hands a formula button its tree; the button owns it from now on.
    virtual void SetFormula(int id, MfsNode* tree) = 0;
    // The face of the control's font (FontMapText).
    virtual std::u16string FontFace(int id) = 0;
};

// Exchanges one field with its control (load: record to control). Returns false when the field
// failed validation (its message shown, focus on it, ctx->failedId set); true otherwise, also
// for control id 0, a missing control and a skipped field. Afterwards every control of the field
// is shown by flag bit 1 and enabled by bit 0; when saving, a field none of whose controls is
// enabled is skipped entirely. An owned text (kind 15) whose new block cannot be allocated keeps
// its old value and fails without a message.
bool ExchangeFields(DlgControls* dlg, FieldDescriptor* field, int controlId, bool load,
                    bool reportEmpty, DlgExchange* ctx);

// The messages of the field exchange and the expression edits (string ids).
inline constexpr int kDlgMsgRange = 1360;           // "Upišite vrijednost između %d i %d."
inline constexpr int kDlgMsgNeedNumber = 36888;     // "Trebate upisati ispravan broj."
inline constexpr int kDlgMsgMissingTitle = 36906;   // "Nedostaje vrijednost"
inline constexpr int kDlgMsgBadExpression = 36907;  // "Molimo vas unesite ispravan izaz."
inline constexpr int kDlgMsgBadNumber = 36908;      // "Molimo vas unesite ispravan broj."

// Refuses a number outside minimum..maximum in control id: the range message (1360) with the two
// bounds, then the control shows nearest (unchanged when null), the focus goes to it and ctx, when
// given, fails there.
void DialogRefuseRange(DlgControls* dlg, int id, int32_t minimum, int32_t maximum,
                       const int32_t* nearest, DlgExchange* ctx);

// The font dialog's size field: control 1122 (at most 40 characters) read with NumParseText.
// True with the number stored in *size; on failure with ctx given, message box 36888, the focus
// on the field and ctx failed; without ctx it fails silently. *size is untouched on failure.
bool ReadSizeField(DlgControls* dlg, DlgExchange* ctx, float* size);

// A keyboard or mouse message as the dialogs' rules read it.
enum class DlgInputKind { kChar, kKeyDown, kLeftDown, kLeftUp, kOther };
inline constexpr int32_t kDlgKeyLeft = 1;  // kKeyDown codes of the four arrow keys
inline constexpr int32_t kDlgKeyUp = 2;
inline constexpr int32_t kDlgKeyRight = 3;
inline constexpr int32_t kDlgKeyDown = 4;
struct DlgInput {
    DlgInputKind kind;
    int32_t code;  // kChar: the typed character; kKeyDown: a kDlgKey* code, 0 another key
    bool shift, ctrl, alt;
};

// True when msg types the mnemonic of control id: a character typed with none of Shift, Ctrl
// and Alt down that equals, both lower-cased (WCharToLowerLatin), the character after the first '&'
// of the control's text ('&' as the text's last character marks nothing). A missing control matches
// nothing.
bool DialogMatchMnemonic(DlgControls* dlg, int id, const DlgInput& msg);

// A run of count radio buttons with consecutive ids from first: checks the one at offset index
// and clears the others; DialogSelectedRadio gives the offset of the checked one, 0 when none is.
void DialogSelectRadio(DlgControls* dlg, int first, int count, int index);
int DialogSelectedRadio(DlgControls* dlg, int first, int count);

// The string resource of an id as a text (empty when absent): the dialogs' messages.
std::u16string DialogString(int id);

// An integer edit's text read as the exchange reads it: digits only, as a 64-bit unsigned number.
// False for an empty text or one that holds anything but digits (a minus sign included). More
// than 18 digits, or a value above 0x7FFFFFFF, read as 0x80000000 (above any maximum).
bool DialogReadUnsigned(const std::u16string& text, int64_t* value);

// The kernel callback of a dialog and the re-entrancy guard of its update.
struct DlgCallbackState {
    int (*callback)(void* data) = nullptr;  // non-zero result: reload the controls
    void* data = nullptr;                   // handed to the callback
    bool updating = false;
};

// When an update runs already, returns true at once. Else runs updateData(save); when saving
// with a callback, calls it; when it returned non-zero, reloads (updateData(false)) once.
// Returns updateData's first result.
bool DialogUpdateDataWithCallback(DlgCallbackState* state, bool save,
                                  const std::function<bool(bool save)>& updateData);
