// One running copy per user: a second start hands its documents to the first over a local socket
// in the user's runtime folder (topic "system") and asks it to come to the front.
#pragma once

#include <memory>
#include <string>
#include <vector>

class wxTCPServer;
class wxSingleInstanceChecker;

// What the first copy does with a second start's requests.
struct InstanceReceiver {
    virtual ~InstanceReceiver() = default;
    virtual void OpenDocument(const std::string& path) = 0;
    virtual void Raise() = 0;
    // 1 while the first copy is in a modal state.
    virtual int IsModal() = 0;
};

enum class InstanceDecision { First, Defer, StartAnyway, Quit };

class AppInstance {
  public:
    AppInstance();
    ~AppInstance();
    // Checks for a running copy. Without one, this copy serves the others through receiver and
    // returns First. With one: when it is not modal, sends the documents and a raise request and
    // returns Defer; when it is modal, askStartAnyway decides (StartAnyway or Quit).
    InstanceDecision Decide(const std::vector<std::string>& documents, InstanceReceiver* receiver,
                            bool (*askStartAnyway)());

    // Stops serving later starts and lets go of the lock; the next start is a first one.
    void Release();

    // The runtime folder's lock and socket names.
    static std::string RuntimeFolder();

  private:
    std::unique_ptr<wxSingleInstanceChecker> checker_;
    std::unique_ptr<wxTCPServer> server_;
};
