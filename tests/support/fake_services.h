// Recording fakes of the neighbouring service records. Every call of a recording record is
// appended to one shared log with its name and arguments, and returns the result scripted for its
// name (or a zero value). A guard installs a record for its lifetime and restores the previous
// one; a test may replace single fields of the guard's record to give a call real behaviour.
//
//   ServiceLog().Clear();
//   TextServicesGuard text(RecordingTextServices());
//   ServiceLog().Script("LabelIsShown", int64_t{1});
//   ... kernel code calls LabelIsShown(obj) ...
//   EXPECT_EQ(ServiceLog().Calls("LabelIsShown")[0].args[0], FakeArg{static_cast<const
//   void*>(obj)});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcsvc.h"
#include "dialogs/dlgsvc.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"

// One argument or result: integers and enums as int64_t, floating values as double, pointers
// (function pointers included) as addresses.
using FakeArg = std::variant<int64_t, double, const void*>;

struct FakeCall {
    std::string name;
    std::vector<FakeArg> args;
};

class FakeServiceLog {
  public:
    void Clear();
    void Record(const char* name, std::vector<FakeArg> args);
    void Script(const std::string& name, FakeArg result);
    const std::vector<FakeCall>& All() const { return calls_; }
    std::vector<FakeCall> Calls(const std::string& name) const;
    const FakeArg* Scripted(const std::string& name) const;

  private:
    std::vector<FakeCall> calls_;
    std::map<std::string, FakeArg> results_;
};

FakeServiceLog& ServiceLog();

template <typename T>
FakeArg ToFakeArg(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<const void*>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        return double(v);
    } else if constexpr (std::is_same_v<T, Point16>) {
        // x in the low 16 bits, y in the next 16
        return int64_t(uint16_t(v.x)) | (int64_t(uint16_t(v.y)) << 16);
    } else {
        return int64_t(v);
    }
}

template <typename R>
R FromFakeArg(const FakeArg* a) {
    if (!a) return R{};
    if constexpr (std::is_pointer_v<R>) {
        if (auto* p = std::get_if<const void*>(a))
            return reinterpret_cast<R>(const_cast<void*>(*p));
        if (auto* i = std::get_if<int64_t>(a)) return reinterpret_cast<R>(intptr_t(*i));
        return R{};
    } else if constexpr (std::is_floating_point_v<R>) {
        if (auto* d = std::get_if<double>(a)) return R(*d);
        if (auto* i = std::get_if<int64_t>(a)) return R(*i);
        return R{};
    } else {
        if (auto* i = std::get_if<int64_t>(a)) return R(*i);
        return R{};
    }
}

template <size_t N>
struct FakeName {
    char s[N];
    constexpr FakeName(const char (&a)[N]) {
        for (size_t i = 0; i < N; ++i) s[i] = a[i];
    }
};

// The recording function for one field: Recorder<"Name", decltype(Record::Name)>::Call.
template <FakeName Name, typename Fn>
struct Recorder;

template <FakeName Name, typename R, typename... A>
struct Recorder<Name, R (*)(A...)> {
    static R Call(A... a) {
        ServiceLog().Record(Name.s, {ToFakeArg(a)...});
        if constexpr (!std::is_void_v<R>) return FromFakeArg<R>(ServiceLog().Scripted(Name.s));
    }
};

// The edits RecordingShellServices' UiRunDialog applies to the dialog's data, in order, calling the
// dialog's callback after each; cleared by the test.
std::vector<std::function<void(void* data)>>& UiRunDialogScript();
// The steps RecordingShellServices' UiRunCalculator runs, in order, while the calculator's editing
// run is open (putting tokens, picking, making objects); cleared by the test.
std::vector<std::function<void()>>& UiRunCalculatorScript();

// Records whose every field records its calls.
TextServices RecordingTextServices();
// The real text services without the in-place editor: captions made under them are not edited.
TextServices NoEditTextServices();
CalcServices RecordingCalcServices();
ToolServices RecordingToolServices();
ShellServices RecordingShellServices();
DialogServices RecordingDialogServices();

// Installs a copy of a record for the guard's lifetime; record() may be changed while installed.
template <typename Rec, const Rec* (*Install)(const Rec*)>
class ServicesGuard {
  public:
    explicit ServicesGuard(const Rec& rec) : record_(rec), previous_(Install(&record_)) {}
    ~ServicesGuard() { Install(previous_); }
    ServicesGuard(const ServicesGuard&) = delete;
    ServicesGuard& operator=(const ServicesGuard&) = delete;
    Rec& record() { return record_; }

  private:
    Rec record_;
    const Rec* previous_;
};

// The record Install has in place now, left in place: a starting point for a guard's copy.
template <typename Rec, const Rec* (*Install)(const Rec*)>
const Rec& InstalledServices() {
    const Rec* current = Install(nullptr);
    Install(current);
    return *current;
}

using TextServicesGuard = ServicesGuard<TextServices, TextServicesInstall>;
using CalcServicesGuard = ServicesGuard<CalcServices, CalcServicesInstall>;
using ToolServicesGuard = ServicesGuard<ToolServices, ToolServicesInstall>;
using ShellServicesGuard = ServicesGuard<ShellServices, ShellServicesInstall>;
using DialogServicesGuard = ServicesGuard<DialogServices, DialogServicesInstall>;
