// What the command table's files share: the installed services record, the selection in
// selection order, and the creation batches that the construction recipes and the tool layer's
// execute handlers build through. Private to command.cpp, cmdrecipes.cpp and cmdhandlers.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/command.h"

struct GObj;

namespace cmdshared {

// The installed services (CommandServicesInstall); never null.
extern const CommandServices* svc;

// The selection in selection order (most recent first).
std::vector<GObj*> selectionList();

// One object to build: a construction over parents.
struct Build {
    int construction;
    std::vector<GObj*> parents;
    std::vector<uint32_t> values = {};  // the values list's items (none: no list)
};

// Builds every object as one creation batch, the results selected (those shown and defined), its
// undo record named by nameIndex (-1 after the selection, kBatchNoUndo for none: the caller
// records the action). 0 with *last (when given) the last object built; 100 with nothing built;
// 1 when some object's parents do not fit its construction (nothing built: its compute could not
// read them).
int buildAll(std::vector<Build>& builds, int nameIndex = -1, GObj** last = nullptr);

// Marks the angle of the two selected straight objects (ray or segment): the three defining
// points replace them in the selection. 1 on success.
int markAngleOfLines();

}  // namespace cmdshared
