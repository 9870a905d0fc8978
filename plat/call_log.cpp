// Call log: one active log at a time (scopes nest; the innermost receives the records).
#include "plat/call_log.h"

#include <unordered_map>

namespace plat {

CallLog* CallLog::active_ = nullptr;

static std::unordered_map<const void*, int>& ordinals() {
    static std::unordered_map<const void*, int> map;
    return map;
}
static int nextOrdinal = 1;

CallLog::CallLog() : previous_(active_) {
    active_ = this;
}

CallLog::~CallLog() {
    active_ = previous_;
}

void CallLog::Append(const char* name, const void* target, std::initializer_list<double> args) {
    if (!active_) return;
    active_->records_.push_back(CallRecord{name, Ordinal(target), std::vector<double>(args)});
}

void CallLog::AppendArgs(const char* name, const void* target, std::vector<double> args) {
    if (!active_) return;
    active_->records_.push_back(CallRecord{name, Ordinal(target), std::move(args)});
}

int CallLog::Ordinal(const void* target) {
    if (!target || !active_) return 0;
    auto [it, added] = ordinals().try_emplace(target, nextOrdinal);
    if (added) ++nextOrdinal;
    return it->second;
}

void CallLog::ResetOrdinals() {
    ordinals().clear();
    nextOrdinal = 1;
}

void CallLog::Forget(const void* target) {
    ordinals().erase(target);
}

}  // namespace plat
