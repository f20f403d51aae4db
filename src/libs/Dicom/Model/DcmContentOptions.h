#pragma once
// What the content tree needs of the configuration: whether and how the data of a medium is
// modified, and the rules of the current anonymisation profile. The configuration makes it;
// the tree keeps its own copy, shared by every level, so the tree never reads the settings.
#include "DcmAnonymAttribute.h"

#include <vector>

struct DcmContentOptions {
    enum eProfile { NO_PROFILE = 0, RECONCILIATION = 1, ANONYMIZATION = 2 };

    bool modifyDicomData = false;
    int modifyProfile = NO_PROFILE;
    // The current profile's rules; empty when no profile is current.
    std::vector<DcmAnonymAttribute> profileAttributes;

    bool Reconciles() const { return modifyDicomData && modifyProfile == RECONCILIATION; }
    bool Anonymizes() const { return modifyDicomData && modifyProfile == ANONYMIZATION; }
};
