/*
 * Stateless rules for attribute action input, and the conversions between DcmAttributeActionList
 * and the ListEditorLogic that edits it. The dialogs use the predicates to enable OK and the
 * verdict to decide on accept. List changes go through a ListEditorLogic keyed by tag text and
 * come back through AttributeActionsInOrder.
 */
#include "options/AttributeActionLogic.h"

#include "Dicom/Settings/ParseTagKey.h"

namespace tarnwick::app {

bool AttributeActionUsesValue(int type)
{
    return type != DcmAttributeAction::DELETETAG && type != DcmAttributeAction::ADDUSERNAME
        && type != DcmAttributeAction::ADDHOSTNAME;
}

bool AttributeActionValueIsTag(int type)
{
    return type == DcmAttributeAction::REPLACETAGFROMTAG;
}

bool AttributeActionComplete(const AttributeActionInput& input)
{
    // The range test relies on the types running in one block from ADDTAG to ADDHOSTNAME.
    if (!input.tag || input.type < DcmAttributeAction::ADDTAG || input.type > DcmAttributeAction::ADDHOSTNAME)
        return false;
    // Only emptiness is checked here; the value's content is checked later, in the dialog's
    // accept.
    if (input.type <= DcmAttributeAction::REPLACETAG)
        return !input.value.isEmpty();
    if (input.type == DcmAttributeAction::REPLACETAGFROMTAG)
        return ParseTagKey(input.value) != DcmTagKey(0xffff, 0xffff);
    // The types after REPLACETAGFROMTAG need no value.
    return true;
}

AttributeActionVerdict CheckAttributeAction(const DcmAttributeActionList& list, const AttributeActionInput& input,
                                            const std::optional<DcmTagKey>& formerTag)
{
    if (!AttributeActionComplete(input))
        return AttributeActionVerdict::Incomplete;
    // Example: an edited action for (0010,0010) that keeps its tag passes, while one moved to a
    // tag that another action holds gives Duplicate.
    if ((!formerTag || *formerTag != *input.tag) && list.ExistsAction(*input.tag))
        return AttributeActionVerdict::Duplicate;
    return AttributeActionVerdict::Accepted;
}

ListEditorLogic<DcmAttributeAction> AttributeActionListLogic(const DcmAttributeActionList& list)
{
    ListEditorLogic<DcmAttributeAction>::Options options;
    // Keying by the tag's text makes two actions for one tag the same entry.
    options.key = [](const DcmAttributeAction& action) { return TagKeyToText(action.tag); };
    return ListEditorLogic<DcmAttributeAction>(list.GetActions(), options);
}

DcmAttributeActionList AttributeActionsInOrder(const std::vector<DcmAttributeAction>& actions)
{
    DcmAttributeActionList list;
    for (const DcmAttributeAction& action : actions)
        list.AddAction(action);
    return list;
}

bool EditAttributeAction(DcmAttributeActionList& list, const DcmTagKey& formerTag, const DcmAttributeAction& action)
{
    ListEditorLogic<DcmAttributeAction> logic = AttributeActionListLogic(list);
    const auto former = [&formerTag](const DcmAttributeAction& listed) { return listed.tag == formerTag; };
    // Any result but Done, for instance no action with formerTag, leaves list untouched.
    if (logic.ReplaceFirst(former, action) != ListEditResult::Done)
        return false;
    list = AttributeActionsInOrder(logic.Records());
    return true;
}

QString AttributeActionTypeKey(int type)
{
    return DcmAttributeAction::GetTypeKey(type);
}

} // namespace tarnwick::app
