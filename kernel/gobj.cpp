// Objects: allocation, creation with reuse, links, rings, style defaults, destruction and
// creation batches; see gobj.h.
#include "kernel/gobj.h"

#include <cmath>
#include <cstring>

#include "calc/calcsvc.h"
#include "calc/sampled.h"
#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/isect.h"
#include "geometry/objclass.h"
#include "geometry/objquery.h"
#include "geometry/textobj.h"
#include "geometry/tuplecache.h"
#include "geometry/xform.h"
#include "kernel/graph.h"
#include "kernel/heap.h"
#include "kernel/hitlist.h"
#include "kernel/loadstore.h"
#include "kernel/mark.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"

// Creates, links, places and destroys the sketch's objects, and keeps undo in step with them. A
// creation first looks for an equal object to reuse; otherwise it takes an undo record if asked,
// allocates the object, hooks it into its parents' children lists, fills it and inserts it. An
// inserted object sits in two structures: the sketch's linear object list and the circular ring of
// its category, ordered by rank or layer key. Parents and children are held as references, list
// and ring links as pointers. Insertion and removal work on CurrentSketch, which must be set by
// then.
const ObjClassRow* GObjClassRows = ObjClassTable;

namespace {

constexpr uint32_t kStyleParent0 = 0x100;     // construction flag: the first parent gives style
constexpr uint32_t kStyleParent1 = 1u << 21;  // construction flag: the second parent gives style

const ObjClassRow& classRow(int objClass) {
    return GObjClassRows[objClass];
}

bool validClass(int objClass) {
    return objClass >= 0 && objClass < kObjClassCount;
}

// Parent i of obj, or null.
GObj* parentAt(const GObj* obj, int i) {
    return GObjListAt(obj->parents, i);
}

// The class of a construction's objects; an image takes the image class of its first parent's
// class, or fallback without a first parent.
int constructionClass(int constraint, ArenaList parents, int fallback) {
    int objClass = ConstraintTable[constraint].objClass;
    if (objClass != kObjClassImage) return objClass;
    GObj* first = GObjListAt(parents, 0);
    return first && validClass(first->objClass) ? classRow(first->objClass).imageClass : fallback;
}

// The sketch colour of a colour category, or 0 outside the colour list.
uint32_t sketchColour(int category) {
    DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings || category < 0 || category >= kColourCategoryCount) return 0;
    return settings->colours[category];
}

// The value of a double stored over items i and i + 1 of a list.
double listDouble(ArenaList list, int i) {
    // A double spans two 32-bit items, so item i + 1 must exist as well. A missing or too short
    // list reads as 0.0 instead of failing.
    int count = 0;
    uint32_t* items = ArenaCountAndPointer(list, &count);
    return items && i + 1 < count ? LoadF64(items + i) : 0.0;
}

// The angle of a rotation's values: atan2 of the first value over the second.
double rotationAngle(ArenaList values) {
    // Items 0 and 1 hold the first double, items 2 and 3 the second, hence the index 2. Values 1.0
    // and 0.0 give a quarter turn; an empty list gives angle 0.
    return std::atan2(listDouble(values, 0), listDouble(values, 2));
}

// Rounding can leave a sum just under a whole turn as well as just over it, so fractions close to
// 1 count as whole too. A turn count of 0.9999999999999 passes the second test, and an angle of 0
// passes the first.
bool wholeTurns(double angle) {
    double turns = std::fabs(angle / kNumTwoPi);
    double frac = turns - std::floor(turns);
    return frac < 1e-12 || frac > 0.999999999999;
}

// Where a new object goes in its ring: plain before the head (becoming the head), upper just
// above the plain ones, top at the end.
enum class RingRank { kPlain, kUpper, kTop };

// Ranks points and straight objects only. Free points and rays are upper, points with a parameter
// position and segments are top, and everything else is plain. GObjLinkToClassList relies on the
// rank to find the insertion place.
RingRank ringRank(const GObj* obj) {
    if (obj->objClass == kClassPoint) {
        if (obj->constraint == 0) return RingRank::kUpper;
        if (GObjValidRow(obj->constraint) &&
            (ConstraintTable[obj->constraint].flags & kConstraintParamPosition))
            return RingRank::kTop;
        return RingRank::kPlain;
    }
    if (obj->objClass == kClassStraight) {
        if (obj->genus == kGenusRay) return RingRank::kUpper;
        if (obj->genus == kGenusSegment) return RingRank::kTop;
    }
    return RingRank::kPlain;
}

// The creation record of GObjRecordCreateUndo; on failure a reused object is hidden again with
// oldHidden.
GObj* recordCreate(uint16_t status, GObj* obj, int inserted, int oldHidden) {
    // A reused object that was visible already has changed nothing in the sketch, so there is
    // nothing to undo and no record is made.
    if ((status & kStatusReused) && !(status & kStatusShownAgain)) return obj;
    const int type = (status & kStatusShownAgain) ? kUndoShown : kUndoCreated;
    const int selected = SelCount();
    UndoDescriptor descriptor = {kUndoActionConstruct, UndoGenusNameIndex(obj->genus, 1), 0,
                                 nullptr};
    uint8_t* cursor = nullptr;
    // The payload is one 4-byte reference for the object and one for each selected object. With
    // three objects selected that is two entries and 16 bytes; with none, one entry and 4 bytes.
    UndoRecord* record =
        UndoBeginRecord(&descriptor, selected ? 2 : 1, 4 * size_t(1 + selected), &cursor);
    if (!record) {
        // Without a record the change must not stand: a reused object returns to its old hidden
        // value, and a new one is destroyed.
        if (status & kStatusReused)
            GObjSetHidden(obj, oldHidden, 0);
        else
            GObjDestroy(obj, inserted, 1);
        return nullptr;
    }
    // The object's entry is written before the selection is chained, since the object may be
    // selected itself.
    obj->chainNext = nullptr;
    UndoWriteObjectChain(obj, type, &cursor, 1);
    if (selected)
        UndoWriteObjectChain(SelBuildChainEarliestFirst(), kUndoReselect, &cursor, selected);
    UndoCommit(record, 0);
    return obj;
}

// Frees the children lists of the first n parents that are empty: lists that a failed creation
// made for its object are not left behind.
void dropEmptyChildLists(ArenaList parents, int n) {
    for (int i = 0; i < n; ++i) {
        GObj* p = GObjListAt(parents, i);
        if (p && p->children && ArenaCountOf(p->children) == 0) ArenaFree(&p->children);
    }
}

// Releases what a failed or reused creation was given.
void releaseGiven(ObjInitDataFn init, void* data, ArenaList parents, ArenaList values,
                  LabelText* label) {
    // The class's init function is called with a null object here, so each one must accept that.
    // The lists are freed through local copies of their handles; the caller's own handles keep
    // their old values and must not be used again.
    if (init) init(nullptr, data);
    ArenaFree(&parents);
    ArenaFree(&values);
    if (label) LabelTextFree(label);
}

// The genus of a new object (creation step 6), with the derived codes resolved.
int resolveGenus(const GObjTemplate* templ, int constraint, ArenaList parents) {
    if (constraint == 0 || constraint == kRowDerivative) return templ->genus;
    // Three codes in the constraint table stand for a rule, not a genus. A locus depends on
    // whether its first parent is a point, an image on the genus of its first parent, and the last
    // takes the template's genus except for a picture on a polygon. Without a first parent the
    // template decides.
    int genus = ConstraintTable[constraint].genus;
    GObj* first = GObjListAt(parents, 0);
    switch (genus) {
        case kGenusLocus:
            if (!first) return templ->genus;
            return first->objClass == kClassPoint ? kGenusPointLocus : kGenusOtherLocus;
        case kGenusImage:
            return first ? GenusOfImage(first->genus) : templ->genus;
        case kGenusFromCreator:
            return constraint == kRowPictureOnPolygon && first ? first->genus : templ->genus;
        default:
            return genus;
    }
}

}  // namespace

// Lists hold references, which are turned into pointers at each access. Callers here ask for
// parents 1 and 2 without checking the count and rely on null for a missing one.
GObj* GObjListAt(ArenaList list, int i) {
    return ObjRefDeref(ArenaItemAt(list, i));
}

// Returns 0 when the list cannot grow; GObjSetParents then takes its earlier links back.
int GObjListAppend(ArenaList* list, GObj* obj) {
    return ArenaAppend(list, ObjRefOf(obj));
}

// Allocates the instance size of the class, so that a class with a larger record gets its extra
// fields, all zero at first. The template's genus is not copied: GObjCreateWithParents sets the
// resolved one. The object comes back unlinked, with no parents and no values.
GObj* GObjAlloc(const GObjTemplate* templ, int objClass) {
    if (!validClass(objClass)) return nullptr;
    auto* obj = static_cast<GObj*>(KernelAlloc(classRow(objClass).instanceSize, kAllocZero));
    if (!obj) return nullptr;
    obj->ref = ObjRefAlloc(obj);
    // Without a reference no list could name the object, so the record is given back at once.
    if (!obj->ref) {
        KernelFree(obj);
        return nullptr;
    }
    obj->constraint = templ->constraint;
    obj->traced = templ->traced;
    obj->hidden = templ->hidden;
    obj->objClass = objClass;
    obj->layerKey = templ->layerKey;
    obj->opacity = templ->opacity;
    obj->lineWidth = templ->lineWidth;
    obj->lineDash = templ->lineDash;
    obj->pointSize = templ->pointSize;
    obj->styleFlags = templ->styleFlags;
    obj->colour = templ->colour;
    // kNoLink means "in no list", while null is a real end of the object list.
    // GObjUnlinkFromClassList tests for it, so these links must not start out as zero.
    obj->listPrev = obj->listNext = kNoLink;
    obj->selNext = kNoLink;
    obj->ringPrev = obj->ringNext = kNoLink;
    obj->motionNext = kNoLink;
    obj->toolIndex = -1;
    obj->selectable = 1;
    return obj;
}

// Builds a template from the preferences, the class and the style parent, lets
// GObjCreateWithParents do the work with reuse allowed, then corrects the style of a new object.
// Both lists are taken over, even when the constraint is invalid.
GObj* GObjCreate(int constraint, int hidden, ArenaList parents, void* data, ArenaList values,
                 int insert, int recordUndo, uint16_t* status) {
    *status = 0;
    if (!GObjValidRow(constraint)) {
        ArenaFree(&parents);
        ArenaFree(&values);
        return nullptr;
    }
    const ConstraintRow& row = ConstraintTable[constraint];
    GObjTemplate templ = {};
    templ.constraint = constraint;
    templ.hidden = hidden;
    templ.objClass = kClassPoint;
    templ.genus = constraint == kRowDerivative ? kGenusDerivative : kGenusPoint;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    templ.lineWidth = KernelPrefs.creationStyles[0];
    templ.lineDash = KernelPrefs.creationStyles[1];
    templ.pointSize = KernelPrefs.creationStyles[2];
    const int objClass = constructionClass(constraint, parents, templ.objClass);
    if (validClass(objClass)) {
        const ObjClassRow& cls = classRow(objClass);
        // Classes with the thin-pen flag ignore the preferred pen and start with width 1 and dash
        // 2. A style parent may still override both below.
        if (cls.classFlags & kObjClassThinPen) {
            templ.lineWidth = 1;
            templ.lineDash = 2;
        }
        // No object exists yet, so the category function is asked with null and must cope with
        // that. It is asked again below with the finished object, when the answer may differ.
        if (cls.colourCategory) templ.colour = sketchColour(cls.colourCategory(nullptr));
    }
    // Kept so that the end of the function can tell an untouched class colour from one that was
    // changed during creation.
    const uint32_t classDefault = templ.colour;

    // The style parent lends the fields its class lets it have.
    GObj* styleParent = nullptr;
    if (row.flags & kStyleParent0)
        styleParent = GObjListAt(parents, 0);
    else if (row.flags & kStyleParent1)
        styleParent = GObjListAt(parents, 1);
    uint32_t parentMask = 0;
    if (styleParent && validClass(styleParent->objClass) &&
        classRow(styleParent->objClass).propertyMask) {
        // The mask of the style parent tells which properties it really has, so a field that means
        // nothing for its class is not passed on.
        parentMask = classRow(styleParent->objClass).propertyMask(styleParent);
        if (parentMask & kObjPropColour) templ.colour = styleParent->colour;
        if (parentMask & kObjPropDash) templ.lineDash = styleParent->lineDash;
        if (parentMask & kObjPropWidth) templ.lineWidth = styleParent->lineWidth;
        if (parentMask & kObjPropPointSize) templ.pointSize = styleParent->pointSize;
    }

    GObj* obj = GObjCreateWithParents(&templ, data, parents, values, nullptr, insert, recordUndo,
                                      status, 1);
    // The defaults below are for new objects; a reused object keeps the style it has.
    if (!obj || (*status & kStatusReused)) return obj;
    const ObjClassRow& cls = classRow(obj->objClass);
    const uint32_t mask = cls.propertyMask ? cls.propertyMask(obj) : 0;
    // Properties the new object does not have are set to fixed values, so that a preference or a
    // parent's style does not linger in an unused field.
    if (!(mask & kObjPropDash)) obj->lineDash = 2;
    if (!(mask & kObjPropWidth)) obj->lineWidth = 1;
    if (!(mask & kObjPropPointSize)) obj->pointSize = 1;
    // A colour taken from the style parent stays. Otherwise the category is asked again with the
    // real object, and its colour is used only if nothing has replaced the class default
    // meanwhile. The comparison ignores the top byte, so 0x010000FF still equals 0x000000FF.
    if ((mask & kObjPropColour) && !(parentMask & kObjPropColour) && cls.colourCategory) {
        int category = cls.colourCategory(obj);
        if (category != kColourCategoryNone &&
            (obj->colour & 0xFFFFFF) == (classDefault & 0xFFFFFF)) {
            if (category == kColourInteriors) {
                DocSettingsBlock* settings = SketchCurrentSettings();
                const uint32_t* list = ColorCurrentCustomList();
                // Entry 0 of the custom list is its length, so the colours themselves start at
                // list + 1.
                if (settings && settings->randomInteriors && list)
                    ObjClassPickRandomColour(list + 1, int(list[0]));
            }
            obj->colour = sketchColour(category);
        }
    }
    // Opacity is copied last, over any default set during creation, and only if both objects have
    // that property.
    if (styleParent && (parentMask & kObjPropOpacity) && (mask & kObjPropOpacity))
        obj->opacity = styleParent->opacity;
    return obj;
}

// Makes one object from a template, or returns an existing one when reuse is allowed and the
// constraint has a duplicate rule. The parents, values and label are taken over on every path, so
// the caller must not free or use them afterwards. Null means failure; a status of 0 with an
// object means that it is new.
GObj* GObjCreateWithParents(const GObjTemplate* templ, void* data, ArenaList parents,
                            ArenaList values, LabelText* label, int insert, int recordUndo,
                            uint16_t* status, int allowReuse) {
    *status = 0;
    const int constraint = templ->constraint;
    if (!GObjValidRow(constraint)) {
        releaseGiven(nullptr, data, parents, values, label);
        return nullptr;
    }
    // Constraint 0 is a free object, which has no construction to give it a class, so the
    // template's class counts.
    const int objClass =
        constraint == 0 ? templ->objClass : constructionClass(constraint, parents, templ->objClass);
    ObjInitDataFn init = validClass(objClass) ? classRow(objClass).initData : nullptr;
    const ConstraintRow& row = ConstraintTable[constraint];

    if (allowReuse && row.dupRule != 0) {
        int reversed = 0;
        GObj* found = GObjFindExisting(row.dupRule, parents, values, constraint, data,
                                       templ->hidden >= 2, &reversed);
        if (found) {
            // The reused object has its own parents and values, so the given ones are no longer
            // needed and are released before the answer goes back.
            releaseGiven(init, data, parents, values, label);
            *status = reversed ? kStatusReused | kStatusReversed : kStatusReused;
            const int oldHidden = found->hidden;
            // A hidden match is shown again only if the caller wanted a visible object. Its old
            // hidden value is read first, because recordCreate needs it to hide the object again
            // on failure.
            if (templ->hidden == 0 && found->hidden) {
                *status |= kStatusShownAgain;
                GObjSetHidden(found, 0, 0);
            }
            return recordUndo ? recordCreate(*status, found, 0, oldHidden) : found;
        }
    }

    // The undo record is taken before anything is linked, so that no failure after that point
    // can leave a trace in the sketch.
    const int genus = resolveGenus(templ, constraint, parents);
    UndoRecord* record = nullptr;
    uint8_t* cursor = nullptr;
    int selected = 0;
    if (recordUndo) {
        selected = SelCount();
        UndoDescriptor descriptor = {kUndoActionConstruct, UndoGenusNameIndex(genus, 1), 0,
                                     nullptr};
        // Reserves room for the new object and the present selection, sized as in recordCreate. No
        // object exists yet, so a failure here has only the given data to release.
        record = UndoBeginRecord(&descriptor, selected ? 2 : 1, 4 * size_t(1 + selected), &cursor);
        if (!record) {
            releaseGiven(init, data, parents, values, label);
            return nullptr;
        }
    }
    GObj* obj = GObjAlloc(templ, objClass);
    // GObjSetParents has removed its own links when it fails, and the object is in no other
    // structure yet. Freeing its reference and its record is therefore enough; GObjDestroy is not
    // needed.
    if (!obj || !GObjSetParents(obj, parents)) {
        if (obj) {
            ObjRefFree(obj->ref);
            KernelFree(obj);
        }
        UndoAbandonRecord(record);
        releaseGiven(init, data, parents, values, label);
        return nullptr;
    }
    // The values are attached only after the last step whose failure releases them directly. From
    // here on GObjDestroy frees them with the object, so they are freed once on either path.
    obj->values = values;
    obj->genus = genus;
    // A construction left without parents is a free object.
    if (constraint != 0 && !obj->parents) obj->constraint = 0;
    std::memset(&obj->textStyle, 0, sizeof obj->textStyle);
    if (classRow(objClass).textGroup != kTextGroupNone) GObjApplyStyleDefaults(obj);
    if (label) {
        // A given label (read or pasted) carries no style: it takes the object's.
        obj->label = *label;
        // The object now owns the label's text and tree. Clearing the caller's copy keeps it from
        // freeing them a second time.
        std::memset(label, 0, sizeof *label);
        GObjLabelTakesStyle(obj);
    }
    // The parents are unlinked first, while the object still has its parents list, because
    // GObjDestroy would leave behind children lists that became empty. The object was never
    // inserted, hence the 0.
    if (init && !init(obj, data)) {
        GObjUnlinkCreated(obj);
        GObjDestroy(obj, 0, 1);
        UndoAbandonRecord(record);
        return nullptr;
    }
    if (!label) LabelInitObject(obj);
    // kNoLink as the position means the end of the object list.
    if (insert) GObjInsertInSketch(obj, kNoLink);
    // Opacity defaults apply only when the sketch is in its interactive load mode; in other modes
    // the template's opacity stays.
    if (CurrentSketch && CurrentSketch->loadMode == kLoadInteractive &&
        classRow(objClass).defaultOpacity)
        ObjClassSetOpacity(obj, classRow(objClass).defaultOpacity(obj));
    if (record) {
        // The new object's entry is finished before the selection is chained, because both use
        // chainNext and the object may be selected.
        obj->chainNext = nullptr;
        UndoWriteObjectChain(obj, kUndoCreated, &cursor, 1);
        if (selected)
            UndoWriteObjectChain(SelBuildChainEarliestFirst(), kUndoReselect, &cursor, selected);
        UndoCommit(record, 0);
    }
    return obj;
}

// Looks for an object that would equal the one about to be made. It first searches the first
// parent's children for the same constraint and parents, then tries shortcuts in which an object
// of another construction is already the answer. The duplicate rule of the constraint chooses the
// extra tests. Nothing is changed, and no first parent means no match.
GObj* GObjFindExisting(int rule, ArenaList parents, ArenaList values, int constraint, void* data,
                       int auxOnly, int* reversed) {
    *reversed = 0;
    if (rule == 0 || !GObjValidRow(constraint)) return nullptr;
    // Rules 13 and 14 match only between auxiliary objects, those with a hidden value of 2 or
    // more, so a visible request never receives one.
    const bool auxRule = rule == 13 || rule == 14;
    if (auxRule && !auxOnly) return nullptr;
    const int count = ArenaCountOf(parents);
    GObj* first = GObjListAt(parents, 0);
    if (!first) return nullptr;

    // An equal construction has the same parents, so it must be among the children of the first
    // one. That makes a search of the whole sketch unnecessary.
    for (int i = 0; i < ArenaCountOf(first->children); ++i) {
        GObj* c = GObjListAt(first->children, i);
        if (!c || c->constraint != constraint) continue;
        if (auxRule && c->hidden < 2) continue;
        // The first parent alone decides under rule 12; values and other parents may differ.
        if (rule == 12) {
            if (parentAt(c, 0) == first) return c;
            continue;
        }
        int rev = 0;
        // Only rules 4 and 5 accept the parents in reverse order, so that (A, B) also finds an
        // object made from (B, A). Rule 4 reports the reversal to the caller, while rule 5 clears
        // it.
        if (!ArenaListsEqual(c->parents, parents, rule == 4 || rule == 5, &rev)) continue;
        switch (rule) {
            case 2:
            case 8:
                if (!XformParamsEqual(ConstraintTable[constraint].xformVariant, values, c))
                    continue;
                break;
            case 3:
                if (!ArenaListsEqual(c->values, values, 0, nullptr)) continue;
                break;
            case 5:
                rev = 0;
                break;
            case 14:
                if (!CalcDefinitionEquals(c, data)) continue;
                break;
            case 15:
                if (rev || !SegMarkDataEqual(data, c)) continue;
                break;
            default:
                break;
        }
        *reversed = rev;
        return c;
    }

    // No child matched. The rules below find answers made in some other way, such as a shared
    // point or the object that a transformation leads back to.
    GObj* second = GObjListAt(parents, 1);
    GObj* third = GObjListAt(parents, 2);
    switch (rule) {
        case 5: {
            GObj* found = nullptr;
            // A point the two parents already share is the result, whichever construction made it.
            if (second && GObjFindCommonPoint(first, second, nullptr, &found)) return found;
            return nullptr;
        }
        case 6:
        case 7: {
            if (!second || !first->defined || !second->defined) return nullptr;
            GObj* tried = nullptr;
            // Two objects may share two points, and only one of them may be the wanted result. The
            // first point found is excluded on the second try; IsectIsDuplicate decides whether a
            // point fits this constraint.
            for (int k = 0; k < 2; ++k) {
                GObj* found = nullptr;
                if (!GObjFindCommonPoint(first, second, tried, &found)) return nullptr;
                if (IsectIsDuplicate(constraint, second, found, first)) return found;
                tried = found;
            }
            return nullptr;
        }
        case 8: {
            if (!second) return nullptr;
            // Walks back through rotations about the same centre and adds up their angles. If Q is
            // P turned by 90 degrees and Q is now to be turned by 270, the sum starts at 270,
            // becomes 360 at the step back to P, and P is returned. A whole turn at the start
            // returns the first parent itself.
            double sum = rotationAngle(values);
            GObj* answer = first;
            for (;;) {
                if (wholeTurns(sum)) return answer;
                // The chain ends at the first object that is not a rotation about this centre,
                // since its angle could not be added to the sum.
                if (answer->constraint != kRowRotation || parentAt(answer, 1) != second)
                    return nullptr;
                sum += rotationAngle(answer->values);
                answer = parentAt(answer, 0);
                if (!answer) return nullptr;
            }
        }
        case 9:
            // Reflecting an image again in the same mirror gives back the object it was made from.
            if (second && first->constraint == kRowReflection && parentAt(first, 1) == second)
                return parentAt(first, 0);
            return nullptr;
        case 10:
            // Coinciding parents make a new object needless: (A, A, B) gives B, and (A, B, B)
            // gives A.
            if (count < 3) return nullptr;
            if (first == second) return third;
            if (second == third) return first;
            return nullptr;
        case 11:
            // Rule 11 accepts only the second of these cases, so (A, A, B) finds nothing here.
            if (count >= 3 && second == third) return first;
            return nullptr;
        default:
            return nullptr;
    }
}

// Finds a point that is incident with both objects, going by how they were constructed and not by
// coordinates. A caller that wants another point passes the last one as exclude. Returns 1 with
// the point in found, or 0 with null.
int GObjFindCommonPoint(GObj* a, GObj* b, GObj* exclude, GObj** found) {
    for (int pass = 0; pass < 2; ++pass) {
        const int mask = GObjValidRow(a->constraint) ? ConstraintTable[a->constraint].incidence : 0;
        for (int i = 0; i < 4; ++i) {
            // Bits 4 to 7 of the incidence mask stand for parents 0 to 3. A mask of 0x30, for
            // instance, makes the first two parents candidates.
            if (!(mask & (1 << (4 + i)))) continue;
            GObj* p = parentAt(a, i);
            if (p && p != exclude && GObjHasParentIn(b, p)) {
                *found = p;
                return 1;
            }
        }
        // Points constructed from a are candidates too, but being a child is not enough: the
        // incidence with a is checked as well as the one with b.
        for (int i = 0; i < ArenaCountOf(a->children); ++i) {
            GObj* c = GObjListAt(a->children, i);
            if (c && c->objClass == kClassPoint && c != exclude && GObjHasParentIn(a, c) &&
                GObjHasParentIn(b, c)) {
                *found = c;
                return 1;
            }
        }
        // The second pass swaps the two objects, so that the parents and children of b are tried
        // as candidates as well.
        GObj* t = a;
        a = b;
        b = t;
    }
    *found = nullptr;
    return 0;
}

// Tells whether two objects are images under the same transformation. The first parent is left out
// of the comparison because it is the object being transformed; the other parents and the values
// must be equal. Constraints without a transformation never match.
int GObjSameConstruction(GObj* a, GObj* b) {
    if (a->constraint != b->constraint || !GObjValidRow(a->constraint)) return 0;
    if (ConstraintTable[a->constraint].xformVariant == kXformVariantNone) return 0;
    const int n = GObjParentCount(a);
    if (n != GObjParentCount(b)) return 0;
    for (int i = 1; i < n; ++i)
        if (ArenaItemAt(a->parents, i) != ArenaItemAt(b->parents, i)) return 0;
    return ArenaListsEqual(a->values, b->values, 0, nullptr);
}

// Tests whether b is tied to a by incidence, from either side: as a marked parent of a, or as an
// object constructed on a. If neither holds but both are images under one transformation, the
// question passes to their originals. For A' and B' reflected in the same mirror, the answer is
// that for A and B.
int GObjHasParentIn(GObj* a, GObj* b) {
    while (a && b) {
        const int maskA =
            GObjValidRow(a->constraint) ? ConstraintTable[a->constraint].incidence : 0;
        const int maskB =
            GObjValidRow(b->constraint) ? ConstraintTable[b->constraint].incidence : 0;
        for (int i = 0; i < 4; ++i) {
            if ((maskA & (1 << (4 + i))) && parentAt(a, i) == b) return 1;
            if ((maskB & (1 << i)) && parentAt(b, i) == a) return 1;
        }
        if (!GObjSameConstruction(a, b)) return 0;
        // Both objects step back together; moving only one would compare an image with an
        // original.
        a = parentAt(a, 0);
        b = parentAt(b, 0);
    }
    return 0;
}

// For objects created without a record. The old hidden value is not known here, so a reused object
// that was shown again is hidden with 1 if the record fails.
GObj* GObjRecordCreateUndo(uint16_t status, GObj* obj, int inserted) {
    return recordCreate(status, obj, inserted, 1);
}

// Stores the parents list and adds the object to the children of each parent; null parents are
// skipped. On success the object owns the list, and an empty one is freed at once. On failure the
// list still belongs to the caller, which must release it.
int GObjSetParents(GObj* obj, ArenaList parents) {
    SketchRecord* s = CurrentSketch;
    if (s) s->structureCounter++;
    const int n = ArenaCountOf(parents);
    if (n == 0) {
        ArenaFree(&parents);
        obj->parents = 0;
        return 1;
    }
    obj->parents = parents;
    for (int i = 0; i < n; ++i) {
        GObj* p = GObjListAt(parents, i);
        if (p && !GObjListAppend(&p->children, obj)) {
            // Take back the links made so far, so that no parent keeps a child that failed.
            for (int j = 0; j < i; ++j)
                if (GObj* q = GObjListAt(parents, j)) ArenaRemoveItem(q->children, obj->ref, 0);
            dropEmptyChildLists(parents, i);
            obj->parents = 0;
            return 0;
        }
    }
    return 1;
}

// Removes the object from its parents' children lists but leaves its own parents list as it is, so
// GObjUnlinkCreated can still walk it afterwards.
void GObjUnlinkFromParents(GObj* obj) {
    if (CurrentSketch) CurrentSketch->structureCounter++;
    for (int i = 0; i < GObjParentCount(obj); ++i)
        if (GObj* p = parentAt(obj, i)) ArenaRemoveItem(p->children, obj->ref, 0);
}

void GObjUnlinkCreated(GObj* obj) {
    GObjUnlinkFromParents(obj);
    dropEmptyChildLists(obj->parents, GObjParentCount(obj));
}

// The ring is circular, so prev always has a next and no end needs testing, but the ring must not
// be empty. Inserting after the last object also puts the new one before the head; the caller
// decides which is meant by moving the head or not.
void GObjRingInsertAfter(GObj* prev, GObj* obj) {
    HitListRingsChanged();
    GObj* next = prev->ringNext;
    obj->ringPrev = prev;
    obj->ringNext = next;
    prev->ringNext = obj;
    next->ringPrev = obj;
}

// A null position means the front of the list. kNoLink is not understood here; GObjInsertInSketch
// translates it to the last object first. In an empty list the object becomes both first and last.
void GObjListSpliceIn(GObj* obj, GObj* after) {
    SketchRecord* s = CurrentSketch;
    GObj* next = after ? after->listNext : s->firstObject;
    obj->listPrev = after;
    obj->listNext = next;
    if (after)
        after->listNext = obj;
    else
        s->firstObject = obj;
    if (next)
        next->listPrev = obj;
    else
        s->lastObject = obj;
}

// Closes the gap but leaves the object's own links as they were. A caller that does not put it
// back must reset them, as GObjRemoveFromSketch does.
void GObjListSpliceOut(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    GObj* prev = obj->listPrev;
    GObj* next = obj->listNext;
    if (prev)
        prev->listNext = next;
    else
        s->firstObject = next;
    if (next)
        next->listPrev = prev;
    else
        s->lastObject = prev;
}

void GObjInsertInSketch(GObj* obj, GObj* after) {
    SketchRecord* s = CurrentSketch;
    GObjListSpliceIn(obj, after == kNoLink ? s->lastObject : after);
    NotifyAll(&obj->listeners, obj, 3);
    MarkQueryForObject(obj, 3);
    GObjLinkToClassList(obj);
    // Only the hidden value 1 is counted. GObjRemoveFromSketch uses the same test, so the value
    // must not change between the two without the count being adjusted.
    if (obj->hidden == 1) s->hiddenCount++;
    s->structureCounter++;
    if (SketchIsFront) MenuMarkGroupDirty(kMenuGroupShown);
}

// Takes the object out of everything that runs through it, but keeps it alive with its parents and
// values. The selection, motion and recompute clean-up comes before the test for being listed, so
// it also happens for an object that was never inserted.
void GObjRemoveFromSketch(GObj* obj) {
    SketchRecord* s = CurrentSketch;
    // The selection chain runs through the objects: one that leaves the sketch leaves it too.
    SelRemoveBySearch(obj);
    NotifyAll(&obj->listeners, obj, 2);
    MotionStopForObject(obj, 1, 1);
    if (obj->objClass == kClassButton) BtnStop(obj);
    // The recompute chain must not keep it: the chain's next walk would reach a freed record.
    MotionChainForget(obj);
    if (!GObjIsListed(obj)) return;
    GObjListSpliceOut(obj);
    obj->listPrev = obj->listNext = kNoLink;
    GObjUnlinkFromClassList(obj);
    if (obj->hidden == 1) s->hiddenCount--;
    s->structureCounter++;
}

// Puts the object in the ring of its category and keeps the order that the ring promises. Area
// objects are sorted by ascending layer key from the head; other rings run plain, upper, top. The
// object must not be in a ring already.
void GObjLinkToClassList(GObj* obj) {
    HitListRingsChanged();
    SketchRecord* s = CurrentSketch;
    const int category = GObjCategory(obj);
    // A reference to the ring's entry, so assigning to head below moves the head of the sketch's
    // ring.
    GObj*& head = s->rings[category];
    // An area object without a place goes on top: one more than the last key, or 0 in an empty
    // ring. If the last key is 4, the new one gets 5.
    if (category == kGObjAreaCategory && obj->layerKey == kGObjLayerKeyUnplaced)
        obj->layerKey = head ? head->ringPrev->layerKey + 1 : 0;
    if (!head) {
        obj->ringPrev = obj->ringNext = obj;
        head = obj;
        return;
    }
    GObj* last = head->ringPrev;
    if (category == kGObjAreaCategory) {
        // With keys 2, 5 and 9, a new 2 becomes the head, a new 9 goes to the end and a new 5 goes
        // between the old 5 and the 9. Equal keys thus place the newcomer later, except at the
        // head.
        if (obj->layerKey <= head->layerKey) {
            GObjRingInsertAfter(last, obj);
            head = obj;
        } else if (obj->layerKey >= last->layerKey) {
            GObjRingInsertAfter(last, obj);
        } else {
            GObj* at = head->ringNext;
            while (at != head && at->layerKey <= obj->layerKey) at = at->ringNext;
            GObjRingInsertAfter(at->ringPrev, obj);
        }
        return;
    }
    switch (ringRank(obj)) {
        case RingRank::kTop:
            GObjRingInsertAfter(last, obj);
            break;
        case RingRank::kUpper:
            // A top object at the head means that the ring holds nothing but top objects, so the
            // upper one becomes the new head.
            if (ringRank(head) == RingRank::kTop) {
                GObjRingInsertAfter(last, obj);
                head = obj;
            } else {
                // Otherwise the walk goes back from the end past the top objects. A ring of plain,
                // upper, top becomes plain, upper, new upper, top.
                GObj* at = last;
                while (at != head && ringRank(at) == RingRank::kTop) at = at->ringPrev;
                GObjRingInsertAfter(at, obj);
            }
            break;
        case RingRank::kPlain:
            // After the last object is also before the head, so moving the head makes the newcomer
            // first.
            GObjRingInsertAfter(last, obj);
            head = obj;
            break;
    }
}

void GObjUnlinkFromClassList(GObj* obj) {
    // An object outside any ring is left alone, so a second call does no harm.
    if (obj->ringNext == kNoLink) return;
    HitListRingsChanged();
    SketchRecord* s = CurrentSketch;
    // The category may have changed since the object was linked, so every ring head and
    // last-selected entry is checked rather than only those of its category now.
    GObj* successor = obj->ringNext == obj ? nullptr : obj->ringNext;
    // An object that was alone has no neighbours to join; its successor is null, and the ring's
    // entry becomes empty below.
    if (successor) {
        obj->ringPrev->ringNext = obj->ringNext;
        obj->ringNext->ringPrev = obj->ringPrev;
    }
    for (int c = 0; c < kGObjCategoryCount; ++c) {
        if (s->rings[c] == obj) s->rings[c] = successor;
        if (s->lastSelected[c] == obj) s->lastSelected[c] = nullptr;
    }
    obj->ringPrev = obj->ringNext = kNoLink;
}

// Needed after a change that affects the category, rank or layer key, since the position is worked
// out only on linking. An area object that was placed before keeps its key and is sorted by it.
void GObjRelinkClassList(GObj* obj) {
    GObjUnlinkFromClassList(obj);
    GObjLinkToClassList(obj);
}

int GObjCategory(GObj* obj) {
    // An iterated image takes its first parent's category; the walk ends at the first object
    // that decides for itself.
    bool pointLike = false;
    bool straightLike = false;
    for (int depth = 0; obj && validClass(obj->objClass); ++depth) {
        int layer = classRow(obj->objClass).layer;
        if (layer != kLayerPerObject) {
            // An image does not always share its parent's layer: points reached through an image
            // go from 11 to 10, straight objects from 5 to 2. The depth test keeps the objects
            // themselves on their own layer.
            if (depth > 0 && pointLike && layer == 11) return 10;
            if (depth > 0 && straightLike && layer == 5) return 2;
            return layer < kGObjCategoryCount ? layer : 0;
        }
        if (obj->objClass == kClassSampled) {
            // A sampled curve carries its layer in its own record; a value outside the categories
            // counts as 0.
            int own = reinterpret_cast<SampledCurve*>(obj)->layer;
            return own >= 0 && own < kGObjCategoryCount ? own : 0;
        }
        if (obj->objClass != kClassIterImage) return 0;
        GObj* first = parentAt(obj, 0);
        pointLike = first && first->objClass == kClassPoint;
        straightLike = first && first->objClass == kClassStraight;
        obj = first;
    }
    return 0;
}

int GObjIsAreaCategory(GObj* obj) {
    return GObjCategory(obj) == kGObjAreaCategory;
}

// Only classes of text group 0 pass their style to the label; for the others the call does
// nothing.
void GObjLabelTakesStyle(GObj* obj) {
    if (!validClass(obj->objClass) || classRow(obj->objClass).textGroup != 0) return;
    obj->label.style = obj->textStyle;
    obj->label.width = -1;
}

// Loads the style slot of the class's text group and copies it to the label where that applies.
// Text groups 1 and 2 then take their colour from the sketch's settings as well, while the others
// keep the slot's colour.
void GObjApplyStyleDefaults(GObj* obj) {
    if (!validClass(obj->objClass)) return;
    const ObjClassRow& cls = classRow(obj->objClass);
    const int group = cls.textGroup;
    if (group >= kTextGroupCount) return;
    StyleSlotLoad(&obj->textStyle, group);
    GObjLabelTakesStyle(obj);
    if (group != 1 && group != 2) return;
    int category = cls.colourCategory ? cls.colourCategory(obj) : kColourCategoryNone;
    if (category != kColourCategoryNone) {
        uint32_t c = sketchColour(category);
        // Each component is stored plus one, so black becomes 1, 1, 1 and never 0. The colour
        // 0x00FF8000 gives red 1, green 129 and blue 256, which is why a byte would not do.
        obj->textStyle.red = int16_t((c & 0xFF) + 1);
        obj->textStyle.green = int16_t(((c >> 8) & 0xFF) + 1);
        obj->textStyle.blue = int16_t(((c >> 16) & 0xFF) + 1);
    }
    // Some classes keep a style of their own in their text records; it receives the finished
    // style, colour included.
    if (cls.textRecords && cls.textRecords->styleSlot)
        if (StyleSlot* own = cls.textRecords->styleSlot(obj)) *own = obj->textStyle;
}

// Widens rect by the object and its label. Undefined or hidden objects leave it unchanged, so the
// caller must set rect beforehand.
void GObjUnionBounds(GObj* obj, Rect16* rect) {
    if (!obj->defined || obj->hidden != 0) return;
    Rect16Union(rect, &obj->bounds);
    Rect16 label;
    if (LabelGetRect(obj, &label)) Rect16Union(rect, &label);
}

// Takes the object out of every structure that names it, tells its listeners and then frees it; no
// pointer to it may be used afterwards. Its children are not destroyed, only the list that names
// them is freed. With freeLists at 0 the parents, children and values lists survive.
void GObjDestroy(GObj* obj, int removeFromSketch, int freeLists) {
    // First, while the object is whole: the selection chain must not name the freed record.
    SelRemoveBySearch(obj);
    while (TupleCacheNode* node = obj->tupleCache) {
        TupleCacheFree(node->entry);
        if (obj->tupleCache == node) break;  // the cache must unlink what it frees
    }
    obj->label.shown = 0;
    MfsFreeTree(obj->label.tree);
    obj->label.tree = nullptr;
    LabelTextFree(&obj->label);
    GObjUnlinkFromParents(obj);
    if (removeFromSketch) {
        GObjRemoveFromSketch(obj);
    } else if (!obj->shadow) {
        // GObjRemoveFromSketch already does these two stops, so they are repeated only for an
        // object that stays out of that call. A shadow object skips them.
        MotionStopForObject(obj, 1, 1);
        if (obj->objClass == kClassButton) BtnStop(obj);
    }
    MarkQueryForObject(obj, 0);
    // Listeners hear of the end while the record and its lists still exist. Their own records are
    // released only after that call.
    NotifyAll(&obj->listeners, obj, 1);
    NotifyReleaseAll(&obj->listeners);
    if (validClass(obj->objClass) && classRow(obj->objClass).release)
        classRow(obj->objClass).release(obj);
    if (freeLists) {
        ArenaFree(&obj->parents);
        ArenaFree(&obj->children);
        // The values of a shadow object are left alone, even when its other two lists are freed.
        if (!obj->shadow) ArenaFree(&obj->values);
    }
    MotionChainForget(obj);
    ObjRefFree(obj->ref);
    KernelFree(obj);
}

// Asks the getter for count objects in index order and treats them as one user action with one
// undo record. It selects the results and hides their first parents if asked. If any step fails,
// all items are rolled back, last first, because a later item may be built on an earlier one.
// Returns the last object, or null.
GObj* GObjBuildBatch(int selectResult, int hideFirstParents, int count, GObjBatchGetter getter,
                     GObjBatchRollback rollback, void* user, int nameIndex) {
    struct Pair {
        GObj* obj;
        uint16_t status;
        GObj* hiddenParent;  // the first parent this item hid, or null
    };
    if (count <= 0) return nullptr;
    auto* pairs = static_cast<Pair*>(KernelAlloc(sizeof(Pair) * size_t(count), 0));
    if (!pairs) {
        // The items are asked for once more, only to be rolled back, last first.
        for (int i = count - 1; i >= 0; --i) {
            uint16_t status = 0;
            if (GObj* obj = getter(i, user, &status)) rollback(i, user, obj, status);
        }
        return nullptr;
    }
    auto rollBackAll = [&](int n) {
        for (int i = n - 1; i >= 0; --i) rollback(i, user, pairs[i].obj, pairs[i].status);
    };
    GObj* last = nullptr;
    for (int i = 0; i < count; ++i) {
        uint16_t status = 0;
        GObj* obj = getter(i, user, &status);
        // Only the items before i exist, so exactly i of them are rolled back.
        if (!obj) {
            rollBackAll(i);
            KernelFree(pairs);
            return nullptr;
        }
        pairs[i] = {obj, status, nullptr};
        last = obj;
        // New objects are computed before the getter is asked for the next item, which may depend
        // on them. Reused objects are not recomputed here.
        if (status == 0) GObjRecompute(obj, nullptr, 1);
    }
    if (selectResult) SelClearSelection();

    // The hidden parents are kept in the pairs, not chained: a first parent may itself be an item,
    // and its chainNext then links the created or the shown chain. A first parent that the batch
    // showed again stays shown, so that no object is both shown and hidden by the record.
    const uint32_t shownMark = hideFirstParents ? GraphNewGeneration() : 0;
    if (hideFirstParents)
        for (int i = 0; i < count; ++i)
            if (pairs[i].status & kStatusShownAgain) pairs[i].obj->visitMark = shownMark;
    GObj* created = nullptr;
    GObj* shownChain = nullptr;
    int createdCount = 0, shownCount = 0, hiddenCount = 0;
    for (int i = 0; i < count; ++i) {
        GObj* obj = pairs[i].obj;
        const uint16_t status = pairs[i].status;
        if (GObjIsShownAndDefined(obj)) {
            // Only classes that can draw themselves as selected are added to the selection.
            if (selectResult && validClass(obj->objClass) && classRow(obj->objClass).drawSelected)
                SelAddObject(obj);
            SketchInvalidateObject(obj);
        }
        if (status & kStatusShownAgain) {
            obj->chainNext = shownChain;
            shownChain = obj;
            ++shownCount;
        } else if (status == 0) {
            // Each object is put at the front, so the chains list the latest first. A reused
            // object that was visible all along enters neither chain, since it did not change.
            obj->chainNext = created;
            created = obj;
            ++createdCount;
        }
        if (hideFirstParents) {
            GObj* first = parentAt(obj, 0);
            // A parent shared by several items is hidden and noted once: by the second item its
            // hidden value is 4, no longer 0.
            if (first && first->hidden == 0 && first->visitMark != shownMark) {
                GObjSetHidden(first, 4, 0);
                pairs[i].hiddenParent = first;
                ++hiddenCount;
            }
        }
    }

    if (nameIndex != kBatchNoUndo && (created || shownChain)) {
        // The hidden parents' entry is followed by their hidden values, so that redo gives back
        // the 4 of a construction rather than the 1 of a user's hiding.
        const int entries = (createdCount > 0) + (shownCount > 0) + 2 * (hiddenCount > 0);
        // Hidden parents count twice, once for the reference and once for the value. Three
        // created, one shown again and two hidden give four entries and 4 * (3 + 1 + 4) = 32
        // bytes.
        const size_t payload = 4 * size_t(createdCount + shownCount + 2 * hiddenCount);
        UndoDescriptor descriptor = {created ? kUndoActionConstruct : kUndoShown, nameIndex, 0,
                                     nullptr};
        uint8_t* cursor = nullptr;
        UndoRecord* record = UndoBeginRecord(&descriptor, entries, payload, &cursor);
        if (!record) {
            // The selection is cleared first because it may hold items about to be rolled back.
            // The parents are shown again before the rollback, since a hidden parent may be one of
            // those items.
            SelClearSelection();
            for (int i = count - 1; i >= 0; --i)
                if (GObj* p = pairs[i].hiddenParent) GObjSetHidden(p, 0, 0);
            rollBackAll(count);
            KernelFree(pairs);
            return nullptr;
        }
        if (createdCount) UndoWriteObjectChain(created, kUndoCreated, &cursor, createdCount);
        if (shownCount) UndoWriteObjectChain(shownChain, kUndoShown, &cursor, shownCount);
        if (hiddenCount) {
            // The latest hidden first, as the other entries list their objects.
            UndoWriteEntryHeader(&cursor, kUndoHidden, 4 * size_t(hiddenCount));
            for (int i = count - 1; i >= 0; --i) {
                if (GObj* p = pairs[i].hiddenParent) {
                    StoreU32(cursor, ObjRefOf(p));
                    cursor += 4;
                }
            }
            UndoWriteEntryHeader(&cursor, kUndoHiddenValues, 4 * size_t(hiddenCount));
            // This loop must run in the same order as the one above, so that each value stands at
            // the same position as its object.
            for (int i = count - 1; i >= 0; --i) {
                if (GObj* p = pairs[i].hiddenParent) {
                    StoreU32(cursor, uint32_t(p->hidden));
                    cursor += 4;
                }
            }
        }
        UndoCommit(record, 0);
        ObjFindRelated(created);
    }
    KernelFree(pairs);
    return last;
}
