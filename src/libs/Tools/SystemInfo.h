#pragma once
// The user and host names that attribute actions and accession numbers write.
#include <QString>

namespace tarnwick {

// Login name of the effective user; "UNKNOWN" when it cannot be determined.
QString CurrentUserName();

// Name of this computer; "UNKNOWN" when it cannot be determined.
QString CurrentHostName();

} // namespace tarnwick
