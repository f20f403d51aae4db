#include "TarnwickLog.h"

namespace tarnwick {

OFLogger& Log()
{
    // Function-local static: initialised once, thread-safe since C++11.
    static OFLogger logger = OFLog::getLogger(kLoggerName);
    return logger;
}

} // namespace tarnwick

std::ostream& operator<<(std::ostream& os, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return os.write(utf8.constData(), utf8.size());
}
