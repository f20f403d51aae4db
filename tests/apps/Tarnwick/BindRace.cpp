// Preloaded into the program by a test: before the first bind of a local socket to the path in
// BIND_RACE_PATH, a regular file is put there, as if it had come to the name after the program
// looked at it and before it bound. Every other bind goes through untouched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

extern "C" int bind(int fd, const sockaddr* address, socklen_t length)
{
    using Bind = int (*)(int, const sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
    static std::atomic<bool> planted{false};
    const char* at = std::getenv("BIND_RACE_PATH");
    if (at != nullptr && address != nullptr && address->sa_family == AF_UNIX &&
        std::strncmp(reinterpret_cast<const sockaddr_un*>(address)->sun_path, at, sizeof(sockaddr_un::sun_path)) == 0 &&
        !planted.exchange(true)) {
        const int file = open(at, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file >= 0) {
            [[maybe_unused]] const ssize_t written = write(file, "appeared\n", 9);
            close(file);
        }
    }
    return next(fd, address, length);
}
