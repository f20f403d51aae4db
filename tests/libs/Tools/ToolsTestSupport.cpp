/*
 * Builds real file systems for tests to mount: a tmpfs through the mount call, an ext4 image made
 * with truncate and mkfs.ext4, or an ISO 9660 image written byte by byte, with both images
 * loop-mounted through the shell. The constructor never throws on a refused mount; it sets
 * m_mounted on success or leaves a text in m_reason. Unmount and the destructor both go by
 * m_mounted to decide whether anything must still be taken down.
 */
#include "ToolsTestSupport.h"



#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace toolstest {

namespace {

// Output is discarded, and the result is true only when std::system reports status 0, so a missing
// tool and a failing one look alike.
bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Both-endian numbers of ISO 9660: little-endian, then the same in big-endian.
void Both32(std::string& image, size_t at, uint32_t value)
{
    // Example: 32 written at offset 80 gives the bytes 20 00 00 00 00 00 00 20 at offsets 80 to
    // 87.
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<char>(value >> (8 * i));
        image[at + 7 - i] = static_cast<char>(value >> (8 * i));
    }
}

void Both16(std::string& image, size_t at, uint16_t value)
{
    // Example: 2048 (0x0800) becomes the bytes 00 08 08 00.
    image[at] = image[at + 3] = static_cast<char>(value & 0xFF);
    image[at + 1] = image[at + 2] = static_cast<char>(value >> 8);
}

// The directory record of the root folder ("." or ".." by name byte).
void RootRecord(std::string& image, size_t at, uint32_t extent, char name)
{
    image[at] = 34;
    Both32(image, at + 2, extent);
    Both32(image, at + 10, 2048);
    image[at + 25] = 2; // a directory
    Both16(image, at + 28, 1);
    image[at + 32] = 1;
    image[at + 33] = name;
}

// The smallest ISO 9660 image the kernel mounts: the primary volume descriptor, the set
// terminator and an empty root folder.
std::string MinimalIso9660()
{
    constexpr size_t kSector = 2048;
    constexpr uint32_t kRoot = 18;
    // The image is 32 sectors of zeros. The value 32 written at pvd + 80 matches this size, and
    // the descriptors sit at sectors 16 and 17 with the root folder at sector 18.
    std::string image(kSector * 32, '\0');
    const size_t pvd = 16 * kSector;
    image[pvd] = 1;
    image.replace(pvd + 1, 5, "CD001");
    image[pvd + 6] = 1;
    image.replace(pvd + 8, 64, std::string(64, ' '));
    image.replace(pvd + 40, 4, "TEST");
    Both32(image, pvd + 80, 32);
    Both16(image, pvd + 120, 1);
    Both16(image, pvd + 124, 1);
    Both16(image, pvd + 128, kSector);
    RootRecord(image, pvd + 156, kRoot, '\0');
    image[pvd + 881] = 1;
    const size_t terminator = 17 * kSector;
    image[terminator] = static_cast<char>(255);
    image.replace(terminator + 1, 5, "CD001");
    image[terminator + 6] = 1;
    // The root folder's own sector holds its two 34-byte records, and both point back at sector
    // 18.
    RootRecord(image, kRoot * kSector, kRoot, '\0');
    RootRecord(image, kRoot * kSector + 34, kRoot, '\1');
    return image;
}

} // namespace

TestMount::TestMount(Kind kind, const std::string& mountPoint) : m_path(mountPoint)
{
    std::error_code error;
    // Errors are ignored here, so a folder that cannot be made shows up later as a failed mount.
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
    if (kind == Kind::IsoImage) {
        const std::string image = MinimalIso9660();
        FILE* file = std::fopen(m_image.c_str(), "wb");
        const bool written = file != nullptr && std::fwrite(image.data(), 1, image.size(), file) == image.size();
        // The file is closed even after a short write, so no handle is left open.
        if (file != nullptr)
            std::fclose(file);
        if (!written)
            m_reason = "cannot write an ISO 9660 image";
        else if (!Run("mount -t iso9660 -o loop,ro '" + m_image + "' '" + m_path + "'"))
            m_reason = "mount -t iso9660 -o loop failed (no iso9660 in this kernel?)";
        else
            m_mounted = true;
        return;
    }
    if (!Run("truncate -s 8M '" + m_image + "'") || !Run("mkfs.ext4 -q -F '" + m_image + "'"))
        m_reason = "cannot make an ext4 image (truncate, mkfs.ext4)";
    else if (!Run("mount -o loop '" + m_image + "' '" + m_path + "'"))
        m_reason = "mount -o loop failed";
    else
        m_mounted = true;
}

TestMount::~TestMount()
{
    // A busy mount is detached lazily so that the folder can still be removed below. m_mounted is
    // still true here when an earlier Unmount was refused.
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
    // The flag is cleared only on success, so after a refused Unmount the destructor tries again.
    m_mounted = false;
    return true;
}

} // namespace toolstest
