#pragma once
// The configured attribute actions in the order in which they are applied.
#include "DcmAttributeAction.h"

#include <vector>

class DcmAttributeActionList : public TarnwickObject {
public:
    DcmAttributeActionList() = default;
    DcmAttributeActionList(const DcmAttributeActionList&) = default;
    DcmAttributeActionList& operator=(const DcmAttributeActionList&) = default;
    ~DcmAttributeActionList() override = default;

    // Appends a copy; false, with nothing added, when an action for the same tag exists.
    bool AddAction(const DcmAttributeAction& action);
    // Appends without the per-tag check, as the configuration file stores the list.
    void AppendAction(const DcmAttributeAction& action) { actions.push_back(action); }
    void RemoveAction(const DcmTagKey& tag);
    bool GetAction(const DcmTagKey& tag, DcmAttributeAction& action) const;
    bool ExistsAction(const DcmTagKey& tag) const;
    void CopyFrom(const DcmAttributeActionList& other);
    void RemoveAll() { actions.clear(); }

    const std::vector<DcmAttributeAction>& GetActions() const { return actions; }
    size_t GetCount() const { return actions.size(); }

    std::vector<DcmAttributeAction> actions;
};
