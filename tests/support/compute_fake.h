// The counting compute fake: installed through the compute override (kernel/recompute.h) for its
// lifetime, it stands in for every construction's compute function. It records each call (the
// object and the parent handles it was given) and then runs the script of the object, if any.
//
//   CountingCompute compute;
//   compute.Undefine(b);                   // b's compute sets defined 0
//   GObjUpdateFrom(a);
//   EXPECT_EQ(compute.Order(), (std::vector<GObj*>{a, b, c}));
//   EXPECT_EQ(compute.Calls(b), 1);
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "kernel/objref.h"
#include "kernel/recompute.h"

struct GObj;

// Installs any override for the guard's lifetime and restores the previous one.
class ComputeOverrideGuard {
  public:
    explicit ComputeOverrideGuard(const GObjComputeOverride* override)
        : previous_(GObjComputeOverrideInstall(override)) {}
    ~ComputeOverrideGuard() { GObjComputeOverrideInstall(previous_); }
    ComputeOverrideGuard(const ComputeOverrideGuard&) = delete;
    ComputeOverrideGuard& operator=(const ComputeOverrideGuard&) = delete;

  private:
    const GObjComputeOverride* previous_;
};

class CountingCompute {
  public:
    // What a scripted compute does after the call is recorded: (object, parent handles, count).
    using Action = std::function<void(GObj* obj, const ObjRef* parents, int count)>;

    struct Call {
        GObj* obj;
        std::vector<ObjRef> parents;  // the handles given, as many as obj's parents list holds
    };

    CountingCompute();
    ~CountingCompute();
    CountingCompute(const CountingCompute&) = delete;
    CountingCompute& operator=(const CountingCompute&) = delete;

    // The calls for obj so far.
    int Calls(const GObj* obj) const;
    // Every call in order.
    const std::vector<Call>& Log() const { return log_; }
    // The objects of every call in order.
    std::vector<GObj*> Order() const;
    // Forgets the calls (the scripts stay).
    void Clear() { log_.clear(); }

    // obj's compute sets defined 0 (an intersection that does not exist).
    void Undefine(const GObj* obj);
    // obj's compute runs action.
    void Script(const GObj* obj, Action action);
    // Every object without a script of its own runs action.
    void ScriptAll(Action action) { all_ = std::move(action); }

  private:
    static void Compute(void* context, GObj* obj, const ObjRef* parents);

    GObjComputeOverride record_;
    const GObjComputeOverride* previous_;
    std::vector<Call> log_;
    std::map<const GObj*, Action> scripts_;
    Action all_;
};
