#pragma once
// One configured change of a single attribute of every outgoing instance.
#include "TarnwickObject.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>

class DcmUnicodeDataset;

class DcmAttributeAction : public TarnwickObject {
public:
    enum eActionType {
        ADDTAG = 0,
        MODIFYTAGFRONT = 1,
        MODIFYTAGEND = 2,
        REPLACETAG = 3,
        REPLACETAGFROMTAG = 4,
        DELETETAG = 5,
        ADDUSERNAME = 6,
        ADDHOSTNAME = 7
    };

    DcmAttributeAction() = default;
    DcmAttributeAction(int actionType, const DcmTagKey& target, const QString& actionValue)
        : type(actionType), tag(target), value(actionValue)
    {
    }
    DcmAttributeAction(const DcmAttributeAction&) = default;
    DcmAttributeAction& operator=(const DcmAttributeAction&) = default;
    ~DcmAttributeAction() override = default;
    bool operator==(const DcmAttributeAction& other) const
    {
        return type == other.type && tag == other.tag && value == other.value;
    }

    // Applies the action to *dataset (the caller's pointer is never replaced); false, with a
    // log line, when it could not be applied.
    bool ProcessActionOnDataset(DcmUnicodeDataset** dataset) const;

    static QString GetLocalUserName();
    static QString GetLocalHostName();

    // The language key of the text that names an action type; empty for an unknown type.
    static QString GetTypeKey(int actionType);

    int GetType() const { return type; }
    void SetType(int actionType) { type = actionType; }
    const DcmTagKey& GetTag() const { return tag; }
    void SetTag(const DcmTagKey& target) { tag = target; }
    const QString& GetValue() const { return value; }
    void SetValue(const QString& actionValue) { value = actionValue; }

    int type = -1;
    DcmTagKey tag{0xffff, 0xffff};
    // The text of types 0 to 3; the source tag as text for type 4.
    QString value;

private:
    bool AddTag(DcmUnicodeDataset** dataset) const;
    bool ModifyTagFront(DcmUnicodeDataset** dataset) const;
    bool ModifyTagEnd(DcmUnicodeDataset** dataset) const;
    bool ReplaceTag(DcmUnicodeDataset** dataset) const;
    bool ReplaceTagFromTag(DcmUnicodeDataset** dataset) const;
    bool DeleteTag(DcmUnicodeDataset** dataset) const;
    bool AddUsername(DcmUnicodeDataset** dataset) const;
    bool AddHostname(DcmUnicodeDataset** dataset) const;
    bool Modify(DcmUnicodeDataset** dataset, bool atFront) const;
};
