// A seeded random sweep through the real shell: steps from the real tables (the menu bar's kernel
// items, the view's context menu, tools, keys through the key route, clicks and drags on the real
// view, undo and redo by their keys, saving to a scratch folder, closing and reopening), every
// window that opens answered through its real code (message boxes, the program's dialogs with
// valid and invalid values, pop-ups, the busy dialog, the file chooser), and after each step the
// invariants: no window left, every page sound, undo giving back the page's bytes of before the
// step and redo those of after, a reopened page's bytes those saved.
//
// A step is one line, replayable: "<verb> <arguments> | <answers>", the answers given in order to
// the windows the step opens (those left over, or missing, are Cancel). Each line is written to
// standard error before it runs, so a sanitizer report follows the step that made it.
//
//   ShellSweep sweep(seed, scratchFolder);
//   for (int i = 0; i < n; ++i) { std::string line = sweep.Next(); failure = sweep.Run(line); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

class ShellSweep {
  public:
    ShellSweep(uint32_t seed, std::string scratchFolder);
    ~ShellSweep();
    ShellSweep(const ShellSweep&) = delete;
    ShellSweep& operator=(const ShellSweep&) = delete;

    // The next random step for the shell as it is now.
    std::string Next();
    // Runs one step and checks the invariants: "" or what failed.
    std::string Run(const std::string& line);
    // Runs a script, step by step, until one fails: "" or "step N (line): what failed".
    std::string RunScript(const std::vector<std::string>& lines);

    // An extra check after every step (tests plant failures with it): "" or what failed.
    std::function<std::string(const std::string& line)> extraCheck;

  private:
    struct Impl;
    Impl* impl_;
};

// While it lives, the running test's time limit covers that many steps of the sweep from now
// (never less than the limit it found), so a long sweep or replay is not cut short by the limit
// meant for one test; the limit it found comes back at its end.
class SweepTimeLimit {
  public:
    explicit SweepTimeLimit(size_t steps);
    ~SweepTimeLimit();
    SweepTimeLimit(const SweepTimeLimit&) = delete;
    SweepTimeLimit& operator=(const SweepTimeLimit&) = delete;

  private:
    int previous_ = 0;
};

// The failure part of a sweep failure ("step N (line): what" gives "what"): two failures are the
// same when these agree.
std::string SweepFailureKind(const std::string& failure);

// Runs the script in a fresh process of this test program (the replay test with the script in a
// file) and gives its failure kind: "" when it passed, the sanitizer's summary when it died.
std::string SweepReplayInFreshProcess(const std::vector<std::string>& lines);

// The shortest script the shrink finds that fails as the given one does, each replay in a fresh
// process: steps are dropped, halves first, then chunks and single lines, while the failure kind
// stays the same.
std::vector<std::string> SweepShrink(const std::vector<std::string>& lines,
                                     const std::string& kind);
