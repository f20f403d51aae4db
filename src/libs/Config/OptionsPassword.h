#pragma once
// The options password: the configuration keeps only its MD5 digest as 32 lower-case
// hexadecimal digits, or the empty text when no password is set.
#include <QString>

#include <optional>

namespace OptionsPassword {

// MD5 over the password's UTF-8 bytes. No value when the password cannot be converted
// (a lone surrogate): such a password must be refused, not stored as the digest of "".
std::optional<QString> Digest(const QString& password);

// The value to store for a new password: "" removes the protection. No value when the
// password cannot be converted; the caller keeps the old value and tells the user.
std::optional<QString> StoredForm(const QString& password);

// Whether the options may open: always when nothing is stored; otherwise only for a
// non-empty entry whose digest equals the stored text exactly (letter case included).
bool IsRequired(const QString& stored);
bool Matches(const QString& stored, const QString& entered);

} // namespace OptionsPassword
