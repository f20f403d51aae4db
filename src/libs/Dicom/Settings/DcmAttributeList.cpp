/*
 * Runs each configured action on the dataset in list order, so a later action sees what an earlier
 * one wrote or removed.
 */
#include "DcmAttributeList.h"

#include "Tools/TarnwickLog.h"

bool DcmAttributeList::ProcessActionsOnDataset(DcmUnicodeDataset** dataset) const
{
    if (dataset == nullptr || *dataset == nullptr) {
        TW_ERROR("Failed to modify dataset (No data)");
        return false;
    }
    TW_TRACE("Process attribute rules on dataset (modify DICOM attributes)");
    bool allDone = true;
    for (const DcmAttributeAction& action : actionList.actions) {
        if (!action.ProcessActionOnDataset(dataset))
            allDone = false;
    }
    return allDone;
}
