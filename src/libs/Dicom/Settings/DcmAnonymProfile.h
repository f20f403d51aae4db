#pragma once
// A named anonymisation profile: its rules, the three switches for overlay and curve data and the
// switch for private attributes.
#include "DcmAnonymAttribute.h"

#include <vector>

class DcmAnonymProfile {
public:
    DcmAnonymProfile() = default;
    DcmAnonymProfile(const DcmAnonymProfile&) = default;
    DcmAnonymProfile& operator=(const DcmAnonymProfile&) = default;
    virtual ~DcmAnonymProfile() = default;

    // Gives the rule the next id, appends a copy and returns the id.
    int AddAttribute(const DcmAnonymAttribute& attribute);
    bool RemoveAttribute(int attributeId);
    bool GetAttribute(int attributeId, DcmAnonymAttribute& attribute) const;
    // Overwrites the stored rule with the given one, its id included.
    bool SetAttribute(int attributeId, const DcmAnonymAttribute& attribute);

    const std::vector<DcmAnonymAttribute>& GetAttributes() const { return attributes; }
    size_t GetCount() const { return attributes.size(); }
    int GetId() const { return id; }
    void SetId(int value) { id = value; }
    const QString& GetName() const { return name; }
    void SetName(const QString& value) { name = value; }
    bool GetDeleteOverlayData() const { return deleteOverlayData; }
    void SetDeleteOverlayData(bool value) { deleteOverlayData = value; }
    bool GetDeleteOverlayComments() const { return deleteOverlayComments; }
    void SetDeleteOverlayComments(bool value) { deleteOverlayComments = value; }
    bool GetDeleteCurveData() const { return deleteCurveData; }
    void SetDeleteCurveData(bool value) { deleteCurveData = value; }
    // Every private attribute (odd group), nested ones too.
    bool GetDeletePrivateAttributes() const { return deletePrivateAttributes; }
    void SetDeletePrivateAttributes(bool value) { deletePrivateAttributes = value; }
    int GetLastAttributeId() const { return lastAttributeId; }
    void SetLastAttributeId(int value) { lastAttributeId = value; }

    std::vector<DcmAnonymAttribute> attributes;
    int id = -1;
    QString name;
    bool deleteOverlayData = false;
    bool deleteOverlayComments = false;
    bool deleteCurveData = false;
    bool deletePrivateAttributes = false;
    int lastAttributeId = -1;

private:
    DcmAnonymAttribute* Find(int attributeId);
};
