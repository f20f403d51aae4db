/*
 * Starts an external test peer program as a child process on a loopback port and confirms it is up
 * by finding its listening socket in /proc. The child's stdout and stderr go to a temporary log
 * file, its stdin comes from /dev/null, and its environment has TCP_NODELAY set to 1. The
 * constructor makes up to five attempts, each picking a fresh port, filling it into the arguments,
 * forking and polling until the port listens or the child exits. stop() ends the child, output()
 * reads the log, and the destructor stops the child and deletes the log.
 */
#include "PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Binding port 0 lets the kernel choose a free loopback port, which getsockname then reports; the
// socket is closed right away, so the port is only free at that moment. Returns 0 when socket,
// bind or getsockname fails.
uint16_t FreeLocalPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    uint16_t port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// /usr/bin wins over PATH; PATH entries are tried in order and empty ones are skipped, so "a::b"
// checks only a and b.
std::string ToolPath(const std::string& name)
{
    std::string candidate = "/usr/bin/" + name;
    if (::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            candidate = dir + "/" + name;
            if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return {};
}

namespace {

// True when /proc/net/tcp shows a socket of process pid listening on port (any local address).
// Looking there instead of connecting keeps the peer free of probe associations; asking for the
// process's own socket keeps another test's peer that took the same port from passing for it.
bool IsListening(uint16_t port, pid_t pid)
{
    std::vector<std::string> inodes;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        auto colon = local.find(':');
        if (colon == std::string::npos || state != "0A")
            continue;
        // The local field has the form address:port in hex, so "0100007F:1F90" gives port 0x1F90 =
        // 8080; "0A" is the listen state. The inode is wrapped as "socket:[N]" to match the fd
        // symlink text.
        if (std::strtoul(local.substr(colon + 1).c_str(), nullptr, 16) == port)
            inodes.push_back("socket:[" + inode + "]");
    }
    if (inodes.empty())
        return false;
    std::error_code ec;
    // An error opening or walking the fd folder, for example because the process is gone, ends the
    // loop and gives false.
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
        if (!linkError && std::find(inodes.begin(), inodes.end(), target) != inodes.end())
            return true;
    }
    return false;
}

} // namespace

PeerProcess::PeerProcess(const std::string& program, std::vector<std::string> args,
                         const std::string& workDir)
{
    // mkstemp rewrites the XXXXXX in place, so logTemplate then holds the real name; if it fails,
    // the object stays unstarted with pid_ -1 and an empty logPath_.
    char logTemplate[] = "/tmp/tarnwick-peer-XXXXXX";
    int logFd = ::mkstemp(logTemplate);
    if (logFd < 0)
        return;
    logPath_ = logTemplate;

    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    std::vector<std::string> envStrings;
    // Any inherited TCP_NODELAY entry is dropped, so the child sees exactly one, set to 1.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "TCP_NODELAY=", 12) != 0)
            envStrings.emplace_back(*e);
    }
    envStrings.emplace_back("TCP_NODELAY=1");
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // A port found free can be taken by another test's peer before this one binds it: that peer
    // then ends at once, and another port is tried.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        // Reaps the child of a failed earlier attempt; it does nothing on the first pass because
        // pid_ is still -1.
        stop();
        port_ = FreeLocalPort();
        const std::string portText = std::to_string(port_);
        std::vector<std::string> argStrings;
        argStrings.push_back(program);
        for (std::string arg : args) {
            // The search restarts from the front after each replacement; this ends because the
            // digits put in never contain "{port}".
            for (auto pos = arg.find("{port}"); pos != std::string::npos; pos = arg.find("{port}"))
                arg.replace(pos, 6, portText);
            argStrings.push_back(std::move(arg));
        }
        std::vector<char*> argv;
        for (auto& s : argStrings)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        pid_ = ::fork();
        // In the child, a failed chdir exits with 126 and a failed execve with 127, which
        // waitListening sees as an early exit.
        if (pid_ == 0) {
            if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
                ::_exit(126);
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
            int devNull = ::open("/dev/null", O_RDONLY);
            if (devNull >= 0)
                ::dup2(devNull, 0);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        // A failed fork ends the attempts and leaves started_ false.
        if (pid_ < 0)
            break;
        started_ = waitListening();
    }
    ::close(logFd);
}

bool PeerProcess::waitListening()
{
    // Polls every 10 ms, at most 2000 times (about 20 seconds). The listening check comes before
    // the exit check.
    for (int i = 0; i < 2000; ++i) {
        if (IsListening(port_, pid_))
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1; // already gone and reaped
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout pid_ keeps the live child, which the next attempt's stop() or the destructor
    // ends.
    return false;
}

void PeerProcess::stop()
{
    // pid_ is -1 once the child was reaped or never started, which makes repeated calls harmless.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Gives the child about 2 seconds (200 × 10 ms) to exit after SIGTERM, then kills it and waits
    // without a limit.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

PeerProcess::~PeerProcess()
{
    stop();
    // logPath_ is empty only when mkstemp failed.
    if (!logPath_.empty())
        ::unlink(logPath_.c_str());
}

std::string PeerProcess::output() const
{
    // Reads the whole log from the start; it gives an empty string when the file cannot be opened.
    std::ifstream in(logPath_);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The caller's options come first, then the AE title and output folder, then the port as the last
// argument, to be filled in by PeerProcess.
std::unique_ptr<PeerProcess> StartStorescpInto(const std::string& outDir, std::vector<std::string> extra)
{
    std::filesystem::create_directories(outDir);
    for (const char* arg : {"-aet", "STORESCP", "-od"})
        extra.emplace_back(arg);
    extra.push_back(outDir);
    extra.emplace_back("{port}");
    return std::make_unique<PeerProcess>(ToolPath("storescp"), std::move(extra));
}

} // namespace testsupport
