// Starts a background download and waits to be killed: the parent test checks that the
// next session with the same identifier resumes it.
//   net_background_child <identifier> <url>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "net/URLSession.h"
#include "net/URLSessionDownloadDelegate.h"
#include "net/URLSessionDownloadTask.h"

namespace {

class Quiet : public net::URLSessionDownloadDelegate {
public:
    using net::URLSessionDownloadDelegate::URLSession;
    void URLSession(net::URLSession&, net::URLSessionDownloadTask&, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    auto config =
        net::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(argv[1]);
    auto session =
        net::URLSession::sessionWithConfiguration(config, std::make_shared<Quiet>(), nullptr);
    auto task = session->downloadTaskWithURL(argv[2]);
    task->setTaskDescription("episode");
    task->resume();
    std::puts("started");
    std::fflush(stdout);
    for (;;) pause();
}
