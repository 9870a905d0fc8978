// The sketch stream reader.
#include "docfile/sketchread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "docfile/docstyles.h"
#include "docfile/olddoc.h"
#include "docfile/prefs.h"
#include "docfile/sketchwrite.h"
#include "draw/picture.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/customxform.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/objquery.h"
#include "geometry/textobj.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/textconv.h"
#include "text/label.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/button.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kEndOfData = 25;
constexpr int kModeBefore = 0;
constexpr int kModeBetween = 1;
constexpr int kModeAfter = 2;
constexpr int kObjectsMissing = -1;  // readObject: the object list ended before the header's count

// The reader's state for one stream, on the operation's frame, so a read that runs another read
// (a nested stream) keeps its own.
struct Reader {
    StreamHandle handle;
    SketchRecord* sketch;
    DocFormatDescriptor desc;
    int documentForm;
    uint32_t expected;   // the header's object count
    GObj** table;        // entries 1 ... read, null for dropped objects
    uint32_t read;       // object numbers handled so far
    uint32_t capacity;   // entries allocated
    uint32_t kept;       // objects kept
    int keepCalcLayout;  // calculation givens keep their caption mode
    DocRecTables tables;
};

// A chunk read into the stream's scratch buffer: valid until the next read.
struct Chunk {
    uint32_t tag;
    uint32_t length;
    uint8_t* body;
};

// The next tag, or 25 when no further chunk header is in the data.
int nextTag(const Reader& r, uint32_t* tag) {
    uint32_t at = 0;
    uint32_t size = 0;
    if (StreamTell(r.handle, &at) || StreamGetSize(r.handle, &size)) return kEndOfData;
    if (uint64_t(at) + 8 > size) return kEndOfData;
    *tag = StreamPeekChunkTag(r.handle);
    return 0;
}

int readChunk(const Reader& r, Chunk* c) {
    void* body = nullptr;
    const int rc = StreamReadChunkScratch(r.handle, &c->tag, &c->length, &body);
    c->body = static_cast<uint8_t*>(body);
    return rc ? rc : 0;
}

// Reads and discards the next chunk.
int skipChunk(const Reader& r) {
    Chunk c;
    return readChunk(r, &c);
}

PickleContext recordSource(const Reader& r, const Chunk& c) {
    PickleContext ctx = {};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideRecord;
    ctx.source.size = int32_t(std::min<uint32_t>(c.length, INT32_MAX));
    ctx.source.cursor = c.body;
    ctx.source.desc = r.desc;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.size = -1;
    return ctx;
}

// A narrow text record as a new UTF-16 kernel block: its text up to the NUL, which must lie in
// the body (else 39); 9 when characters had no equivalent.
int readNarrowText(const Reader& r, const Chunk& c, char16_t** out) {
    *out = nullptr;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(c.body, 0, c.length));
    if (!nul) return kPickleBadRecord;
    const int n = int(nul - c.body);
    int lossy = 0;
    const int units = n ? CodePageToWide(r.desc.encoding, 0, reinterpret_cast<const char*>(c.body),
                                         n, nullptr, &lossy)
                        : 0;
    auto* text = static_cast<char16_t*>(KernelAlloc((size_t(std::max(units, 0)) + 1) * 2, 0));
    if (!text) return kPickleNoMemory;
    lossy = 0;
    if (units > 0)
        CodePageToWide(r.desc.encoding, units, reinterpret_cast<const char*>(c.body), n, &text,
                       &lossy);
    text[std::max(units, 0)] = 0;
    *out = text;
    return lossy ? 9 : 0;
}

// The object read as number n, or null.
GObj* objectAt(const Reader& r, uint32_t n) {
    return n >= 1 && n <= r.read ? r.table[n] : nullptr;
}

int readLabelCounter(Reader& r, uint32_t tag) {
    Chunk c;
    if (int rc = readChunk(r, &c)) return rc;
    const int slot = tag == kSketchTagCounterBase - 1 ? 20 : int(tag - kSketchTagCounterBase);
    if (slot < 0 || slot > 20) return 0;
    PickleContext ctx = recordSource(r, c);
    ctx.destination.base = r.sketch;
    ctx.destination.selector = slot;
    return LabelCounterPickle(&ctx);
}

// The body records between the header, the objects and the end. Stops before the first tag
// below 8000 it does not own.
int readBody(Reader& r, int mode) {
    int result = 0;
    for (;;) {
        uint32_t tag = 0;
        if (nextTag(r, &tag)) return result;
        int rc = 0;
        if (tag == kSketchTagTitle) {
            Chunk c;
            if ((rc = readChunk(r, &c)) == 0) {
                char16_t* title = nullptr;
                rc = readNarrowText(r, c, &title);
                if (title) {
                    KernelFree(r.sketch->title);
                    r.sketch->title = title;
                }
            }
        } else if (tag == 1101) {
            rc = skipChunk(r);
        } else if (tag == kSketchTagLabelBlock || (tag == kSketchTagComment && r.documentForm)) {
            if (r.desc.recordKind != 1) {
                rc = kPickleBadRecord;
            } else {
                Chunk c;
                if ((rc = readChunk(r, &c)) == 0) {
                    PickleContext ctx = recordSource(r, c);
                    ctx.destination.base = r.sketch;
                    ctx.destination.selector = 21;
                    rc = LabelCounterPickle(&ctx);
                }
            }
        } else if (tag == kSketchTagFonts || tag == kSketchTagStyles) {
            if (mode != kModeBefore) {
                rc = skipChunk(r);
                if (!rc) rc = kPickleLong;
            } else {
                rc = tag == kSketchTagFonts ? DocRecReadFonts(r.handle, &r.desc, &r.tables)
                                            : DocRecReadStyles(r.handle, &r.desc, &r.tables);
            }
        } else if (tag == kSketchTagCounterBase - 1 ||
                   (tag >= kSketchTagCounterBase && tag <= 2490)) {
            rc = tag <= kSketchTagCounterBase + 19 ? readLabelCounter(r, tag) : skipChunk(r);
        } else if (tag < 8000) {
            return result;
        } else if (tag < 9000) {
            rc = skipChunk(r);
            if (!rc) rc = kPickleLong;
        } else if (tag == kSketchTagSelection) {
            Chunk c;
            if ((rc = readChunk(r, &c)) == 0) {
                if (r.documentForm && mode == kModeAfter) {
                    for (uint32_t i = 0; i + 4 <= c.length; i += 4)
                        if (GObj* o = objectAt(r, uint32_t(LoadLe(c.body + i, 4)))) SelAddObject(o);
                } else if (r.documentForm) {
                    rc = kPickleLong;
                }
            }
        } else if (tag == kSketchTagPageId) {
            Chunk c;
            if ((rc = readChunk(r, &c)) == 0 && r.documentForm && c.length >= 2)
                r.sketch->sketchId = uint16_t(LoadLe(c.body, 2) | 0x8000);
        } else if (tag == kSketchTagColour) {
            Chunk c;
            if ((rc = readChunk(r, &c)) == 0 && c.length >= 6) {
                const uint32_t category = uint32_t(LoadLe(c.body, 2));
                if (category <= 8)
                    r.sketch->settings.colours[category] =
                        uint32_t(c.body[2]) | uint32_t(c.body[3]) << 8 | uint32_t(c.body[4]) << 16;
            }
        } else if (tag == kSketchTagMarked) {
            Chunk c;
            if ((rc = readChunk(r, &c)) == 0 && r.documentForm) {
                if (c.length != 4)
                    rc = kPickleBadRecord;
                else if (GObj* o = objectAt(r, uint32_t(LoadLe(c.body, 4))))
                    MarkSetSlot(kMarkSlotCoordSystem, o, nullptr, 0);
            }
        } else if (tag == kSketchTagComment) {
            Chunk c;
            if ((rc = readChunk(r, &c)) == 0) {
                char16_t* text = nullptr;
                rc = readNarrowText(r, c, &text);
                if (text) {
                    char16_t* normal = TextNormalizeNewlines(text);
                    KernelFree(text);
                    if (!normal) {
                        rc = kPickleNoMemory;
                    } else {
                        KernelFree(r.sketch->scriptComment);
                        r.sketch->scriptComment = normal;
                    }
                }
            }
        } else if (tag == kSketchTagCustomXform && r.documentForm) {
            rc = CustomXformLoad(
                r.handle, r.sketch, &r.desc,
                [](void* reader, uint32_t n) { return objectAt(*static_cast<Reader*>(reader), n); },
                &r);
        } else if (tag >= 10001 && tag <= 19999) {
            rc = PrefReadSettingsRecord(r.handle, &r.sketch->settings);
        } else {
            rc = skipChunk(r);
        }
        if (ResultMerge(&result, rc)) return result;
    }
}

// Consumes the rest of an object: through its end record, or, where the record kind writes none
// (below 2: older documents and clips), up to the next object, the records after the objects or
// the end.
int skipObject(Reader& r) {
    for (;;) {
        uint32_t tag = 0;
        if (int rc = nextTag(r, &tag)) return rc;
        if (r.desc.recordKind < 2 &&
            (tag >= 8000 || tag == kSketchTagDocEnd || tag == kSketchTagClipEnd ||
             tag == kSketchTagObjHeader || tag == kSketchTagToolGivens))
            return 0;
        if (r.desc.recordKind >= 2 && tag == kSketchTagObjHeader) return kPickleBadRecord;
        if (int rc = skipChunk(r)) return rc;
        if (tag == kSketchTagObjEnd) return 0;
    }
}

// Picture records and markers after an object's records.
int readObjectTail(Reader& r, GObj* obj) {
    if (r.desc.recordKind < 2) return 0;
    int result = 0;
    for (;;) {
        uint32_t tag = 0;
        if (nextTag(r, &tag) || tag < 8000) return result;
        // A picture's image body; other classes pass picture records over with 4.
        const bool picture = obj && obj->objClass == kClassPicture && tag <= kPicTagImageEntry;
        int rc = picture ? PicReadImageBody(obj, r.handle) : skipChunk(r);
        if (picture) {
            // The body was read.
        } else if (!rc && tag == kSketchTagNoFrame) {
            obj->selectable = 0;
        } else if (!rc && tag < 9000) {
            rc = kPickleLong;
        }
        if (ResultMerge(&result, rc)) return result;
    }
}

int storeObject(Reader& r, uint32_t number, GObj* obj) {
    if (number > r.capacity) {
        uint32_t capacity = std::max<uint32_t>(16, r.capacity * 2);
        while (capacity < number) capacity *= 2;
        void* block = r.table;
        if (!KernelRealloc(1, sizeof(GObj*) * (size_t(capacity) + 1), &block))
            return kPickleNoMemory;
        r.table = static_cast<GObj**>(block);
        std::fill(r.table + r.capacity + (r.capacity ? 1 : 0), r.table + capacity + 1, nullptr);
        r.capacity = capacity;
    }
    r.table[number] = obj;
    r.read = number;
    if (obj) ++r.kept;
    return 0;
}

void silentDiagnostic(const char*) {}

// Whether a free object's class holds what its genus promises: some construction of the class
// makes that genus or one it descends from (the generic genera 0 ... 3 aside). Children read a
// point's coordinates from any object of a point genus, so a point genus on another class's record
// would be read past its end.
bool freeClassFitsGenus(int objClass, int genus) {
    // Picture rows take their creator's genus: a free picture is one of the picture genera.
    if (objClass == kClassPicture) return GenusIsA(genus, kGenusPicture) != 0;
    // A caption placed by the text tool is free and made by no construction row.
    if (objClass == kClassText && genus == kGenusCaption) return true;
    for (int row = 0; row < kConstraintCount; ++row) {
        const ConstraintRow& c = ConstraintTable[row];
        if (c.objClass != objClass || c.genus <= 3 || c.genus >= kGenusCount) continue;
        int g = genus;
        for (int steps = 0; steps < kGenusCount && g > 3 && g < kGenusCount; ++steps) {
            if (g == c.genus) return true;
            const int parent = GenusTable[g].parent;
            if (parent == g) break;
            g = parent;
        }
    }
    return false;
}

// Whether a genus, followed up through its parents while it is 29 or more (genera of 77 and above
// excepted), reaches the measurement genus 28.
bool measuredPointGenus(int genus) {
    for (int steps = 0; steps < kGenusCount && genus >= 29 && genus < 77; ++steps)
        genus = GenusTable[genus].parent;
    return genus == 28;
}

// An object whose label or style was read lays its text out again, and labels and axes place
// their label. Clip data is laid out where it is pasted, and dynamic texts and the steps of a tool
// follow their parents.
void layOutText(GObj* obj) {
    const int group = GObjClassRows[obj->objClass].textGroup;
    if (group >= kTextGroupCount) return;
    if (ConstraintIsDynamicText(obj->constraint) || obj->toolIndex != -1) return;
    TextGroupTable[group](obj);
    if (group == 0 || group == 5) LabelComputeAnchor(obj);
}

// Without a view there is no port whose fonts measure as the page will be drawn: a layout on the
// stand-in port gives other sizes, and a label's offset would be clamped to them for good. The
// page's view lays its texts out when it takes the page (SketchLayOutTexts).
std::vector<SketchRecord*> pendingLayout;  // pages read without a view, not yet laid out

// True when there is a view to lay texts out on; otherwise the page waits for its view.
bool viewOrPending(SketchRecord* sketch) {
    DrawPort* view = nullptr;
    if (UiCurrentViewDrawCtx(&view) && view) return true;
    if (std::find(pendingLayout.begin(), pendingLayout.end(), sketch) == pendingLayout.end())
        pendingLayout.push_back(sketch);
    return false;
}

void layOutReadText(const Reader& r, GObj* obj) {
    if (r.sketch->loadMode == kLoadClipRead || r.sketch->loadMode == kLoadToolBuild) return;
    if (viewOrPending(r.sketch)) layOutText(obj);
}

// Older files store no opacity: interiors take the preference for read interiors, black ones
// stay opaque. Pictures keep their own.
void giveStoredOpacity(GObj* obj) {
    const ObjClassRow& cls = GObjClassRows[obj->objClass];
    if (obj->objClass == kClassPicture || !cls.colourCategory) return;
    if (cls.colourCategory(obj) != kColourInteriors) return;
    ObjClassSetOpacity(obj, (obj->colour & 0xFFFFFF) == 0 ? 1.0f : KernelPrefs.storedOpacity);
}

// Reads object number `number`: the header, its parents and data, class records, and creates it.
// 12 drops it (its records consumed); 20 and above stop the read.
int readObject(Reader& r, uint32_t number) {
    uint32_t tag = 0;
    if (int rc = nextTag(r, &tag)) return rc;
    if (tag != kSketchTagObjHeader) {
        // Records that follow the objects: the header promised more than the stream holds.
        const bool after = tag >= 9000 || tag == kSketchTagDocEnd || tag == kSketchTagClipEnd ||
                           tag == kSketchTagToolGivens;
        return after && number > 1 ? kObjectsMissing : kPickleBadRecord;
    }
    Chunk c;
    if (int rc = readChunk(r, &c)) return rc;
    GObjTemplate templ = {};
    int result = 0;
    {
        PickleContext ctx = recordSource(r, c);
        ctx.destination.base = &templ;
        int rc = ObjHeaderRecord(&ctx);
        if (rc == kPickleShort && r.desc.fileKind < 5) rc = 0;
        if (ResultIsAbort(rc)) return rc;
        if (rc == kPickleUnknown) {
            const int skip = skipObject(r);
            return skip >= 13 ? skip : kPickleUnknown;
        }
        ResultMerge(&result, rc);
    }
    const int row = templ.constraint;
    ArenaList parents = 0;
    ArenaList values = 0;
    uint8_t* classRecord = nullptr;
    uint32_t classRecordSize = 0;
    auto release = [&]() {
        ArenaFree(&parents);
        ArenaFree(&values);
        KernelFree(classRecord);
        classRecord = nullptr;
    };
    auto drop = [&](int code) {
        release();
        const int skip = skipObject(r);
        return skip >= 13 && skip != kEndOfData ? std::max(skip, code)
               : skip == kEndOfData             ? std::max(kEndOfData, code)
                                                : code;
    };

    int objClass = templ.objClass;
    bool asCalculation = false;
    bool placeholder = false;
    if (row != kRowFree) {
        // The data ending here is a file cut short, not a malformed object.
        if (int rc = nextTag(r, &tag)) return drop(rc);
        if (tag != kSketchTagParents) return drop(kPickleBadRecord);
        if (int rc = readChunk(r, &c)) return drop(rc);
        if (c.length < 4) return drop(kPickleBadRecord);
        const uint64_t count = LoadLe(c.body, 4);
        if (4 + 4 * count != c.length) return drop(kPickleBadRecord);
        int missing = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t n = uint32_t(LoadLe(c.body + 4 + 4 * i, 4));
            if (n == 0 || n > r.expected) return drop(kPickleBadRecord);
            GObj* parent = objectAt(r, n);
            if (!parent) {
                missing = 1;
                continue;
            }
            if (!GObjListAppend(&parents, parent)) return drop(kPickleNoMemory);
        }
        if (missing) return drop(kPickleUnknown);
        if (nextTag(r, &tag) == 0 && tag == kSketchTagNumeric) {
            if (int rc = readChunk(r, &c)) return drop(rc);
            PickleContext ctx = recordSource(r, c);
            ctx.destination.base = &values;
            ConstraintPickleFn pickle = ConstraintTable[row].pickle;
            const int rc = (pickle ? pickle : PickleNumericData)(&ctx);
            if (rc == kPickleUnknown || ResultIsAbort(rc)) return drop(rc);
            ResultMerge(&result, rc);
        }
        // The parents must fit the construction, and the stored class must be the one the
        // construction makes.
        // The genera are gathered here, not on the kernel heap, so that a failed allocation
        // cannot pass for a mismatch.
        std::vector<int> genera;
        for (int i = 0; i < ArenaCountOf(parents); ++i)
            genera.push_back(GObjListAt(parents, i)->genus);
        const ConstraintDiagnosticFn previous = ConstraintSetDiagnostic(silentDiagnostic);
        const int fits = ConstraintTemplateMatch(row, genera);
        ConstraintSetDiagnostic(previous);
        if (!fits) return drop(kPickleUnknown);
        // A template that repeats its last code admits fewer parents than some constructions
        // read: their compute would take a parent past the list's end.
        if (ArenaCountOf(parents) < ConstraintParentsNeeded(row)) return drop(kPickleUnknown);
        objClass = ConstraintTable[row].objClass;
        if (objClass == kObjClassImage) {
            GObj* first = GObjListAt(parents, 0);
            objClass = first ? GObjClassRows[first->objClass].imageClass : -1;
        }
        if (objClass != templ.objClass) return drop(kPickleUnknown);
        // A point on a path reads its parameters from a block of its path's curve class: a list
        // shorter than that (stored for a path of another kind) is not this point's; a longer one
        // is cut to the block (4), as a record for this path would be. None at all is a custom
        // tool's step, which has no place on its path until the tool is used: it gets a block of
        // zeros, so that nothing reads past its list.
        if (row == kRowPointOnPath) {
            GObj* path = GObjListAt(parents, 0);
            const int curveClass = path ? GenusCurveClass(path->genus) : -1;
            if (curveClass < 0 || curveClass >= kCurveClassCount) return drop(kPickleUnknown);
            const int block = int(CurveClassRows[curveClass].blockItems);
            if (ArenaCountOf(values) == 0 && block > 0) {
                ArenaFree(&values);
                if (!ArenaAllocCount(uint32_t(block), &values, uint32_t(block)))
                    return drop(kPickleNoMemory);
                std::memset(ArenaItems(values), 0, size_t(block) * sizeof(uint32_t));
            }
            if (ArenaCountOf(values) < block) return drop(kPickleUnknown);
            if (ArenaCountOf(values) > block) {
                ArenaSetCount(values, uint32_t(block));
                ResultMerge(&result, kPickleLong);
            }
        }
    } else {
        // Clip data of the compatible formats keeps a calculation given as a free point of a
        // measurement genus: it becomes a calculation with a new definition.
        if (!r.documentForm && (r.desc.recordKind == 4 || r.desc.fileKind == 4) &&
            objClass == kClassPoint && measuredPointGenus(templ.genus)) {
            asCalculation = true;
            objClass = kClassCalc;
        }
        // A custom tool's given is a free point that carries the genus of the object it stands
        // for (values are calculations of their own); it stays undefined, so no child ever reads
        // it as an object of that genus. Only the tool reader (the one read that keeps the
        // calculation givens' layout) takes it; pages and clips hold no such objects.
        placeholder = r.keepCalcLayout && !r.documentForm && !asCalculation &&
                      objClass == kClassPoint && templ.genus >= 0 && templ.genus < kGenusCount &&
                      !measuredPointGenus(templ.genus) &&
                      !freeClassFitsGenus(objClass, templ.genus);
        if (objClass < 0 || objClass >= kObjClassCount ||
            (!placeholder && !freeClassFitsGenus(objClass, templ.genus)))
            return drop(kPickleUnknown);
    }
    const ObjClassRow& cls = GObjClassRows[objClass];
    if (cls.storedRecord && !asCalculation) {
        if (nextTag(r, &tag) == 0 && tag >= kSketchTagClassBase && tag < kSketchTagClassBase + 20) {
            if (int rc = readChunk(r, &c)) return drop(rc);
            if (tag != kSketchTagClassBase + uint32_t(ObjClassStreamId(objClass)))
                return drop(kPickleUnknown);
            classRecord = static_cast<uint8_t*>(KernelAlloc(c.length + 1, 0));
            if (!classRecord) return drop(kPickleNoMemory);
            std::memcpy(classRecord, c.body, c.length);
            classRecordSize = c.length;
        }
    }
    // The label goes into a record of its own, which creation moves into the object.
    LabelText label{};
    LabelText* readLabel = nullptr;
    if (nextTag(r, &tag) == 0 && tag == kSketchTagLabel) {
        if (int rc = readChunk(r, &c)) return drop(rc);
        PickleContext ctx = recordSource(r, c);
        ctx.destination.kind = kPickleSideMemory;
        ctx.destination.cursor = reinterpret_cast<uint8_t*>(&label);
        readLabel = &label;
        const int rc = LabelPickle(&ctx);
        if (rc == kPickleUnknown || ResultIsAbort(rc)) {
            LabelTextFree(&label);
            return drop(rc);
        }
        ResultMerge(&result, rc);
    }
    if (ResultIsAbort(result)) {
        if (readLabel) LabelTextFree(readLabel);
        return drop(result);
    }

    templ.objClass = objClass;
    CalcCreationRecord definition;
    if (asCalculation && !CalcInitDefinition(kCalcFormCalculation, &definition)) {
        if (readLabel) LabelTextFree(readLabel);
        return drop(kPickleNoMemory);
    }
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, asCalculation ? &definition : nullptr, parents,
                                      values, readLabel, 1, 0, &status, 0);
    parents = 0;
    values = 0;
    if (!obj) {
        release();
        return kPickleNoMemory;
    }
    obj->colour = templ.colour;
    auto fail = [&](int code) {
        KernelFree(classRecord);
        GObjDestroy(obj, 1, 1);
        return code;
    };
    if (classRecord) {
        Chunk stored = {tag, classRecordSize, classRecord};
        PickleContext ctx = recordSource(r, stored);
        ctx.destination.obj = obj;
        const int rc = cls.storedRecord(&ctx);
        if (rc != 0 && rc != 3 && rc != 4 && rc != 9) {
            const int skip = skipObject(r);
            return fail(std::max(rc >= 20 ? rc : int(kPickleUnknown), skip >= 13 ? skip : 0));
        }
        ResultMerge(&result, rc);
        KernelFree(classRecord);
        classRecord = nullptr;
    }
    // An automatic caption is not stored: made at creation from a blank record, it is made
    // again from the record just read.
    if (!readLabel && objClass == kClassButton) BtnRefreshCaption(obj);
    if (ResultMerge(&result, readObjectTail(r, obj))) return fail(result);
    bool styleRead = false;
    if (nextTag(r, &tag) == 0 && (tag == kSketchTagStyle6 || tag == kSketchTagStyleIndex)) {
        styleRead = true;
        if (tag == kSketchTagStyle6) {
            ResultMerge(&result, DocRecReadStyle6(r.handle, &r.desc, obj));
        } else if (int rc = readChunk(r, &c)) {
            ResultMerge(&result, rc);
        } else {
            ResultMerge(&result, c.length < 2 ? int(kPickleBadRecord)
                                              : DocRecApplyStyle(&r.tables,
                                                                 uint32_t(LoadLe(c.body, 2)), obj));
        }
        if (ResultIsAbort(result)) return fail(result);
        if (objClass == kClassAxis && r.desc.fileKind < 5)
            obj->textStyle = DocAxisStyleFromOlder(obj);
    }
    if (ResultMerge(&result, readObjectTail(r, obj))) return fail(result);
    if (asCalculation) {
        // The point's state record has no use in the calculation.
        if (nextTag(r, &tag) == 0 && tag >= kSketchTagStateBase - 1 &&
            tag < kSketchTagStateBase + 20)
            if (int rc = skipChunk(r)) return fail(rc);
    } else if (row == kRowFree && cls.pickleState) {
        const uint32_t stateTag = kSketchTagStateBase + uint32_t(ObjClassStreamId(objClass));
        if (nextTag(r, &tag) == 0 && tag == stateTag) {
            if (int rc = readChunk(r, &c)) return fail(rc);
            PickleContext ctx = recordSource(r, c);
            ctx.destination.obj = obj;
            obj->defined = 1;
            if (ResultMerge(&result, cls.pickleState(&ctx))) return fail(result);
        }
    }
    if (ResultMerge(&result, readObjectTail(r, obj))) return fail(result);
    if (readLabel || styleRead) layOutReadText(r, obj);
    // A label shown on a class that draws none would be placed and hit where nothing is drawn.
    if (readLabel && obj->label.shown && cls.hasLabel && !cls.hasLabel(obj)) obj->label.shown = 0;
    if (r.desc.recordKind >= 2) {
        if (int rc = nextTag(r, &tag)) return fail(rc);
        if (tag != kSketchTagObjEnd) return fail(kPickleBadRecord);
        if (int rc = skipChunk(r)) return fail(rc);
    }
    if (r.desc.fileKind < 5) giveStoredOpacity(obj);
    if (placeholder) obj->defined = 0;
    if (int rc = storeObject(r, number, obj)) return fail(rc);
    return result;
}

// The givens of a custom tool (clip form): the step list of every object read and the givens.
int readToolSteps(Reader& r) {
    uint32_t tag = 0;
    if (nextTag(r, &tag) || tag != kSketchTagToolGivens) return kPickleBadRecord;
    Chunk c;
    if (int rc = readChunk(r, &c)) return rc;
    if (c.length < 4) return kPickleBadRecord;
    const uint64_t count = LoadLe(c.body, 4);
    if (4 + 4 * count != c.length) return kPickleBadRecord;
    int freeObjects = 0;
    for (uint32_t i = 1; i <= r.read; ++i)
        if (r.table[i] && r.table[i]->constraint == kRowFree) ++freeObjects;
    // A clip without a tool lists no givens; a tool's givens are exactly its free objects.
    if (count != 0 && count != uint64_t(freeObjects)) return kPickleBadRecord;
    auto* steps = static_cast<SketchToolSteps*>(
        KernelAlloc(sizeof(SketchToolSteps) + sizeof(GObj*) * r.kept, 0));
    auto* givens =
        static_cast<SketchToolEntry*>(KernelAlloc(sizeof(SketchToolEntry) * (count + 1), 0));
    if (!steps || !givens) {
        KernelFree(steps);
        KernelFree(givens);
        return kPickleNoMemory;
    }
    int given = 0;
    for (uint64_t i = 0; i < count; ++i) {
        GObj* o = objectAt(r, uint32_t(LoadLe(c.body + 4 + 4 * i, 4)));
        if (o) givens[given++] = {o, 0};
    }
    if (uint64_t(given) != count) {
        KernelFree(steps);
        KernelFree(givens);
        return kPickleBadRecord;
    }
    steps->count = 0;
    for (uint32_t i = 1; i <= r.read; ++i)
        if (GObj* o = r.table[i]) {
            o->toolIndex = steps->count;
            steps->objects[steps->count++] = o;
        }
    ToolGivensSort(givens, given);
    for (int i = 0; i < given; ++i) givens[i].genus = givens[i].obj->genus;
    KernelFree(r.sketch->toolData);
    KernelFree(r.sketch->toolEntries);
    r.sketch->toolData = steps;
    r.sketch->toolEntries = givens;
    r.sketch->toolEntryCount = given;
    // A clip stores the givens as its first objects: calculations among them show their
    // described name.
    if (!r.keepCalcLayout && r.desc.recordKind <= 4)
        for (int i = 0; i < given && i < steps->count; ++i)
            if (steps->objects[i]->objClass == kClassCalc)
                if (CalcValuePart* value = CalcValueOf(steps->objects[i])) value->captionMode = 3;
    return 0;
}

int readRest(Reader& r, BusyRecord* busy) {
    int result = 0;
    DocRecReadBegin(&r.tables, &r.desc);
    DocRecTables* previousTables = DocRecTablesActivate(&r.tables);
    auto done = [&]() {
        DocRecTablesActivate(previousTables);
        DocRecReadEnd(&r.tables);
        KernelFree(r.table);
        r.table = nullptr;
        return result;
    };
    if (ResultMerge(&result, readBody(r, kModeBefore))) return done();
    // Objects made while reading may be given automatic names; the counters the file stored
    // before them are the page's own and are put back afterwards.
    LabelCounters storedCounters[kLabelCounterCount];
    std::copy(std::begin(r.sketch->labelCounters), std::end(r.sketch->labelCounters),
              storedCounters);
    for (uint32_t i = 1; i <= r.expected; ++i) {
        if (busy) {
            uint32_t at = 0;
            StreamTell(r.handle, &at);
            BusyStep(busy, int(at / 16));
        }
        const int rc = readObject(r, i);
        if (rc == kObjectsMissing) {
            ResultMerge(&result, kPickleUnknown);
            break;
        }
        if (ResultMerge(&result, rc)) return done();
        // A dropped object keeps its number, naming nothing.
        if (r.read < i && ResultMerge(&result, storeObject(r, i, nullptr))) return done();
        if (i < r.expected && ResultMerge(&result, readBody(r, kModeBetween))) return done();
    }
    std::copy(std::begin(storedCounters), std::end(storedCounters), r.sketch->labelCounters);
    if (ResultMerge(&result, readBody(r, kModeAfter))) return done();
    if (!r.documentForm) {
        if (ResultMerge(&result, readToolSteps(r))) return done();
        if (ResultMerge(&result, readBody(r, kModeAfter))) return done();
    }
    uint32_t tag = 0;
    if (int rc = nextTag(r, &tag)) {
        ResultMerge(&result, rc);
        return done();
    }
    if (tag != (r.documentForm ? kSketchTagDocEnd : kSketchTagClipEnd)) {
        ResultMerge(&result, kPickleBadRecord);
        return done();
    }
    ResultMerge(&result, skipChunk(r));
    return done();
}

void applyHeader(SketchRecord* s, const SketchHeaderImage& h, int recordKind) {
    s->window.left = h.left;
    s->window.top = h.top;
    DocRecord* doc = s->doc;
    if (recordKind == 1) {
        s->window.right = h.right;
        s->window.bottom = h.bottom;
        if (doc && (doc->windowWidth <= 0 || doc->windowHeight <= 0)) {
            doc->windowWidth = int16_t(std::clamp(int(h.right) - h.left, 50, 30000));
            doc->windowHeight = int16_t(std::clamp(int(h.bottom) - h.top, 50, 30000));
        }
    } else {
        const int width =
            doc && doc->windowWidth > 0 ? doc->windowWidth : int(h.right) - int(h.left);
        const int height =
            doc && doc->windowHeight > 0 ? doc->windowHeight : int(h.bottom) - int(h.top);
        s->window.right = int16_t(std::clamp(int(h.left) + width, -30000, 30000));
        s->window.bottom = int16_t(std::clamp(int(h.top) + height, -30000, 30000));
        s->sketchId = h.pageId;
        s->snapPoints = h.snapPoints;
    }
    s->settings.angleUnit = h.angleUnit;
    s->settings.distanceUnit = h.distanceUnit;
    s->settings.traceFading = h.traceFading;
}

int readHeader(Reader& r) {
    uint32_t tag = 0;
    // The data ending before the header is a file cut short: the caller decides what that is.
    if (int rc = nextTag(r, &tag)) return rc;
    if (tag != kSketchTagDocHeader && tag != kSketchTagClipHeader) return kPickleBadRecord;
    Chunk c;
    if (int rc = readChunk(r, &c)) return rc;
    SketchHeaderImage h = {};
    h.left = r.sketch->window.left;
    h.top = r.sketch->window.top;
    h.right = r.sketch->window.right;
    h.bottom = r.sketch->window.bottom;
    PickleContext ctx = recordSource(r, c);
    ctx.destination.base = &h;
    const int result = SketchRecHeader(&ctx);
    if (ResultIsAbort(result)) return result;
    applyHeader(r.sketch, h, r.desc.recordKind);
    r.expected = h.objectCount;
    return result;
}

}  // namespace

int SketchFileRead(const DocFormatDescriptor* desc, StreamHandle handle, SketchRecord** out,
                   DocRecord* doc, CDVNView* view, int olderKind, BusyRecord* busy,
                   int keepCalcLayout) {
    *out = nullptr;
    const int documentPage = olderKind != 0 || desc->form == 1;
    SketchRecord* sketch = SketchCreate(doc);
    if (!sketch) return kPickleNoMemory;
    if (desc->fileKind < 5) sketch->settings.italicMathLabels = 0;
    sketch->view = view;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    sketch->loadMode = documentPage ? kLoadDocumentRead : kLoadClipRead;
    int result = 0;
    Reader r = {};
    if (olderKind) {
        result = OldDocRead(handle, sketch, doc, olderKind, busy);
    } else {
        r.handle = handle;
        r.sketch = sketch;
        r.desc = *desc;
        r.documentForm = desc->form == 1;
        r.keepCalcLayout = keepCalcLayout;
        result = readHeader(r);
        if (!ResultIsAbort(result)) ResultMerge(&result, readRest(r, busy));
    }
    // A page cut short keeps the objects read before the cut; the file is damaged.
    if (result == kEndOfData) result = documentPage ? kDocDamagedKept : int(kPickleBadRecord);
    if (documentPage && result < 20) SketchRecomputeAll(0);
    sketch->loadMode = kLoadInteractive;
    if (ResultIsAbort(result)) {
        SketchDestroy(sketch);
        SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
        return result;
    }
    sketch->savedMark = sketch->undoTop;
    SketchSetCurrent(previous, nullptr);
    *out = sketch;
    return result;
}

int SketchFileSniffCreator(StreamHandle handle, DocFormatDescriptor* desc) {
    uint32_t start = 0;
    if (int rc = StreamTell(handle, &start)) return rc;
    Reader r = {};
    r.handle = handle;
    int result = 0;
    for (;;) {
        uint32_t tag = 0;
        if (nextTag(r, &tag)) break;
        Chunk c;
        if (readChunk(r, &c)) break;
        if (tag != kSketchTagCreator) continue;
        // An empty record has no body to look at.
        const char* body = c.body && c.length ? reinterpret_cast<const char*>(c.body) : "";
        const std::string_view text(body, c.length ? strnlen(body, c.length) : 0);
        if (text.find("_M_") != std::string_view::npos)
            desc->encoding = 2;
        else if (text.find("_W_") != std::string_view::npos)
            desc->encoding = 3;
        break;
    }
    StreamSeek(handle, int32_t(start), 0);
    return result;
}

void SketchLayOutOnView(SketchRecord* sketch) {
    if (sketch) viewOrPending(sketch);
}

void SketchLayOutTexts(SketchRecord* sketch) {
    const auto pending = std::find(pendingLayout.begin(), pendingLayout.end(), sketch);
    if (!sketch || pending == pendingLayout.end()) return;
    pendingLayout.erase(pending);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    for (GObj* obj = sketch->firstObject; obj && obj != kNoLink; obj = obj->listNext) {
        // Whatever was measured before (without the view's port) is measured again. A table
        // keeps text records in its cells, but is no caption: it has no tree of its own.
        if (GObjClassRows[obj->objClass].textRecords && obj->objClass != kClassTable)
            if (MfsNode* tree = reinterpret_cast<TextObject*>(obj)->tree) MfsMarkTreeDirty(tree);
        if (obj->label.shown) obj->label.width = -1;
        layOutText(obj);
    }
    SketchSetCurrent(previous, nullptr);
}

bool SketchFreeClassFitsGenus(int objClass, int genus) {
    return freeClassFitsGenus(objClass, genus);
}
