#pragma once
// A tag typed as text: "ggggeeee", "gggg,eeee" or "(gggg,eeee)".
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>

// The tag written in one of the three forms, told apart by length (8, 9 or 11 characters).
// Every digit place must hold a hexadecimal digit (0-9, A-F, a-f); any other character
// there, a wrong separator or bracket, a blank or another length gives (ffff,ffff).
DcmTagKey ParseTagKey(const QString& text);

// "(gggg,eeee)" with lower-case hexadecimal digits, as the log lines write a tag.
QString TagKeyToText(const DcmTagKey& tag);
