#pragma once
// A tag the user types as a group and an element: each one to four hexadecimal digits and
// nothing else, so a typo such as "001O" is refused instead of being read as 0x001.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>

#include <optional>

class QValidator;
class QObject;

namespace tarnwick::app {

// The value of one to four hexadecimal digits; nothing for any other text (empty, a blank, a
// letter beyond F, more than four digits).
std::optional<Uint16> ParseTagPartStrict(const QString& text);

// The tag of a typed group and element; nothing when either part is not one to four
// hexadecimal digits or the tag is (ffff,ffff), which stands for "no tag" in the settings.
std::optional<DcmTagKey> ParseUserTag(const QString& group, const QString& element);

// "%04x" of a tag part, as the dialogs show it.
QString TagPartText(Uint16 part);

// A validator for a group or element edit: at most four hexadecimal digits while typing.
QValidator* NewTagPartValidator(QObject* parent);

} // namespace tarnwick::app
