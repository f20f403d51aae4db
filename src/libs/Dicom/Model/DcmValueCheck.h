#pragma once
// Whether a value someone typed fits the value representation of the attribute it goes into:
// its characters, its length and, for dates, times, ages, numbers and UIDs, its form. Values
// read from a file are never checked here: they go out as the file held them.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <QString>
#include <QStringList>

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
        TERM,      // a code string that is none of the values its attribute takes (Patient's
                   // Sex: M, F or O)
    };
    // FORM: the part of a date, time or number that is wrong. WHOLE: the value is not in the
    // VR's form at all.
    enum Part {
        WHOLE = 0,
        YEAR,       // year 0000 (number)
        MONTH,      // number: 00, 13 ...
        DAY,        // number; month and year: the month it does not exist in (month 0 when
                    // the day exists in no month: 00, 32 ...)
        HOUR,       // number: 24 ...
        MINUTE,     // number: 60 ...
        SECOND,     // number: 61 ...
        OFFSET,     // a UTC offset beyond -1200 to +1400 (number: as HHMM, with its sign)
        NOT_NUMBER, // an IS or DS that is no number
        RANGE,      // an IS beyond 32 bits, a DS beyond what a double holds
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
    // FORM: which part and its number.
    Part part = WHOLE;
    int number = 0;
    int month = 0;
    int year = 0;

    bool Ok() const { return kind == NONE; }
};

// Checks value against the rules of vr (lengths in characters; a person name's limit applies
// to each component group). multiValued: a backslash separates values, each checked on its
// own; otherwise a backslash is refused (except in LT, ST and UT, where it is text). An empty
// value always fits. VRs that are not text (binary numbers, OB, SQ ...) are not checked.
DcmValueFault CheckValueForVR(DcmEVR vr, const QString& value, bool multiValued = false);

// The same with the VR and the value multiplicity of tag as the data dictionary gives them;
// an attribute with enumerated values (EnumeratedValues) takes only those.
DcmValueFault CheckValueForTag(const DcmTagKey& tag, const QString& value);

// The values an attribute takes when the standard enumerates them (Patient's Sex: M, F, O);
// empty for any other attribute.
QStringList EnumeratedValues(const DcmTagKey& tag);

// A value typed for tag as it is taken: a code string typed in lower case is its upper case
// ("m" gives "M"); any other value as typed.
QString TypedValueForTag(const DcmTagKey& tag, const QString& value);
