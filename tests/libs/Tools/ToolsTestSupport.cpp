#include "ToolsTestSupport.h"



#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace toolstest {

namespace {

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TestMount::TestMount(Kind kind, const std::string& mountPoint) : m_path(mountPoint)
{
    std::error_code error;
    std::filesystem::create_directories(m_path, error);
    if (kind == Kind::Tmpfs) {
        if (mount("tarnwick-test", m_path.c_str(), "tmpfs", 0, "size=4m") != 0)
            m_reason = std::string("tmpfs: ") + std::strerror(errno);
        else
            m_mounted = true;
        return;
    }
    // Test folders are made by the tests and hold no quote.
    m_image = m_path + ".img";
    if (!Run("truncate -s 8M '" + m_image + "'") || !Run("mkfs.ext4 -q -F '" + m_image + "'"))
        m_reason = "cannot make an ext4 image (truncate, mkfs.ext4)";
    else if (!Run("mount -o loop '" + m_image + "' '" + m_path + "'"))
        m_reason = "mount -o loop failed";
    else
        m_mounted = true;
}

TestMount::~TestMount()
{
    if (m_mounted && umount2(m_path.c_str(), 0) != 0)
        umount2(m_path.c_str(), MNT_DETACH);
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    if (!m_image.empty())
        std::filesystem::remove(m_image, error);
}

bool TestMount::Unmount()
{
    if (!m_mounted)
        return true;
    if (umount2(m_path.c_str(), 0) != 0)
        return false;
    m_mounted = false;
    return true;
}

} // namespace toolstest
