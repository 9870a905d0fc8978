// The alert table and the message paths built on it. Every message saves the message-box flag,
// sets it while a non-quiet box is up and restores the saved value, so nested boxes never clear
// the flag of an outer one.
#include "kernel/alert.h"

#include <iterator>

#include "app/shellsvc.h"
#include "kernel/deferred.h"
#include "kernel/heap.h"
#include "kernel/strgroup.h"

int KernelMessageBoxFlag = 0;
int BusyDepth = 0;

namespace {

// An unlisted code and a save-only code met while opening both end at these two items, through
// rowOrGeneric and AlertShowOpenError, so the user sees the same generic error for both.
constexpr uint16_t kGenericCaption = 6;  // "Pogrješka"
constexpr uint16_t kGenericText = 7;

// The defaults make a plain error, with no extra number and the note flag 0. row(120, 48, 49, 3)
// sets only the extra number, while a note without one must still spell out the 0 before N, as in
// row(205, 29, 30, 0, N).
constexpr AlertRow row(int code, uint16_t caption, uint16_t text, int extra = 0, int note = 0) {
    return {code, caption, text, extra, note};
}
constexpr int N = 1;  // note

}  // namespace

// Rows stand in no numeric order, so lookups must scan. Raise kAlertRowCount together with a new
// row: a surplus row does not compile, and a count set too high leaves zero-filled rows at the
// end. AlertFind(0) would then find one of those, and code 0 would show items 0 and 0 instead of
// nothing.
const AlertRow AlertTable[kAlertRowCount] = {
    row(114, 35, 36),         row(113, 37, 38),         row(100, 0, 1),
    row(200, 2, 3),           row(201, 2, 4),           row(204, 2, 5),
    row(102, 8, 11),          row(103, 8, 9),           row(104, 8, 10),
    row(107, 8, 12),          row(108, 8, 13),          row(109, 8, 14),
    row(110, 8, 15),          row(111, 8, 16),          row(106, 17, 18),
    row(115, 39, 40),         row(116, 41, 42),         row(117, 41, 43),
    row(118, 44, 45),         row(119, 46, 47),         row(120, 48, 49, 3),
    row(121, 50, 51),         row(122, 52, 53),         row(123, 54, 55),
    row(124, 56, 57),         row(125, 58, 59),         row(205, 29, 30, 0, N),
    row(126, 22, 24),         row(127, 73, 23, 0, N),   row(128, 27, 28, 0, N),
    row(129, 19, 20),         row(130, 19, 21),         row(131, 25, 26),
    row(400, 73, 77),         row(410, 73, 74),         row(411, 75, 76),
    row(403, 61, 62),         row(404, 64, 65),         row(405, 64, 66),
    row(406, 64, 67),         row(407, 64, 68),         row(408, 64, 69),
    row(409, 64, 70),         row(413, 64, 71),         row(414, 64, 72),
    row(24, 64, 85),          row(33, 84, 86),          row(37, 84, 88),
    row(38, 84, 89),          row(39, 84, 90),          row(44, 84, 91),
    row(1, 92, 93, 0, N),     row(12, 87, 94, 0, N),    row(32, 84, 95),
    row(41, 84, 96),          row(42, 84, 97),          row(22, 84, 111),
    row(13, 87, 98, 0, N),    row(5, 87, 99, 0, N),     row(16, 140, 100, 0, N),
    row(17, 140, 101, 56, N), row(18, 140, 102, 55, N), row(19, 140, 104, 55, N),
    row(14, 87, 105, 0, N),   row(6, 87, 190, 0, N),    row(7, 87, 107, 0, N),
    row(10, 87, 108, 61, N),  row(11, 87, 109, 0, N),   row(8, 87, 110, 0, N),
    row(134, 112, 113, 0, N), row(135, 112, 114, 0, N), row(136, 112, 115, 0, N),
    row(137, 112, 116),       row(138, 6, 117),         row(139, 118, 119, 0, N),
    row(141, 124, 125),       row(412, 61, 63),         row(142, 120, 121, 0, N),
    row(143, 120, 122, 0, N), row(144, 120, 123, 0, N), row(4, 87, 126, 0, N),
    row(3, 87, 127, 0, N),    row(15, 87, 128, 0, N),   row(145, 129, 130),
    row(146, 129, 131),       row(147, 129, 132),       row(148, 133, 134, 0, N),
    row(149, 135, 136),       row(150, 135, 137),       row(416, 138, 139),
    row(437, 141, 142),       row(438, 141, 143),       row(202, 144, 147),
    row(151, 148, 149, 0, N), row(423, 151, 152),       row(424, 151, 153),
    row(425, 154, 155),       row(152, 156, 157),       row(153, 156, 158),
    row(154, 156, 159),       row(155, 186, 187),       row(418, 160, 161),
    row(419, 160, 162),       row(420, 160, 163),       row(421, 160, 164),
    row(422, 160, 165, 0, N), row(426, 166, 168),       row(427, 166, 169),
    row(428, 166, 170),       row(429, 166, 171),       row(430, 166, 172),
    row(431, 166, 173),       row(432, 166, 174),       row(433, 166, 175),
    row(434, 166, 176, 0, N), row(436, 177, 178),       row(435, 179, 180, 0, N),
    row(439, 181, 182, 0, N), row(207, 181, 150, 0, N), row(156, 181, 103, 0, N),
    row(440, 181, 183, 0, N), row(441, 166, 188, 0, N), row(442, 166, 189, 0, N),
    row(27, 84, 191),         row(28, 84, 192),         row(31, 84, 193),
    row(2, 87, 196, 0, N),    row(443, 177, 197),
};
static_assert(std::size(AlertTable) == kAlertRowCount);

// The first row with the code wins, so a second row for the same code would never be reached. The
// pointer leads into the constant table and stays valid for the whole run.
const AlertRow* AlertFind(int code) {
    for (const AlertRow& r : AlertTable)
        if (r.code == code) return &r;
    return nullptr;
}

namespace {

// The row of a code, or the generic error row; null for 0 and 105 without a row.
bool rowOrGeneric(int code, AlertRow* out) {
    if (const AlertRow* r = AlertFind(code)) {
        *out = *r;
        return true;
    }
    // The table is asked first, so giving 0 or 105 a row would end its silence. Any other unlisted
    // code gets a made-up error row: 402 has no row and becomes items 6 and 7 with extra 0. On
    // false, out is left unset and must not be read.
    if (code == 0 || code == 105) return false;
    *out = row(code, kGenericCaption, kGenericText);
    return true;
}

// Copies at most n - 1 characters of src into dst and terminates.
void copyBounded(char16_t* dst, const char16_t* src, int n) {
    // A null source gives an empty string. The terminator is written in every case, so n must be
    // at least 1. With n = 256 a title of 300 characters keeps its first 255, and dst[255] becomes
    // the terminator.
    int i = 0;
    if (src)
        for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// The characters a shown alert's text may have: the longest texts pass 256, and a message cut in
// mid-word tells the user less than the whole one.
constexpr int kAlertShownText = 1024;

// Everything DeferredErrorShow needs for one dialog. The strings are copies held in the record
// itself, so the caller's buffers may be gone by the time the idle pass runs.
struct DeferredError {
    char16_t title[256];
    char16_t text[1024];
    int unused;  // not read
    int extra;   // handed to the dialog
    int quiet;
    int note;  // in the place of the result
};

}  // namespace

int AlertShowError(int code, int quiet) {
    AlertRow r;
    // Returns before any text is loaded or the flag is touched, and only for codes 0 and 105.
    if (!rowOrGeneric(code, &r)) return 0;
    char16_t caption[256], text[kAlertShownText];
    StrGroupLoadW(kStrGroupAlertTexts, r.captionItem, caption, 256);
    StrGroupLoadW(kStrGroupAlertTexts, r.textItem, text, kAlertShownText);
    int saved = KernelMessageBoxFlag;
    // A quiet call leaves the flag as it found it, so it neither raises it nor hides that an outer
    // box is up.
    if (quiet == 0) KernelMessageBoxFlag = 1;
    int result = UiErrorDialog(r.note, text, caption, r.extra, quiet);
    KernelMessageBoxFlag = saved;
    return result;
}

namespace {

// Shows the caption and text items given, as AlertShowError shows a row's.
int showItems(uint16_t captionItem, uint16_t textItem, int quiet) {
    char16_t caption[256], text[kAlertShownText];
    StrGroupLoadW(kStrGroupAlertTexts, captionItem, caption, 256);
    StrGroupLoadW(kStrGroupAlertTexts, textItem, text, kAlertShownText);
    int saved = KernelMessageBoxFlag;
    if (quiet == 0) KernelMessageBoxFlag = 1;
    // The two zeros stand where AlertShowError passes the row's note and extra, so the message is
    // always an error without an extra number.
    const int result = UiErrorDialog(0, text, caption, 0, quiet);
    KernelMessageBoxFlag = saved;
    return result;
}

constexpr uint16_t kFileProblemCaption = 84;  // "Problem s datotekom"
// No table row names this item, so AlertShowSaveError is the only way to it here.
constexpr uint16_t kSaveFolderMissingText = 198;

}  // namespace

int AlertShowOpenError(int code, int quiet) {
    // These four codes do have rows, and AlertShowError would show them. Their rows carry extra 0
    // and note 0, so going through showItems changes only the caption and the text.
    if (code != 22 && code != 27 && code != 28 && code != 31) return AlertShowError(code, quiet);
    return showItems(kGenericCaption, kGenericText, quiet);
}

int AlertShowSaveError(int code, int quiet) {
    // The row of 24 names items 64 and 85. Here they are replaced by 84 and 198, and every other
    // code keeps its row.
    if (code != 24) return AlertShowError(code, quiet);
    return showItems(kFileProblemCaption, kSaveFolderMissingText, quiet);
}

int AlertAskConfirm(int kind, int code, int quiet) {
    AlertRow r;
    // rowOrGeneric fails only for 0 and 105. Code 0 counts as consent, so a caller with nothing to
    // ask goes on, while 105 counts as refusal.
    if (!rowOrGeneric(code, &r)) return code == 0 ? 1 : 0;
    char16_t caption[256], text[kAlertShownText];
    StrGroupLoadW(kStrGroupAlertTexts, r.captionItem, caption, 256);
    StrGroupLoadW(kStrGroupAlertTexts, r.textItem, text, kAlertShownText);
    uint32_t flags = kind == 0 ? (kMsgBoxYes | kMsgBoxNo) : (kMsgBoxOk | kMsgBoxCancel);
    int saved = KernelMessageBoxFlag;
    if (quiet == 0) KernelMessageBoxFlag = 1;
    // A null owner: the shell uses its main window.
    int result = UiMessageBox(flags, text, nullptr, quiet, caption);
    KernelMessageBoxFlag = saved;
    // Only a result of 1 is consent; anything else the box returns counts as a refusal.
    return result == 1 ? 1 : 0;
}

int AlertLoadText(int code, char16_t* buffer) {
    buffer[0] = 0;
    // AlertFind is used instead of rowOrGeneric, so an unlisted code gives empty text and 0, not
    // the generic message. The buffer was emptied first, so it is terminated on that path too.
    const AlertRow* r = AlertFind(code);
    if (!r) return 0;
    return StrGroupLoadW(kStrGroupAlertTexts, r->textItem, buffer, 256);
}

int DeferredBoxPost(const char16_t* title, const char16_t* text, int buttonFlags, int value,
                    int quiet) {
    auto* box = static_cast<DeferredMessageBox*>(RtAlloc(sizeof(DeferredMessageBox)));
    if (!box) return 0;
    copyBounded(box->title, title, 256);
    copyBounded(box->text, text, 1024);
    box->buttonFlags = buttonFlags;
    box->value = value;
    box->quiet = quiet;
    box->result = -1;
    // A successful post hands the record over to DeferredBoxShow, which frees it, so box must not
    // be touched after this point. All fields are therefore filled in before the post.
    if (!DeferredCallPost(DeferredBoxShow, box)) {
        RtFree(box);  // not queued: nobody else would free it
        return 0;
    }
    return 1;
}

// A phase other than 0 drops the box without showing it.
int DeferredBoxShow(void* record, int phase) {
    auto* box = static_cast<DeferredMessageBox*>(record);
    if (phase == 0) {
        int saved = KernelMessageBoxFlag;
        if (box->quiet == 0) KernelMessageBoxFlag = 1;
        box->result = UiMessageBox(uint32_t(box->buttonFlags), box->text, nullptr, box->quiet,
                                   box->title) == 1;
        KernelMessageBoxFlag = saved;
    }
    // The free stands outside the phase test because the record belongs to this call whether or
    // not the box was shown. Each record must get one call only.
    RtFree(box);
    return 1;
}

int AlertPost(const char16_t* title, const char16_t* text) {
    auto* rec = static_cast<DeferredError*>(RtAlloc(sizeof(DeferredError)));
    if (!rec) return 0;
    copyBounded(rec->title, title, 256);
    copyBounded(rec->text, text, 1024);
    rec->unused = 0;
    rec->extra = 54;
    // With quiet 1, DeferredErrorShow leaves KernelMessageBoxFlag alone while the dialog is up.
    // AlertPostText stores 0 and so raises it.
    rec->quiet = 1;
    rec->note = 1;
    if (!DeferredCallPost(DeferredErrorShow, rec)) {
        RtFree(rec);
        return 0;
    }
    return 1;
}

int AlertPostText(int code, const char16_t* text) {
    AlertRow r;
    // A silent code ends here, before a record is allocated, so there is nothing to free.
    if (!rowOrGeneric(code, &r)) return 0;
    auto* rec = static_cast<DeferredError*>(RtAlloc(sizeof(DeferredError)));
    if (!rec) return 0;
    StrGroupLoadW(kStrGroupAlertTexts, r.captionItem, rec->title, 256);
    // Only a null text falls back to the row's text. An empty string counts as given and leaves
    // the message empty.
    if (text)
        copyBounded(rec->text, text, 1024);
    else
        StrGroupLoadW(kStrGroupAlertTexts, r.textItem, rec->text, 1024);
    rec->unused = 0;
    rec->extra = r.extra;
    rec->quiet = 0;
    rec->note = r.note;
    if (!DeferredCallPost(DeferredErrorShow, rec)) {
        RtFree(rec);
        return 0;
    }
    return 1;
}

// Works as DeferredBoxShow does, with the same single free in every phase, but the dialog's result
// is dropped because nobody waits for it.
int DeferredErrorShow(void* record, int phase) {
    auto* rec = static_cast<DeferredError*>(record);
    if (phase == 0) {
        int saved = KernelMessageBoxFlag;
        if (rec->quiet == 0) KernelMessageBoxFlag = 1;
        UiErrorDialog(rec->note, rec->text, rec->title, rec->extra, rec->quiet);
        KernelMessageBoxFlag = saved;
    }
    RtFree(rec);
    return 1;
}
