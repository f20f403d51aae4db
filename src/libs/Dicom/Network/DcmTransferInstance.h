#pragma once
// One instance on its way to one destination: the file to send and the changes that are
// applied to its dataset just before it goes out.
#include "Dicom/Settings/TarnwickObject.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/ofcond.h>

#include <QString>

#include <string>
#include <vector>

class DcmInstance;
class DcmUnicodeDataset;

// One change of an outgoing dataset. Actions 2 to 5 address whole groups and carry (ffff,ffff).
class DcmTransferChange {
public:
    enum eAction {
        MODIFY = 0,
        DELETE_ATTRIBUTE = 1,
        DELETE_OVERLAY_DATA = 2,
        DELETE_OVERLAY_COMMENTS = 3,
        DELETE_CURVE_DATA = 4,
        // Every element of an odd group, in sequence items at any depth too.
        DELETE_PRIVATE_DATA = 5,
    };

    DcmTransferChange(int action, DcmTagKey tag, const QString& value);

    int GetAction() const { return m_action; }
    const DcmTagKey& GetTag() const { return m_tag; }
    // The new value of a modification; empty otherwise.
    const QString& GetValue() const { return m_value; }

private:
    int m_action;
    DcmTagKey m_tag;
    QString m_value;
};

class DcmTransferInstance : public TarnwickObject {
public:
    // The instance must not be null.
    DcmTransferInstance(int mediaId, int transferId, const DcmInstance* instance);
    ~DcmTransferInstance() override;
    DcmTransferInstance(const DcmTransferInstance&) = delete;
    DcmTransferInstance& operator=(const DcmTransferInstance&) = delete;
    DcmTransferInstance(DcmTransferInstance&&) = default;
    DcmTransferInstance& operator=(DcmTransferInstance&&) = default;

    void AddChange(DcmTransferChange change);
    // Keep every value that a change replaces or deletes in a new item of the Original
    // Attributes Sequence (0400,0561).
    void SetStoreOriginals(bool on) { m_storeOriginals = on; }
    // The changes remove identity: no value they replace or delete may be kept in the Original
    // Attributes Sequence, so no item is added and a deletion of that sequence goes ahead.
    void SetAnonymising(bool on) { m_anonymising = on; }
    // An anonymisation rule gives tag a new value: the user's (EDIT), a copy, a fixed value or a
    // date. When the change list brings no new value for it, the instance must not go out while
    // it still holds the original one.
    void RequireNewValue(const DcmTagKey& tag) { m_requiredNewValues.push_back(tag); }
    const std::vector<DcmTagKey>& GetRequiredNewValues() const { return m_requiredNewValues; }

    int GetMediaId() const { return m_mediaId; }
    int GetTransferId() const { return m_transferId; }
    QString GetFilePath() const { return m_filePath; }
    QString GetSOPInstanceUID() const { return m_sopInstanceUid; }
    QString GetSOPClassUID() const { return m_sopClassUid; }
    E_TransferSyntax GetTransferSyntax() const { return m_transferSyntax; }
    const std::vector<DcmTransferChange>& GetChanges() const { return m_changes; }
    bool GetStoreOriginals() const { return m_storeOriginals; }
    bool IsAnonymising() const { return m_anonymising; }
    // "[media] <transfer>: ", in front of every message about this instance.
    const std::string& GetLogPrefix() const { return m_logPrefix; }

    // Applies the change list in order to the loaded dataset. Every change is tried and every
    // failure logged; the result is an error whose text gives the reason when any change could
    // not be made, and the caller must then fail the instance instead of sending a half-changed
    // dataset. A required new value that the list lacks, for an attribute the dataset holds
    // (at any depth), fails it before anything is changed, naming the attribute.
    OFCondition ApplyChanges(DcmUnicodeDataset* dataset) const;

    // The steps of ApplyChanges; each does nothing on a null dataset. They return false when
    // the change could not be made (an absent element to delete is no failure).
    bool ModifyTag(DcmUnicodeDataset* dataset, const DcmTagKey& tag, const QString& value) const;
    bool DeleteTag(DcmUnicodeDataset* dataset, const DcmTagKey& tag) const;
    bool DeleteOverlayData(DcmUnicodeDataset* dataset) const;
    bool DeleteOverlayComments(DcmUnicodeDataset* dataset) const;
    bool DeleteCurveData(DcmUnicodeDataset* dataset) const;
    bool DeletePrivateData(DcmUnicodeDataset* dataset) const;
    void StoreOriginalValue(DcmUnicodeDataset* dataset, const DcmTagKey& tag) const;

private:
    bool StoresOriginals() const { return m_storeOriginals && !m_anonymising; }

    int m_mediaId;
    int m_transferId;
    QString m_filePath;
    QString m_sopInstanceUid;
    QString m_sopClassUid;
    E_TransferSyntax m_transferSyntax;
    std::vector<DcmTransferChange> m_changes;
    std::vector<DcmTagKey> m_requiredNewValues;
    bool m_storeOriginals = false;
    bool m_anonymising = false;
    std::string m_logPrefix;
};
