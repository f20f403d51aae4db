#pragma once
// The part every level of the content tree shares: the values the program will change when it
// sends the instances below the level (new values), the values as they were (original
// values), the reconciled flag and the level's row id in the status database.
#include "DcmContentOptions.h"
#include "DcmUnicodeDataset.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace tarnwick {
// The local clock of the date and time actions; empty: the system clock.
using ContentClock = std::function<QDateTime()>;
// The options every level of one tree shares; null: nothing is modified.
using ContentOptionsPtr = std::shared_ptr<const DcmContentOptions>;
} // namespace tarnwick

class DcmMediaContentItem {
public:
    enum eLevel { PATIENT = 0, STUDY = 1 };

    explicit DcmMediaContentItem(tarnwick::ContentOptionsPtr options, tarnwick::ContentClock clock = {});
    DcmMediaContentItem(const DcmMediaContentItem&) = delete;
    DcmMediaContentItem& operator=(const DcmMediaContentItem&) = delete;
    virtual ~DcmMediaContentItem();

    // With the tag's dictionary VR, replacing an existing element.
    bool SetNewValue(const DcmTagKey& tag, const QString& value);
    bool SetOriginalValue(const DcmTagKey& tag, const QString& value);
    // The 8-bit text unchanged (raw date and time texts).
    bool SetOriginalValue(const DcmTagKey& tag, const OFString& value);
    // The fallback only when there is no such element; an empty value gives "".
    QString GetNewValue(const DcmTagKey& tag, const QString& fallback) const;
    QString GetOriginalValue(const DcmTagKey& tag) const;
    void RemoveNewValue(const DcmTagKey& tag);
    bool ClearNewValues();

    bool IsReconciled() const { return reconciled; }
    void SetReconciled(bool value) { reconciled = value; }
    int GetRowId() const { return rowId; }
    void SetRowId(int value) { rowId = value; }

    // Modified when the new values hold anything besides a copied Specific Character Set.
    virtual bool IsModified() const;

    // Records the original values of the current profile's rules of this level and computes
    // the new values that need no user input. Nothing without source or options.
    void ApplyAnonymProfile(int level, DcmItem* source);

    // The text a date or time action gives for a tag of the given VR (empty when the action
    // does not apply to the VR or the source value cannot be parsed).
    static QString DateTimeActionValue(int action, DcmEVR vr, const OFString* sourceValue,
                                       const QDateTime& now);

    const tarnwick::ContentOptionsPtr& GetOptions() const { return m_options; }
    const tarnwick::ContentClock& GetClock() const { return clock; }
    DcmUnicodeDataset* GetOriginalValues() const { return originalValues.get(); }
    DcmUnicodeDataset* GetNewValues() const { return newValues.get(); }

protected:
    tarnwick::ContentOptionsPtr m_options;
    tarnwick::ContentClock clock;
    std::unique_ptr<DcmUnicodeDataset> originalValues;
    std::unique_ptr<DcmUnicodeDataset> newValues;
    bool reconciled = false;
    int rowId = 0;
};
