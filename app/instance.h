// One running copy per user and display: a second start on the same display hands its documents
// to the first over a local socket in the user's runtime folder (topic "system") and asks it to
// come to the front.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/instfolder.h"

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
    // Checks for a running copy on the same display (scope: InstanceScope) in folder
    // (InstanceFolder; empty: no check, First). Without one,
    // this copy serves the others through receiver and returns First. With one that answers on
    // the socket: when it is not modal, sends a raise request and the documents (made absolute
    // against this start's working folder) and returns Defer; when it is modal, askStartAnyway
    // decides (StartAnyway or Quit). A copy that does not answer is not running: its lock and
    // socket are removed and this copy starts and serves, silently.
    InstanceDecision Decide(const std::string& folder, const std::string& scope,
                            const std::vector<std::string>& documents, InstanceReceiver* receiver,
                            bool (*askStartAnyway)());

    // Stops serving later starts and lets go of the lock; the next start is a first one.
    void Release();

  private:
    std::unique_ptr<wxSingleInstanceChecker> checker_;
    std::unique_ptr<wxTCPServer> server_;
};
