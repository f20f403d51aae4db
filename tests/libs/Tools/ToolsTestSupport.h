#pragma once
// Helpers of the platform-layer tests: real mounts made by the test, and the program log.
#include "LogCapture.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace toolstest {

// A real file system mounted at a new folder for the length of a test: a tmpfs, or an ext4
// or ISO 9660 image on a loop device. Mounting needs root; when it is refused, mounted() is false and
// reason() says why, so the test can skip. Whatever is still mounted at the end is unmounted
// (lazily when busy) and the folder removed.
class TestMount {
public:
    enum class Kind { Tmpfs, LoopImage, IsoImage };
    TestMount(Kind kind, const std::string& mountPoint);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    const std::string& path() const { return m_path; }
    // Unmounts now; false when the kernel refused (busy).
    bool Unmount();

private:
    std::string m_path;
    std::string m_image;
    std::string m_reason;
    bool m_mounted = false;
};

// Skips the test when the mount could not be made.
#define SKIP_UNLESS_MOUNTED(mount)                                                                  \
    if (!(mount).mounted())                                                                         \
    GTEST_SKIP() << "mounting a file system is not permitted here: " << (mount).reason()

using testsupport::LogCapture;

} // namespace toolstest
