// Test utility for the object sheet's pages: the recording shell whose UiRunDialog plays a script
// on the property record (edits, live updates) and answers OK or Cancel, with the model reset
// around each test.
//
//   PropSheetScript sheet;
//   sheet.Run(obj, 1, [](PropertyRecord* r) { r->slots[1][1].value.i = 1; });
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "dialogs/propmodel.h"
#include "tests/support/fake_services.h"
#include "tools/button.h"

struct PropSheetScript {
    ShellServicesGuard shell{RecordingShellServices()};
    PropSheetScript() {
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        PropModelReset();
    }
    ~PropSheetScript() {
        UiRunDialogScript().clear();
        PropModelReset();
    }
    PropSheetScript(const PropSheetScript&) = delete;
    PropSheetScript& operator=(const PropSheetScript&) = delete;
    // Runs the sheet of obj: the edits in turn, then the answer ok (1 OK, 0 Cancel).
    int Run(GObj* obj, int ok, std::vector<std::function<void(PropertyRecord*)>> edits = {},
            int newFlag = 0) {
        ServiceLog().Script("UiRunDialog", int64_t{ok});
        std::vector<std::function<void(void*)>> script;
        for (auto& e : edits) {
            if (e) script.push_back([e](void* d) { e(static_cast<PropertyRecord*>(d)); });
        }
        UiRunDialogScript() = std::move(script);
        return PropDialogRun(newFlag, obj, 0, nullptr);
    }
    // The same with one edit of slot s's record (which must exist).
    int RunSlot(GObj* obj, int s, int ok, std::function<void(FieldDescriptor*)> edit = {},
                int newFlag = 0) {
        return Run(obj, ok, {[edit, s](PropertyRecord* r) {
                       ASSERT_NE(r->slots[s], nullptr) << s;
                       if (edit) edit(r->slots[s]);
                   }},
                   newFlag);
    }
};

// Slot s of the record, which must exist.
inline FieldDescriptor* PropSlotOf(PropertyRecord* r, int s) {
    EXPECT_NE(r->slots[s], nullptr) << s;
    return r->slots[s];
}

// A new button of the action over the targets, chained in the order given.
inline GObj* PropTestButton(int action, std::initializer_list<GObj*> targets) {
    GObj* chain = nullptr;
    GObj** tail = &chain;
    for (GObj* t : targets) {
        t->chainNext = nullptr;
        *tail = t;
        tail = &t->chainNext;
    }
    GObj* b = BtnCreate(action, chain, 0);
    EXPECT_NE(b, nullptr);
    return b;
}
