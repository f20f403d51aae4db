#pragma once
// The values the options put into every sent instance (an anonymisation profile's new values,
// attribute actions' values, the institution) meet the same refusals as a value typed on the
// wizard's pages, checked in the form in which they are written. A value the settings already
// hold is never refused: it goes out as stored, and StoredValueFaults names it at the start.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>
#include <QStringList>

class CLanguage;
class CTarnwickConfiguration;
class DcmAccessionNumberFormat;
class DcmAttributeAction;

namespace tarnwick::app {

// A whole value typed for tag, taken as the wizard's pages take it (a code string typed in lower
// case in upper case) and written as it is stored. stored: the form kept (a date typed as
// 2024-01-31 is kept as 20240131, as the wizard's pages keep it), set only when the value is
// taken; the message, empty when the value is taken, ends by saying that the old value was kept.
// label names the attribute in the message. A value typed where none was (hadValue false) is
// refused without the sentence about an old value.
QString RefusedWholeValue(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                          const QString& typed, QString& stored, bool hadValue = true);
// A part put in front of or behind the value an instance has (in upper case for a code string):
// refused for what no value holding it can be (a character the attribute does not take, a
// backslash in a single value, more characters than it holds); whether a date or a number comes
// out depends on the instance. stored and the message as RefusedWholeValue.
QString RefusedValuePart(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                         const QString& typed, QString& stored, bool hadValue = true);
// The value of an attribute action as its type writes it (a whole value, a part, or none for
// the types whose value is a tag or comes from the system); stored and hadValue (false for a new
// action) as RefusedWholeValue.
QString RefusedActionValue(const CLanguage* language, const DcmAttributeAction& action, QString& stored,
                           bool hadValue = true);

// An accession-number template typed in the options, as the wizard's accession button expands
// it: prefix, the 14 digits of the date and time, the login name, suffix. Refused, with the
// sentence that the old value was kept, when no number it can make fits Accession Number,
// whatever the clock says and whoever is logged in (a login name has at least one character): a
// prefix or suffix with a character the attribute does not take, or too many characters for the
// shortest number. A template some numbers of which fit is taken.
QString RefusedAccessionNumberTemplate(const CLanguage* language, const DcmAccessionNumberFormat& format);

// Said below the sample of an accession-number template while it is typed: for the prefix and
// the suffix each, a character the attribute does not take, in the words of the refusal on OK
// and that OK refuses the template; when the sample is longer than Accession Number holds
// (whatever characters it has), how long it is, the limit, that the wizard's accession-number
// button refuses such a number, and whether a shorter login name gives numbers that fit. A
// paragraph each; empty when the template is fine. The length is a warning only: the login name at
// the wizard may be shorter than the one of the sample.
QString AccessionNumberSampleWarning(const CLanguage* language, const DcmAccessionNumberFormat& format,
                                     const QString& sample);

// Where the accession-number template is set, by the options' own captions: said with a number
// of the template's that the wizard refuses.
QString AccessionNumberTemplatePlace(const CLanguage* language);

struct StoredValueReport {
    // One line each saying which value it is and why its attribute cannot hold it.
    QStringList faults;
    // For each kind of value among them (a profile's new value, an attribute action's value, an
    // institution entry) one line saying where in the options it is typed again.
    QStringList places;
};

// Every value the settings hold that its attribute cannot hold (each profile's new values, the
// attribute actions, the institution).
StoredValueReport StoredValueFaults(const CTarnwickConfiguration& configuration, const CLanguage* language);

} // namespace tarnwick::app
