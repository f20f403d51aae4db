#pragma once
// The message that tells the user why a value typed for an attribute cannot be stored, shown
// where it was typed.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>

class CLanguage;

namespace tarnwick::app {

// Empty when value can be written into tag; otherwise which value (label: the attribute as the
// user sees it) and why, naming the character and its position. Null language: built-in texts.
QString RefusedValueText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                         const QString& value);

} // namespace tarnwick::app
