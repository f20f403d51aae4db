#include "OptionsPassword.h"

#include "MD5Context.h"

#include <QByteArray>

namespace OptionsPassword {

namespace {
// Strict: a lone surrogate is no text that a user could type again.
std::optional<QByteArray> ToUtf8(const QString& text)
{
    const QChar* units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (units[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !units[i + 1].isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (units[i].isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text.toUtf8();
}
} // namespace

std::optional<QString> Digest(const QString& password)
{
    const std::optional<QByteArray> bytes = ToUtf8(password);
    if (!bytes)
        return std::nullopt;
    MD5Context context;
    context.Update(reinterpret_cast<const unsigned char*>(bytes->constData()), bytes->size());
    unsigned char digest[16];
    context.Final(digest);
    static const char kHex[] = "0123456789abcdef";
    QString text;
    text.reserve(32);
    for (unsigned char byte : digest) {
        text.append(QLatin1Char(kHex[byte >> 4]));
        text.append(QLatin1Char(kHex[byte & 0x0f]));
    }
    return text;
}

std::optional<QString> StoredForm(const QString& password)
{
    if (password.isEmpty())
        return QString();
    return Digest(password);
}

bool IsRequired(const QString& stored) { return !stored.isEmpty(); }

bool Matches(const QString& stored, const QString& entered)
{
    if (stored.isEmpty())
        return true;
    // An empty entry never opens protected options, not even against a hand-written digest
    // of the empty text.
    if (entered.isEmpty())
        return false;
    const std::optional<QString> digest = Digest(entered);
    return digest && *digest == stored;
}

} // namespace OptionsPassword
