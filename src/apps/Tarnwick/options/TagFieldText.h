#pragma once
// Tag parts typed by the user. A part is one to four hexadecimal digits and nothing else: the
// toolkit's part reader stops at the first other character, so "001O" would be read as 0x001
// and a rule would silently act on another attribute.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>

#include <optional>

namespace tarnwick::app {

// The value of one to four hexadecimal digits; nothing for any other text (empty, a blank, a
// letter past f, a fifth digit).
std::optional<Uint16> ParseStrictTagPart(const QString& text);

// The tag of a group and an element text; nothing when either part is refused or the tag is
// (ffff,ffff), which stands for "no tag" in the settings.
std::optional<DcmTagKey> ParseStrictTag(const QString& group, const QString& element);

// "%04x" of a part, as the edits show it.
QString TagPartText(Uint16 part);

} // namespace tarnwick::app
