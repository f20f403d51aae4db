#pragma once
// The message that tells the user why a value typed for an attribute cannot be stored, shown
// where it was typed.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>

class CLanguage;

namespace tarnwick::app {

// Empty when value can be written into tag; otherwise which value (label: the attribute as the
// user sees it) and why: a character no character set holds, or a value its attribute's value
// representation cannot hold (a backslash in a single value, a control character, too many
// characters, a date or time that is none), naming the character and its position counted in
// characters. stored: the value as the page stores it when that is not value itself (a date
// typed as 2024-01-31 is stored as 20240131); the character sets are checked on value, the
// value representation on stored. Null language: built-in texts.
// A date or time names the part that does not exist (month 13, hour 25, 29 February of a
// common year), also when typed as 2024-13-01 or 25:00; an attribute with enumerated values
// (Patient's Sex) names the values it takes.
QString RefusedValueText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                         const QString& value, const QString* stored = nullptr);
// The same for a value set where the value that was there stays: it says so.
QString RefusedValueKeptText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                             const QString& value, const QString* stored = nullptr);
// refused (a refusal of the above) followed by the sentence that the old value stays; empty
// when refused is.
QString ValueKeptText(const CLanguage* language, const QString& refused);
// The first half alone: empty unless a character of value no character set holds, or in a
// value that is not text a character beyond Latin-1. For a value the user did not type, which
// goes out as it is wherever it can be written.
QString UnwritableCharacterText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                                const QString& value);

} // namespace tarnwick::app
