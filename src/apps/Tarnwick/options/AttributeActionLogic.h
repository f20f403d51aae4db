#pragma once
// What the attribute action dialogs accept and what their commands do to the list. The list's
// order is the order in which the actions are applied: new and edited actions go to the end.
#include "options/ListEditorLogic.h"

#include "Dicom/Settings/DcmAttributeList.h"

#include <optional>

namespace tarnwick::app {

struct AttributeActionInput {
    std::optional<DcmTagKey> tag; // nothing while the tag entry is incomplete or refused
    int type = -1;
    QString value;
};

enum class AttributeActionVerdict { Accepted, Incomplete, Duplicate };

// The value is typed for every type but delete, add user name and add host name.
bool AttributeActionUsesValue(int type);
// The value is a source tag ("ggggeeee", "gggg,eeee" or "(gggg,eeee)").
bool AttributeActionValueIsTag(int type);
// OK is enabled: a tag, a type, a value for types 0 to 3, a readable source tag for type 4.
bool AttributeActionComplete(const AttributeActionInput& input);
// OK: complete, and no other action for the tag (the edited action's own tag is its own).
AttributeActionVerdict CheckAttributeAction(const DcmAttributeActionList& list, const AttributeActionInput& input,
                                            const std::optional<DcmTagKey>& formerTag);

// The actions as their list editor edits them: one action per tag; an edited action goes to the
// end of the order.
ListEditorLogic<DcmAttributeAction> AttributeActionListLogic(const DcmAttributeActionList& list);
// The actions in the order given.
DcmAttributeActionList AttributeActionsInOrder(const std::vector<DcmAttributeAction>& actions);

// Replaces the action for formerTag by the edited one, at the end; a refused edit changes nothing.
bool EditAttributeAction(DcmAttributeActionList& list, const DcmTagKey& formerTag, const DcmAttributeAction& action);

// The language key naming a type; empty for an unknown type.
QString AttributeActionTypeKey(int type);

} // namespace tarnwick::app
