// Call log of the drawing layer. Inside a CallLog scope every drawing and state-changing call
// appends {name, target ordinal, numeric arguments}; outside one, logging costs one branch.
// Targets (DCs, objects) get ordinals 1, 2, ... in order of first appearance, so logs do not
// depend on addresses; ResetOrdinals starts the numbering again. Logs and ordinals belong to the
// thread that opened the scope: calls on other threads are neither logged nor numbered there.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace plat {

struct CallRecord {
    std::string name;          // the call's name, e.g. "LineTo"
    int target = 0;            // ordinal of the DC or object acted on, 0 for none
    std::vector<double> args;  // numeric arguments in call order (handles as ordinals)

    bool operator==(const CallRecord&) const = default;
};

class CallLog {
  public:
    CallLog();
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    const std::vector<CallRecord>& Records() const { return records_; }
    void Clear() { records_.clear(); }

    static bool Active() { return active_ != nullptr; }
    static void Append(const char* name, const void* target, std::initializer_list<double> args);
    // For calls whose argument count varies (text calls: one argument per character).
    static void AppendArgs(const char* name, const void* target, std::vector<double> args);
    // Ordinal of a target (assigning the next one on first sight) inside a scope; 0 for null and
    // outside every scope, where callers evaluate it as an argument of a call that is not logged.
    static int Ordinal(const void* target);
    static void ResetOrdinals();
    // Drops a freed target's ordinal, so a new record at the same address gets its own; costs one
    // branch while this thread has numbered nothing.
    static void Forget(const void* target);

  private:
    // Constant-initialised, so other files read it without a thread-local wrapper call.
    static constinit thread_local CallLog* active_;
    CallLog* previous_;
    std::vector<CallRecord> records_;
};

inline void LogCall(const char* name, const void* target, std::initializer_list<double> args) {
    if (CallLog::Active()) CallLog::Append(name, target, args);
}

}  // namespace plat
