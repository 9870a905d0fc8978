// The Edit menu's clipboard commands; see editcmd.h.
#include "tools/editcmd.h"

#include <cstring>

#include "app/shellsvc.h"
#include "calc/table.h"
#include "docfile/sketchpaste.h"
#include "docfile/stream.h"
#include "draw/picture.h"
#include "draw/viewpaint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/alert.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/objchange.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "text/mfseditor.h"
#include "text/textsvc.h"
#include "text/txtedit.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/toolcreate.h"
#include "tools/toolsvc.h"

namespace {

// Group 1 texts of the paste row.
constexpr int kTextPaste = 90;
constexpr int kTextPasteText = 91;
constexpr int kTextPasteReplacedPicture = 92;
constexpr int kTextPasteReplacedDrawing = 93;
constexpr int kTextPastePicture = 94;
constexpr int kTextPasteDrawing = 95;
constexpr int kExecPaste = 55;
// Bit 28 shares the menu argument with bit 0, which asks for replacing the selected picture. A
// replacement with colour keying is therefore 0x10000001, and CmdPaste tests the two bits
// separately.
constexpr int32_t kPasteKeyColour = 1 << 28;  // key out the transparent colour
constexpr int kCopyMargin = 10;
// Colour categories 0 ... 14 keep a default colour; 15 has none.
constexpr int kColourCategoryKept = 15;

// The last clipboard state reported through ClipboardUpdateAvailability, less any flavour that
// refuseFlavour has struck out since. The menu state and the paste commands both decide from this
// copy, without asking the clipboard itself.
ClipAvailability availability = {};
// Top left corner of the last copied area, relative to the window of the sketch it came from. Both
// coordinates are kNoPastePosition when the copy had no such place, as after copying edited text
// or a lone picture.
Point16 copyOrigin = {kNoPastePosition, kNoPastePosition};

bool anyText() {
    return availability.flags[kClipHasUnicodeText] || availability.flags[kClipHasNarrowText] ||
           availability.flags[kClipHasFormula];
}

// The one selected object, or null.
GObj* loneSelected(const SketchRecord* s) {
    GObj* first = s->selection;
    // The selection chain can end in null or in kNoLink, so both must be tested before a link is
    // followed.
    if (!first || first == kNoLink) return nullptr;
    return first->selNext && first->selNext != kNoLink ? nullptr : first;
}

// The selected object's picture, when exactly one object is selected and it carries one.
GObj* selectedPictureCarrier(const SketchRecord* s) {
    GObj* o = loneSelected(s);
    return o && PicBasePicture(o) ? o : nullptr;
}

// Every page of every open document forgets its paste position and its document the copy source.
int forgetPastePositions(DocRecord* doc, SketchRecord* front, void*) {
    if (doc) {
        doc->holdsCopySource = 0;
        const DocElementList& pages = doc->lists[kDocPages];
        for (int i = 0; i < pages.count; ++i)
            if (auto* page = static_cast<SketchRecord**>(pages.items)[i])
                page->pastePosition = {kNoPastePosition, kNoPastePosition};
    }
    // The front sketch is handled apart from the document's page list, so it is reset even when
    // doc is null.
    if (front) front->pastePosition = {kNoPastePosition, kNoPastePosition};
    return 1;
}

// A flavour that cannot be read: beep, and it counts as unavailable until the shell reports the
// clipboard again.
void refuseFlavour(int flag) {
    MessageBeep(0xFFFFFFFF);
    // Clearing the flag also makes the stored state differ from the shell's next report of the
    // same flavours, so ClipboardUpdateAvailability does not drop that report as unchanged and the
    // flavour comes back.
    availability.flags[flag] = 0;
    MenuMarkGroupDirty(kMenuGroupClipboard);
}

// Paste while a text is edited: markup when the clipboard has it, else Unicode text, else 8-bit
// text, inserted at the caret.
void pasteIntoEditor(MfsEditor* editor) {
    // Narrow text is the starting choice and the richer flavours override it. The flag and kind
    // must change together: kind selects what is read, flag is what refuseFlavour strikes out if
    // the reading fails.
    int flag = kClipHasNarrowText, kind = kClipKindNarrow;
    if (availability.flags[kClipHasFormula]) {
        flag = kClipHasFormula;
        kind = kClipKindFormula;
    } else if (availability.flags[kClipHasUnicodeText]) {
        flag = kClipHasUnicodeText;
        kind = kClipKindUnicode;
    } else if (!availability.flags[kClipHasNarrowText]) {
        return;
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int codePage = CodePageDefaultIndex;
    if (ClipGetData(kind, &data, &size, &codePage) != 0 || !data) {
        KernelFree(data);
        refuseFlavour(flag);
        return;
    }
    if (kind == kClipKindFormula) {
        MfsEditorInsertTemplate(data, editor, int(size), 1);
    } else if (kind == kClipKindUnicode) {
        // The clipboard size is in bytes while the editor counts 16-bit units here: 10 bytes make
        // 5 units, and an odd last byte is dropped. The markup branch passes its byte size
        // unchanged.
        MfsEditorInsertTemplate(data, editor, int(size / 2), 0);
    } else {
        char16_t* wide = nullptr;
        // A size above 0x7FFFFFFF would not fit the int parameter, so it counts as zero converted
        // units and is refused in the same way as a failed conversion.
        const int units = size <= 0x7FFFFFFF
                              ? CodePageToWide(codePage, 0, reinterpret_cast<const char*>(data),
                                               int(size), &wide, nullptr)
                              : 0;
        if (units <= 0 || !wide) {
            KernelFree(data);
            refuseFlavour(flag);
            return;
        }
        MfsEditorInsertTemplate(wide, editor, units, 0);
        KernelFree(wide);
    }
    KernelFree(data);
    TxtScrollCaretIntoView();
}

}  // namespace

void ClipboardUpdateAvailability(const int32_t flags[kClipFlagCount], int genus) {
    ClipAvailability next = {};
    // Flags are reduced to 0 or 1 so that the byte comparison below sees only real changes; a flag
    // reported as 1 and later as 4 stays equal and does not mark the menu group dirty.
    for (int i = 0; i < kClipFlagCount; ++i) next.flags[i] = flags[i] ? 1 : 0;
    next.genus = genus;
    if (std::memcmp(&next, &availability, sizeof next) == 0) return;
    availability = next;
    MenuMarkGroupDirty(kMenuGroupClipboard);
}

const ClipAvailability& ClipboardAvailability() {
    return availability;
}

Point16 EditCopyOrigin() {
    return copyOrigin;
}

// Changes only the stored origin; the pages' paste positions and the documents' holdsCopySource
// marks stay as they are.
void EditSetCopyOrigin(Point16 origin) {
    copyOrigin = origin;
}

// Returns 1 when the row is enabled. All four outputs are filled before the first return, so a
// disabled row still has a text and a command. The order of the tests, edited text, then sketch
// data, then picture, must match CmdPaste, or the row would announce a different paste from the
// one carried out.
int MenuStatePaste(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = kTextPaste;
    *form = kFormPlain;
    *execute = kExecPaste;
    *argument = 0;
    SketchRecord* s = FrontSketch;
    if (!s) return 0;
    if (s->textEditor) {
        *text = kTextPasteText;
        return anyText() ? 1 : 0;
    }
    if (availability.flags[kClipHasSketchData]) return 1;
    if (!availability.flags[kClipHasPicture]) return 0;
    const bool drawing = availability.genus == kClipGenusDrawing;
    if (selectedPictureCarrier(s)) {
        *argument = 1;
        *text = drawing ? kTextPasteReplacedDrawing : kTextPasteReplacedPicture;
    } else {
        *text = drawing ? kTextPasteDrawing : kTextPastePicture;
    }
    // Colour keying is the default for pictures, and a nonzero MenuShiftState turns it off. This
    // line is reached only for pictures, so text and sketch data keep argument 0.
    if (!MenuShiftState()) *argument |= kPasteKeyColour;
    return 1;
}

// Gives the union of the selected objects' bounds plus a margin, clipped to the sketch window. The
// result is empty when there is no current sketch, nothing is selected, or the selection lies
// wholly outside the window.
void EditCopyRect(Rect16* out) {
    Rect16SetEmpty(out);
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) GObjUnionBounds(o, out);
    if (Rect16IsEmpty(out)) return;
    // A negative inset enlarges: edges 100 and 200 become 90 and 210. The emptiness test has to
    // come first, since growing an empty rectangle could give it an area. Saturation keeps the
    // 16-bit edges from wrapping round.
    Rect16InsetSaturated(out, -kCopyMargin, -kCopyMargin);
    // The intersection is written into its second argument, so a copy of the window is passed and
    // the sketch's own rectangle stays unchanged.
    Rect16 limited = s->window;
    if (!Rect16Intersect(out, &limited)) {
        Rect16SetEmpty(out);
        return;
    }
    *out = limited;
}

void EditCopyOrCut(int cut) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    if (MfsEditor* e = s->textEditor) {
        // The edited text's selection as plain text and markup; the objects are left alone. A
        // cut deletes the text only once the clipboard has taken it, as with objects.
        if (cut && e->selStart == e->selEnd) return;
        MfsClipForms forms{};
        const int copied = MfsEditorCopy(&forms, e);
        int accepted = 0;
        // With both forms empty nothing is offered, so the clipboard keeps its contents, there is
        // no beep, and accepted stays 0, which also keeps a cut from deleting.
        if (copied && (forms.length[kMfsClipPlain] || forms.length[kMfsClipMarkup])) {
            accepted = ClipPutData(forms.form[kMfsClipPlain], forms.length[kMfsClipPlain],
                                   reinterpret_cast<const uint8_t*>(forms.form[kMfsClipMarkup]),
                                   forms.length[kMfsClipMarkup]);
            if (accepted)
                copyOrigin = {kNoPastePosition, kNoPastePosition};
            else
                MessageBeep(0xFFFFFFFF);
        }
        MfsClipFormsFree(&forms);
        // The editor may be gone after the clipboard's modal wait.
        if (cut && accepted && s->textEditor == e) {
            int start = e->selStart, end = e->selEnd;
            MfsEditorDeleteRange(&end, e, &start);
            TxtScrollCaretIntoView();
        }
        return;
    }
    if (!s->selection || s->selection == kNoLink) return;
    ClipCopyRequest request = {};
    EditCopyRect(&request.bounds);
    GObj* lone = loneSelected(s);
    const bool lonePicture = lone && lone->objClass == kClassPicture;
    Point16 origin = {kNoPastePosition, kNoPastePosition};
    // A lone table's contents as tab-separated text (kernel heap, with a final zero byte).
    void* tableText = nullptr;
    if (lonePicture) {
        request.picture = lone;
    } else {
        StreamHandle handle = 0;
        uint32_t size = 0;
        // The stream is only an intermediate store: its bytes are copied into a kernel heap block
        // for the request, and the handle is released below whether or not that copy worked.
        int rc = ClipBuildFromSelection(cut, &handle, &size, s->view);
        if (rc == 0 && size) {
            request.payload = static_cast<uint8_t*>(KernelAlloc(size, 0));
            if (!request.payload || StreamRead(size, request.payload, handle) != 0) rc = 100;
            request.payloadLength = size;
        }
        if (handle) StreamRelease(handle);
        if (rc == 0 && lone && lone->objClass == kClassTable) {
            uint32_t length = 0;
            if (TableToText(&tableText, &length, lone, '\t') != 0) rc = 100;
            request.text = static_cast<const char*>(tableText);
            // The final zero byte is not counted, so 12 bytes are announced as 11. The test for
            // zero keeps the unsigned subtraction from wrapping to 4294967295.
            request.textLength = length > 0 ? length - 1 : 0;
        }
        // Codes from 20 up end the command with an alert before the clipboard is touched,
        // including the 100 set above for a failed allocation, read or table conversion. Both
        // buffers are still owned here and must be freed.
        if (rc >= 20) {
            KernelFree(request.payload);
            KernelFree(tableText);
            AlertShowError(rc, 0);
            return;
        }
        // Stored relative to the window: a left edge of 140 in a window starting at 100 gives 40,
        // and adding the window's left edge again below gives back 140.
        if (!Rect16IsEmpty(&request.bounds))
            origin = {int16_t(request.bounds.left - s->window.left),
                      int16_t(request.bounds.top - s->window.top)};
    }
    ClipPackRect(request.bounds, request.values);
    // The writer frees the payload, whether or not the clipboard took it.
    const int accepted = ClipCopySelection(&request);
    KernelFree(tableText);
    if (!accepted) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    copyOrigin = origin;
    // The general reset must come before this sketch is marked; run afterwards it would wipe out
    // the paste position and copy source mark set below.
    UiForEachDocument(forgetPastePositions, nullptr);
    s->pastePosition = {kNoPastePosition, kNoPastePosition};
    if (origin.x != kNoPastePosition) {
        s->pastePosition = {int16_t(s->window.left + origin.x), int16_t(s->window.top + origin.y)};
        if (s->doc) s->doc->holdsCopySource = 1;
    }
    // Reached only when the clipboard has accepted the data, so a refused cut leaves the objects
    // in place.
    if (cut) CmdDeleteSelected();
}

void CmdCut(int32_t) {
    EditCopyOrCut(1);
}

void CmdCopy(int32_t) {
    EditCopyOrCut(0);
}

void CmdPaste(int32_t argument) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    if (s->textEditor) {
        pasteIntoEditor(s->textEditor);
        return;
    }
    if (availability.flags[kClipHasSketchData]) {
        int older = 0;
        uint32_t length = 0;
        int32_t values[2] = {0, 0};
        uint8_t* data = ClipReadSketchData(&older, &length, values);
        if (!data) {
            MessageBeep(0xFFFFFFFF);
            return;
        }
        const Rect16 source = ClipUnpackRect(values);
        if (const int rc = SketchFilePaste(data, length, &source, older)) AlertShowError(rc, 0);
        return;
    }
    if (availability.flags[kClipHasPicture]) {
        const int keyFlag = (argument & kPasteKeyColour) ? 1 : 0;
        // The target is looked up again rather than taken from the menu. If the selection is no
        // longer a single object with a picture, the paste falls back to loading a new picture.
        GObj* target = (argument & 1) ? selectedPictureCarrier(s) : nullptr;
        if (target)
            PicReplaceImage(keyFlag, target, nullptr);
        else
            PicLoadImageFromSource(keyFlag, {0, 0}, nullptr, 2);
    }
}

void SelectionSetColour(uint32_t colour, int keepDefaults) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    colour &= 0xFFFFFF;
    bool textChanged = false;
    // The change record is opened before the first object is altered and committed after the last,
    // so it spans the whole loop.
    ObjChange* change = ObjChangeBeginSelection();
    for (GObj* o = s->selection; o && o != kNoLink; o = o->selNext) {
        const ObjClassRow& row = GObjClassRows[o->objClass];
        if (!row.propertyMask || !(row.propertyMask(o) & kObjPropColour)) continue;
        // Invalidated both before and after the change, so that the area covered in the old state
        // is repainted as well as that of the new one.
        SketchInvalidateObject(o);
        o->colour = colour;
        if (row.textRecords && row.textRecords->styleSlot && row.textRecords->applyStyle) {
            if (const StyleSlot* current = row.textRecords->styleSlot(o)) {
                StyleSlot style = *current;
                // Style channels are stored one higher than the colour byte, with red in the
                // lowest byte: 0x0080FF gives red 256, green 129 and blue 1. CmdColourOther
                // subtracts the one again.
                style.red = int16_t((colour & 0xFF) + 1);
                style.green = int16_t((colour >> 8 & 0xFF) + 1);
                style.blue = int16_t((colour >> 16 & 0xFF) + 1);
                row.textRecords->applyStyle(o, &style);
                textChanged = true;
            }
        }
        if (PicBasePicture(o)) PicRecolourImage(o, colour);
        if (!keepDefaults && s->settings.recolourOnChange && row.colourCategory) {
            const int category = row.colourCategory(o);
            if (category >= 0 && category < kColourCategoryKept)
                s->settings.colours[category] = colour;
        }
        SketchInvalidateObject(o);
    }
    if (ObjChangeCommit(change) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
    MenuMarkGroupDirty(kMenuGroupSelection);
    if (textChanged) MenuMarkGroupDirty(kMenuGroupTextStyle);
    ViewPaintRefresh(1);
}

void CmdColourOther(int32_t argument) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    uint32_t colour = 0;
    if (s->textEditor) {
        MfsStyle style = {};
        // All three channels must be above zero before one is subtracted; otherwise the dialog
        // starts from black.
        if (TxtGetCurrentTextStyle(&style) && style.red > 0 && style.green > 0 && style.blue > 0)
            colour = uint32_t(style.red - 1) | uint32_t(style.green - 1) << 8 |
                     uint32_t(style.blue - 1) << 16;
    } else if (s->selection && s->selection != kNoLink) {
        // The first selected object: the oldest of the chain.
        GObj* first = s->selection;
        while (first->selNext && first->selNext != kNoLink) first = first->selNext;
        colour = first->colour & 0xFFFFFF;
    }
    if (!FrameChooseColor(&colour)) return;
    const uint8_t rgb[3] = {uint8_t(colour & 0xFF), uint8_t(colour >> 8 & 0xFF),
                            uint8_t(colour >> 16 & 0xFF)};
    // Edited text and selected objects share this call; the branches above only choose the
    // dialog's starting colour.
    TxtApplyColour(rgb, argument);
}

void SketchRestartTraceTick(SketchRecord* sketch) {
    // A null sketch or an empty traced area starts no tick.
    if (sketch && !Rect16IsEmpty(&sketch->tracedArea)) SketchStartActivityTick(sketch);
}
