/*
 * Stands in for object computation while an instance lives: the installed record carries the
 * instance as its context, so the static callback can reach the log and the scripts. Each call is
 * logged first, then handed to the object's own script or, failing that, to the shared one.
 */
#include "tests/support/compute_fake.h"

#include "kernel/arena.h"
#include "kernel/gobj.h"

CountingCompute::CountingCompute() : record_{Compute, this} {
    previous_ = GObjComputeOverrideInstall(&record_);
}

CountingCompute::~CountingCompute() {
    GObjComputeOverrideInstall(previous_);
}

int CountingCompute::Calls(const GObj* obj) const {
    int n = 0;
    for (const Call& call : log_) n += call.obj == obj;
    return n;
}

std::vector<GObj*> CountingCompute::Order() const {
    std::vector<GObj*> out;
    for (const Call& call : log_) out.push_back(call.obj);
    return out;
}

void CountingCompute::Undefine(const GObj* obj) {
    scripts_[obj] = [](GObj* o, const ObjRef*, int) { o->defined = 0; };
}

void CountingCompute::Script(const GObj* obj, Action action) {
    scripts_[obj] = std::move(action);
}

void CountingCompute::Compute(void* context, GObj* obj, const ObjRef* parents) {
    auto* self = static_cast<CountingCompute*>(context);
    const int count = ArenaCountOf(obj->parents);
    // Copying the handles before any action runs keeps the entry valid if the action changes them;
    // null parents are logged as an empty list.
    self->log_.push_back(
        {obj, parents ? std::vector<ObjRef>(parents, parents + count) : std::vector<ObjRef>()});
    auto it = self->scripts_.find(obj);
    if (it != self->scripts_.end())
        it->second(obj, parents, count);
    else if (self->all_)
        self->all_(obj, parents, count);
}
