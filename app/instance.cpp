// One running copy per user and display; see instance.h.
#include "app/instance.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/ipc.h>
#include <wx/log.h>
#include <wx/snglinst.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Lets one copy run per user and display: Decide takes a lock in a folder and, if another copy
// holds it, talks to that copy over a socket in the same folder. It first asks whether the other
// copy is modal, then sends the raise command and one open command per document. On the other
// side, ServerConnection passes each request to the InstanceReceiver. The lock and the server stay
// with AppInstance until Release or its destructor.
constexpr const char* kTopic = "system";
constexpr const char* kRaise = "raise";
constexpr const char* kOpen = "open:";
constexpr const char* kModalItem = "modal";

class ServerConnection : public wxConnection {
  public:
    explicit ServerConnection(InstanceReceiver* receiver) : receiver_(receiver) {}

    bool OnExecute(const wxString&, const void* data, size_t size, wxIPCFormat) override {
        const std::string text(static_cast<const char*>(data), size);
        // The constructor from c_str stops at the first zero byte, so six bytes holding raise and
        // its terminator compare equal to the command.
        const std::string command(text.c_str());  // without a trailing terminator
        if (command == kRaise) {
            receiver_->Raise();
        } else if (command.rfind(kOpen, 0) == 0) {
            receiver_->OpenDocument(command.substr(std::strlen(kOpen)));
        }
        // An unknown command is accepted and ignored.
        return true;
    }
    const void* OnRequest(const wxString&, const wxString& item, size_t* size,
                          wxIPCFormat) override {
        if (item != kModalItem) return nullptr;
        // Kept in a member because the returned pointer must stay valid after this method ends.
        answer_ = receiver_->IsModal() ? "1" : "0";
        *size = answer_.size() + 1;
        return answer_.c_str();
    }

  private:
    InstanceReceiver* receiver_;
    std::string answer_;
};

class Server : public wxServer {
  public:
    explicit Server(InstanceReceiver* receiver) : receiver_(receiver) {}
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override {
        return topic == kTopic ? new ServerConnection(receiver_) : nullptr;
    }

  private:
    InstanceReceiver* receiver_;
};

// "dorvane-<uid>", and "-<scope>" for a display.
std::string baseName(const std::string& scope) {
    return "dorvane-" + std::to_string(getuid()) + (scope.empty() ? "" : "-" + scope);
}

std::string socketPath(const std::string& folder, const std::string& scope) {
    return folder + "/" + baseName(scope) + ".ipc";
}

std::string lockName(const std::string& scope) {
    return baseName(scope) + ".lock";
}

}  // namespace

AppInstance::AppInstance() = default;
AppInstance::~AppInstance() = default;

void AppInstance::Release() {
    // The server goes before the lock, so a copy that finds the lock free does not meet a socket
    // still being served.
    server_.reset();
    checker_.reset();
}

InstanceDecision AppInstance::Decide(const std::string& folder, const std::string& scope,
                                     const std::vector<std::string>& documents,
                                     InstanceReceiver* receiver, bool (*askStartAnyway)()) {
    // Without a folder there is no place for a lock or a socket, so the copy runs on its own.
    if (folder.empty()) return InstanceDecision::First;
    // The toolkit's notes about stale lock files are no concern of the user.
    wxLogNull quiet;
    const wxString service = wxString::FromUTF8(socketPath(folder, scope).c_str());
    checker_ = std::make_unique<wxSingleInstanceChecker>();
    if (!checker_->Create(wxString::FromUTF8(lockName(scope).c_str()),
                          wxString::FromUTF8(folder.c_str()))) {
        // A lock that cannot be made must not keep the program from starting.
        checker_.reset();
        return InstanceDecision::First;
    }
    if (checker_->IsAnotherRunning()) {
        wxClient client;
        // Declared after the client, so the connection is destroyed first.
        std::unique_ptr<wxConnectionBase> connection(
            client.MakeConnection("localhost", service, kTopic));
        size_t size = 0;
        const void* answer = connection ? connection->Request(kModalItem, &size) : nullptr;
        // No connection and no answer both leave this null and lead to the stale-lock path below.
        if (answer && size > 0) {
            const bool modal = static_cast<const char*>(answer)[0] == '1';
            if (modal) {
                connection->Disconnect();
                // The checker is dropped before the question, so a copy started anyway holds
                // neither lock nor server.
                checker_.reset();
                return askStartAnyway() ? InstanceDecision::StartAnyway : InstanceDecision::Quit;
            }
            connection->Execute(kRaise);
            for (const std::string& path : documents) {
                std::error_code error;
                // The running copy may have another working folder, so notes.txt given in /home/u
                // is sent as /home/u/notes.txt. If the path cannot be resolved it goes as typed.
                const std::filesystem::path full = std::filesystem::absolute(path, error);
                const std::string command = kOpen + (error ? path : full.string());
                connection->Execute(wxString::FromUTF8(command.c_str()));
            }
            connection->Disconnect();
            checker_.reset();
            return InstanceDecision::Defer;
        }
        if (connection) connection->Disconnect();
        // No answer: whatever holds the record is not a running copy. Its leftovers go and this
        // copy takes the lock.
        checker_.reset();
        std::remove((folder + "/" + lockName(scope)).c_str());
        checker_ = std::make_unique<wxSingleInstanceChecker>();
        // Another copy may have taken the lock since the removal; this one then starts without
        // lock or server.
        if (!checker_->Create(wxString::FromUTF8(lockName(scope).c_str()),
                              wxString::FromUTF8(folder.c_str())) ||
            checker_->IsAnotherRunning()) {
            checker_.reset();
            return InstanceDecision::First;
        }
    }
    // A socket left by a copy that ended without cleaning up is replaced.
    std::remove(socketPath(folder, scope).c_str());
    // The server keeps the receiver as a plain pointer, so the receiver must live until Release or
    // the destructor.
    server_ = std::make_unique<Server>(receiver);
    // If the socket cannot be made the lock is still held, but later copies will get no answer
    // from this one.
    if (!server_->Create(service)) server_.reset();
    return InstanceDecision::First;
}
