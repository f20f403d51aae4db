#pragma once
// The attribute actions that the import applies to every outgoing instance.
#include "DcmAttributeActionList.h"

class DcmAttributeList : public TarnwickObject {
public:
    DcmAttributeList() = default;
    DcmAttributeList(const DcmAttributeList& other) : TarnwickObject(other)
    {
        actionList.CopyFrom(other.actionList);
    }
    DcmAttributeList& operator=(const DcmAttributeList& other)
    {
        if (this != &other) {
            actionList.RemoveAll();
            actionList.CopyFrom(other.actionList);
        }
        return *this;
    }
    ~DcmAttributeList() override = default;

    // Applies every action in order; a failed action does not stop the others. True when
    // every action succeeded (and for an empty list).
    bool ProcessActionsOnDataset(DcmUnicodeDataset** dataset) const;
    bool ProcessDataset(DcmUnicodeDataset** dataset) const { return ProcessActionsOnDataset(dataset); }

    const DcmAttributeActionList& GetActionList() const { return actionList; }
    DcmAttributeActionList& GetActionList() { return actionList; }

    DcmAttributeActionList actionList;
};
