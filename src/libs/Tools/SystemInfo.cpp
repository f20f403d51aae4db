/*
 * Returns the effective user's login name and the computer's name, or "UNKNOWN" when a lookup
 * fails or gives an empty name.
 */
#include "SystemInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace tarnwick {

QString CurrentUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; 16384 bytes is then assumed.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_name == nullptr || result->pw_name[0] == '\0')
        return QStringLiteral("UNKNOWN");
    return QString::fromUtf8(result->pw_name);
}

QString CurrentHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte stays zero, so the name is terminated even when it is truncated.
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return QStringLiteral("UNKNOWN");
    return QString::fromUtf8(name);
}

} // namespace tarnwick
