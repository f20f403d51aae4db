#pragma once
// One rule of an anonymisation profile: the attribute, the content level it belongs to and
// what happens to it when an instance is sent.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>

#include <QString>

class DcmAnonymAttribute {
public:
    enum eLevel { PATIENT = 0, STUDY = 1 };
    enum eAction {
        NONE = 0,
        EDIT = 1,
        COPY = 2,
        VALUE = 3,
        DELETE = 4,
        JANUARYFIRST = 5,
        TODAY = 6,
        MIDNIGHT = 7,
        NOW = 8
    };

    DcmAnonymAttribute() = default;
    DcmAnonymAttribute(const DcmAnonymAttribute&) = default;
    DcmAnonymAttribute& operator=(const DcmAnonymAttribute&) = default;
    virtual ~DcmAnonymAttribute() = default;

    int GetId() const { return id; }
    void SetId(int value) { id = value; }
    const DcmTag& GetTag() const { return tag; }
    // The VR comes from the data dictionary.
    void SetTag(const DcmTagKey& key) { tag = DcmTag(key); }
    void SetTag(const DcmTag& value) { tag = value; }
    int GetLevel() const { return level; }
    void SetLevel(int value) { level = value; }
    int GetAction() const { return action; }
    void SetAction(int value) { action = value; }
    const QString& GetNewValue() const { return newValue; }
    void SetNewValue(const QString& value) { newValue = value; }
    const DcmTag& GetSourceTag() const { return sourceTag; }
    void SetSourceTag(const DcmTagKey& key) { sourceTag = DcmTag(key); }
    void SetSourceTag(const DcmTag& value) { sourceTag = value; }

    int id = -1;
    DcmTag tag{0xffff, 0xffff};
    int level = PATIENT;
    int action = NONE;
    QString newValue;
    DcmTag sourceTag{0xffff, 0xffff};
};
