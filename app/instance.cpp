// One running copy per user; see instance.h.
#include "app/instance.h"

#include <unistd.h>
#include <wx/ipc.h>
#include <wx/snglinst.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kTopic = "system";
constexpr const char* kRaise = "raise";
constexpr const char* kOpen = "open:";
constexpr const char* kModalItem = "modal";

class ServerConnection : public wxConnection {
  public:
    explicit ServerConnection(InstanceReceiver* receiver) : receiver_(receiver) {}

    bool OnExecute(const wxString&, const void* data, size_t size, wxIPCFormat) override {
        const std::string text(static_cast<const char*>(data), size);
        const std::string command(text.c_str());  // without a trailing terminator
        if (command == kRaise) {
            receiver_->Raise();
        } else if (command.rfind(kOpen, 0) == 0) {
            receiver_->OpenDocument(command.substr(std::strlen(kOpen)));
        }
        return true;
    }
    const void* OnRequest(const wxString&, const wxString& item, size_t* size,
                          wxIPCFormat) override {
        if (item != kModalItem) return nullptr;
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

std::string socketPath() {
    return AppInstance::RuntimeFolder() + "/dorvane-" + std::to_string(getuid()) + ".ipc";
}

}  // namespace

AppInstance::AppInstance() = default;
AppInstance::~AppInstance() = default;

void AppInstance::Release() {
    server_.reset();
    checker_.reset();
}

std::string AppInstance::RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return runtime;
    return "/tmp";
}

InstanceDecision AppInstance::Decide(const std::vector<std::string>& documents,
                                     InstanceReceiver* receiver, bool (*askStartAnyway)()) {
    const std::string lockName = "dorvane-" + std::to_string(getuid()) + ".lock";
    checker_ = std::make_unique<wxSingleInstanceChecker>();
    const bool created = checker_->Create(wxString::FromUTF8(lockName.c_str()),
                                          wxString::FromUTF8(RuntimeFolder().c_str()));
    const wxString service = wxString::FromUTF8(socketPath().c_str());
    if (created && checker_->IsAnotherRunning()) {
        wxClient client;
        std::unique_ptr<wxConnectionBase> connection(
            client.MakeConnection("localhost", service, kTopic));
        if (connection) {
            size_t size = 0;
            const void* answer = connection->Request(kModalItem, &size);
            const bool modal = answer && size > 0 && static_cast<const char*>(answer)[0] == '1';
            if (modal) {
                connection->Disconnect();
                checker_.reset();
                return askStartAnyway() ? InstanceDecision::StartAnyway : InstanceDecision::Quit;
            }
            for (const std::string& path : documents) {
                const std::string command = kOpen + path;
                connection->Execute(wxString::FromUTF8(command.c_str()));
            }
            connection->Execute(kRaise);
            connection->Disconnect();
            checker_.reset();
            return InstanceDecision::Defer;
        }
        // The other copy does not answer (it is starting or stopping): start on our own, without
        // serving.
        checker_.reset();
        return InstanceDecision::First;
    }
    // A socket left by a copy that ended without cleaning up is replaced.
    std::remove(socketPath().c_str());
    server_ = std::make_unique<Server>(receiver);
    if (!server_->Create(service)) server_.reset();
    return InstanceDecision::First;
}
