#pragma once
// Whether a value someone typed fits the value representation of the attribute it goes into:
// its characters, its length and, for dates, times, ages, numbers and UIDs, its form. Values
// read from a file are never checked here: they go out as the file held them.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <QString>

class DcmTagKey;

struct DcmValueFault {
    enum Kind {
        NONE = 0,
        BACKSLASH, // in a single value: it would split the value in two
        CONTROL,   // a control character the VR does not take (ESC included: only the
                   // character set machinery writes it)
        CHARACTER, // a character outside the VR's repertoire (CS, AE, UR)
        LENGTH,    // longer than the VR holds (a person name: one of its component groups)
        NAME_FORM, // a person name of more than three groups or five components in a group
        FORM,      // not a value of a DA, TM, DT, AS, IS, DS or UI
    };
    Kind kind = NONE;
    DcmEVR vr = EVR_UNKNOWN;
    // BACKSLASH, CONTROL, CHARACTER: where, counted in characters (code points) from 0, and
    // which character.
    qsizetype position = -1;
    char32_t character = 0;
    // LENGTH: the characters the value (or the name's group) has and the most the VR holds.
    qsizetype length = 0;
    qsizetype limit = 0;

    bool Ok() const { return kind == NONE; }
};

// Checks value against the rules of vr (lengths in characters; a person name's limit applies
// to each component group). multiValued: a backslash separates values, each checked on its
// own; otherwise a backslash is refused (except in LT, ST and UT, where it is text). An empty
// value always fits. VRs that are not text (binary numbers, OB, SQ ...) are not checked.
DcmValueFault CheckValueForVR(DcmEVR vr, const QString& value, bool multiValued = false);

// The same with the VR and the value multiplicity of tag as the data dictionary gives them.
DcmValueFault CheckValueForTag(const DcmTagKey& tag, const QString& value);
