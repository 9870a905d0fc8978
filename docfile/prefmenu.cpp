// The preferences row; see prefmenu.h.
#include "docfile/prefmenu.h"

#include "tools/command.h"

namespace {
// The Shift state, 0 or 1, is added to the text number and also passed as the argument, so wording
// and sheet agree.
constexpr int kExecPreferences = 36;  // PrefApplyAll
}  // namespace

int MenuStatePreferences(int, int, int* text, int* form, int* execute, int32_t* argument) {
    const int advanced = MenuShiftState() ? 1 : 0;
    *text = kTextPreferences + advanced;
    *form = kFormPlain;
    *execute = kExecPreferences;
    *argument = advanced;
    return 1;
}
