// Shared helpers of the undo, selection and batch suites: records built entry by entry, a logging
// action callback, the menu groups marked, a count of destroyed objects, point positions with a
// state pickle for points, and a full arena.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "docfile/pickle.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/notify.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/arena_probe.h"
#include "tests/support/fake_services.h"

namespace undotest {

// One entry of a record built by hand.
struct Entry {
    int type;
    std::vector<uint8_t> payload;
};

inline Entry Objects(int type, std::initializer_list<GObj*> objs) {
    Entry e{type, {}};
    for (GObj* o : objs) {
        uint8_t word[4];
        StoreU32(word, ObjRefOf(o));
        e.payload.insert(e.payload.end(), word, word + 4);
    }
    return e;
}

inline Entry Callback(void* data, UndoActionCallback callback) {
    Entry e{kUndoCallback, std::vector<uint8_t>(kUndoCallbackLength)};
    std::memcpy(e.payload.data(), &data, sizeof data);
    std::memcpy(e.payload.data() + sizeof(void*), &callback, sizeof callback);
    return e;
}

// A record holding the entries, not yet committed; null when UndoBeginRecord refuses.
inline UndoRecord* Build(const std::vector<Entry>& entries,
                         UndoDescriptor d = {kUndoActionConstruct, -2, 0, nullptr}) {
    size_t payload = 0;
    for (const Entry& e : entries) payload += e.payload.size();
    uint8_t* cursor = nullptr;
    UndoRecord* record = UndoBeginRecord(&d, int(entries.size()), payload, &cursor);
    if (!record) return nullptr;
    for (const Entry& e : entries) {
        UndoWriteEntryHeader(&cursor, e.type, e.payload.size());
        if (!e.payload.empty()) std::memcpy(cursor, e.payload.data(), e.payload.size());
        cursor += e.payload.size();
    }
    return record;
}

// Builds and commits a record; the commit's code.
inline int Commit(const std::vector<Entry>& entries, int performNow = 0,
                  UndoDescriptor d = {kUndoActionConstruct, -2, 0, nullptr}) {
    UndoRecord* record = Build(entries, d);
    EXPECT_NE(record, nullptr);
    return record ? UndoCommit(record, performNow) : -1;
}

// What a logging callback saw and how it answers.
struct CallbackLog {
    std::vector<int> phases;
    int failPhase = -1;  // the phase answered with code
    int code = 0;
    PlaceholderArg name = PlaceholderArg::Wide(u"");  // given for phase 4
    std::function<void(int phase)> onPhase;           // run for every phase
};

inline int LogCallback(void* data, int phase, PlaceholderArg* out) {
    auto* log = static_cast<CallbackLog*>(data);
    log->phases.push_back(phase);
    if (log->onPhase) log->onPhase(phase);
    if (phase == 4 && out) *out = log->name;
    return phase == log->failPhase ? log->code : 0;
}

// The menu groups marked through the recording tools record since the log was cleared.
inline std::multiset<int> MarkedGroups() {
    std::multiset<int> out;
    for (const FakeCall& c : ServiceLog().Calls("MenuMarkGroupDirty"))
        out.insert(int(std::get<int64_t>(c.args[0])));
    return out;
}

// Counts the objects destroyed among those it watches.
class DestroyCounter {
  public:
    void Watch(GObj* obj) { NotifyAdd(&obj->listeners, this, Event); }
    int Count(const GObj* obj) const {
        auto it = destroyed_.find(obj);
        return it == destroyed_.end() ? 0 : it->second;
    }
    int Total() const {
        int n = 0;
        for (const auto& [obj, count] : destroyed_) n += count;
        return n;
    }

  private:
    static void Event(void* subject, void* user, int event) {
        if (event == 1) static_cast<DestroyCounter*>(user)->destroyed_[subject]++;
    }
    std::map<const void*, int> destroyed_;
};

// An object of the construction over the parents, made without reuse (so equal constructions stay
// distinct objects), inserted and defined. Points by default.
inline GObj* Child(std::initializer_list<GObj*> parents, int constraint = 1, int objClass = 1,
                   int genus = 4) {
    GObjTemplate templ = {};
    templ.constraint = constraint;
    templ.objClass = objClass;
    templ.genus = genus;
    templ.layerKey = kGObjLayerKeyUnplaced;
    templ.opacity = 1.0f;
    uint16_t status;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, gobjtest::Parents(parents), 0, nullptr, 1, 0,
                                      &status, 0);
    EXPECT_NE(obj, nullptr);
    if (obj) obj->defined = 1;
    return obj;
}

inline std::vector<GObj*> Selection() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->selection; o; o = o->selNext) out.push_back(o);
    return out;
}

inline PointObject* Pt(GObj* obj) {
    return reinterpret_cast<PointObject*>(obj);
}

// The state record of a point: x then y, 16 bytes.
inline std::vector<uint8_t> PointState(double x, double y) {
    std::vector<uint8_t> bytes(16);
    StoreF64(bytes.data(), x);
    StoreF64(bytes.data() + 8, y);
    return bytes;
}

// The words of the current arena's free blocks.
inline uint32_t FreeWords() {
    const uint8_t* base = static_cast<const uint8_t*>(ArenaBase());
    uint32_t words = 0;
    for (uint32_t at = LoadU32(base); at; at = LoadU32(base + at))
        words += 1 + LoadU32(base + at + 4);
    return words;
}

// Gives obj's children list no spare room by adding children (free points, made without undo,
// hung under it), which are returned.
inline std::vector<GObj*> FillChildren(GObj* obj) {
    std::vector<GObj*> added;
    for (;;) {
        int count = 0;
        const int capacity = ArenaCountAndCapacity(obj->children, &count);
        if (obj->children && count == capacity) return added;
        GObj* child = Child({obj});
        if (!child) return added;
        added.push_back(child);
    }
}

}  // namespace undotest
