// The sketch whose command runs the open kernel dialog, and the command's callback: the dialog's
// loads, saves, picks and callbacks run in that sketch whatever sketch the events in between left
// current. One kernel dialog with a callback runs at a time.
#pragma once

struct SketchRecord;

// Starts a dialog's run: the current sketch and callback become the run's. Returns the callback to
// give the dialog (it runs callback in the run's sketch), null when callback is null.
int (*RunSketchBegin(int (*callback)(void* data)))(void* data);
// Ends the run (the dialog's destructor).
void RunSketchEnd();

// Makes the run's sketch current for the scope's lifetime (nothing without a run).
class RunSketchScope {
  public:
    RunSketchScope();
    ~RunSketchScope();
    RunSketchScope(const RunSketchScope&) = delete;
    RunSketchScope& operator=(const RunSketchScope&) = delete;

  private:
    SketchRecord* previous_ = nullptr;
    bool moved_ = false;
};
