// Call log: one active log per thread at a time (scopes nest; the innermost receives the records).
#include "plat/call_log.h"

#include <unordered_map>

namespace plat {

constinit thread_local CallLog* CallLog::active_ = nullptr;

// The thread's ordinals, made on the first one it gives: Forget on a thread that has numbered
// nothing (every deletion outside a log) costs one branch, never a hash look-up.
static constinit thread_local std::unordered_map<const void*, int>* ordinalMap = nullptr;
static constinit thread_local int nextOrdinal = 1;

namespace {
struct Ordinals {
    std::unordered_map<const void*, int> map;
    ~Ordinals() { ordinalMap = nullptr; }
};
}  // namespace

static std::unordered_map<const void*, int>& ordinals() {
    static thread_local Ordinals owned;
    ordinalMap = &owned.map;
    return owned.map;
}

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
    if (ordinalMap) ordinalMap->clear();
    nextOrdinal = 1;
}

void CallLog::Forget(const void* target) {
    if (ordinalMap && !ordinalMap->empty()) ordinalMap->erase(target);
}

}  // namespace plat
