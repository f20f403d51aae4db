#pragma once
// Real DICOM peers for network tests: a tool runs as a child process on a free 127.0.0.1
// port, with TCP_NODELAY=1 in its environment, and is stopped by its process id.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t FreeLocalPort();

// Full path of a dcmtk tool ("storescp"), looked up in /usr/bin and then PATH; empty when
// it is not installed.
std::string ToolPath(const std::string& name);

class PeerProcess {
public:
    // Starts program with args; every "{port}" in args becomes the chosen port. The peer's
    // output goes to a log file in the log folder (the system temporary folder by default).
    // Waits up to 20 seconds until the port listens; started() tells whether it did.
    PeerProcess(const std::string& program, std::vector<std::string> args,
                const std::string& workDir = {});
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return started_; }
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // What the peer printed so far; for failure messages.
    std::string output() const;
    // SIGTERM, then SIGKILL after two seconds; waits for the process. Idempotent.
    void stop();

private:
    bool waitListening();
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool started_ = false;
    std::string logPath_;
};

// storescp (AE title STORESCP) on a free port, writing what it receives into outDir (made
// when missing); extra options go in front.
std::unique_ptr<PeerProcess> StartStorescpInto(const std::string& outDir, std::vector<std::string> extra = {});

} // namespace testsupport
