#pragma once
// What the anonymisation page lists for a patient or a study, and what its commands write into
// the content tree. The value a row shows is the value the transfer sends: the item's new value,
// or else the value the profile gives (never the medium's own value), and every row's value is
// written into the tree before the medium goes out.
#include "Dicom/Model/DcmAnonymAttribute.h"

#include <QString>

#include <vector>

class DcmAnonymProfile;
class DcmMediaContent;
class DcmMediaContentItem;

namespace tarnwick::app {

struct AnonymRow {
    DcmAnonymAttribute rule;
    QString mediumValue; // the target's value on the medium
    QString newValue;    // the value that is sent
    // The new value is not the medium's value, or the user set it (drawn red).
    bool changed = false;
};

class UserSetValues;

class AnonymRows {
public:
    enum EditResult {
        STORED = 0,  // the text is the new value
        REFUSED = 1, // not a value of the attribute's type, or it could not be stored
    };

    // Rules of these actions give a value and so a row; NONE and DELETE do not.
    static bool HasRow(int action);
    // The rules of the profile for one level (DcmAnonymAttribute::PATIENT or STUDY) that give a
    // row, in profile order.
    static std::vector<DcmAnonymAttribute> RulesOfLevel(const DcmAnonymProfile& profile, int level);

    // The value the profile gives the item for the rule: a fixed value, a copy of the source
    // tag's value, a date or time made from the target's value and the item's clock, or empty
    // for EDIT (the user types it; until then the attribute goes out empty).
    static QString ProfileValue(const DcmMediaContentItem& item, const DcmAnonymAttribute& rule);
    // The item's new value for the rule's tag, or the profile's value without one.
    static QString SentValue(const DcmMediaContentItem& item, const DcmAnonymAttribute& rule);

    // One row per rule of the level; none for a null item. A value the user set (userSet) is
    // changed even when it is the medium's own.
    static std::vector<AnonymRow> Build(const DcmMediaContentItem* item, int level, const DcmAnonymProfile& profile,
                                        const UserSetValues* userSet = nullptr);

    // The row goes back to the profile's value, written as the item's new value.
    static bool Reset(DcmMediaContentItem& item, const DcmAnonymAttribute& rule);
    // Every row of the item's level goes back to the profile's value.
    static bool ResetAll(DcmMediaContentItem& item, int level, const DcmAnonymProfile& profile);
    // The user typed text as the new value: it is sent as typed, also when it is the medium's
    // own value (only the reset commands give the profile's value); a date or time is stored in
    // its DICOM form. The medium's own value is stored as the medium holds it, whatever its form.
    static EditResult Edit(DcmMediaContentItem& item, const DcmAnonymAttribute& rule, const QString& text);

    // Makes every row's value of every patient and study a new value of the tree, so that
    // nothing the page shows depends on a fallback the transfer does not know. Unselected ones
    // too: the selection may still change in the wizard's other steps, and they are not sent.
    // False when a value could not be stored (the transfer then refuses that attribute's
    // instances).
    static bool WriteBack(DcmMediaContent& content, const DcmAnonymProfile& profile);

    // Text as a value of the VR: dates "YYYYMMDD" (also "YYYY-MM-DD", "YYYY.MM.DD"), times
    // "HH[MM[SS[.F]]]" (also "HH:MM[:SS[.F]]"), date-times in their DICOM form; other VRs as
    // typed. False when the text is not such a value; empty text is always a value.
    static bool NormaliseValue(DcmEVR vr, const QString& text, QString& value);
    // Whether two values of the VR say the same: dates and times by what they mean ("1030" is
    // "103000"), names without trailing empty components, text without leading or trailing
    // blanks (the padding DICOM ignores).
    static bool SameValue(DcmEVR vr, const QString& a, const QString& b);
};

} // namespace tarnwick::app
