#pragma once
// The instances that an import leaves unselected: given SOP classes, and instances in which a
// given attribute matches a wildcard pattern.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>
#include <QStringList>
#include <vector>

class DcmItem;

class DcmIgnoreAttribute {
public:
    DcmIgnoreAttribute() = default;
    DcmIgnoreAttribute(const DcmTagKey& key, const QString& pattern) : tag(key), matchValue(pattern) {}
    DcmIgnoreAttribute(const DcmIgnoreAttribute&) = default;
    DcmIgnoreAttribute& operator=(const DcmIgnoreAttribute&) = default;
    bool operator==(const DcmIgnoreAttribute& other) const { return tag == other.tag && matchValue == other.matchValue; }

    const DcmTagKey& GetTag() const { return tag; }
    void SetTag(const DcmTagKey& key) { tag = key; }
    const QString& GetMatchValue() const { return matchValue; }
    void SetMatchValue(const QString& pattern) { matchValue = pattern; }

    DcmTagKey tag{0xffff, 0xffff};
    QString matchValue;
};

class DcmIgnoreImageList {
public:
    DcmIgnoreImageList() = default;
    DcmIgnoreImageList(const DcmIgnoreImageList&) = default;
    DcmIgnoreImageList& operator=(const DcmIgnoreImageList&) = default;

    // False when an entry with the same tag and exactly the same pattern exists.
    bool AddAttribute(const DcmIgnoreAttribute& attribute);
    bool RemoveAttribute(const DcmTagKey& tag, const QString& pattern);
    bool ExistsAttribute(const DcmTagKey& tag, const QString& pattern) const;
    void ClearAttributes() { attributes.clear(); }
    const std::vector<DcmIgnoreAttribute>& GetAttributes() const { return attributes; }

    bool AddSopClass(const QString& uid);
    bool RemoveSopClass(const QString& uid);
    bool ExistsSopClass(const QString& uid) const;
    void ClearSopClasses() { sopClasses.clear(); }
    QStringList& GetSopClassList() { return sopClasses; }
    const QStringList& GetSopClassList() const { return sopClasses; }

    bool GetCheckSopClasses() const { return checkSopClasses; }
    void SetCheckSopClasses(bool value) { checkSopClasses = value; }
    bool GetCheckAttributes() const { return checkAttributes; }
    void SetCheckAttributes(bool value) { checkAttributes = value; }

    // Whether the dataset's SOP Class UID is listed (exact). Does not look at
    // checkSopClasses: the caller does.
    bool CheckSopClass(DcmItem* dataset) const;
    // Whether an entry's attribute (top level only, non-empty) matches its pattern; false
    // when checkAttributes is off.
    bool CheckAttributes(DcmItem* dataset) const;

    std::vector<DcmIgnoreAttribute> attributes;
    QStringList sopClasses;
    bool checkSopClasses = false;
    bool checkAttributes = false;
};
