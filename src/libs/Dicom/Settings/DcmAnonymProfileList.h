#pragma once
// Every anonymisation profile with the id of the current one, the one the program applies.
#include "DcmAnonymProfile.h"

#include <vector>

class DcmAnonymProfileList {
public:
    DcmAnonymProfileList() = default;
    DcmAnonymProfileList(const DcmAnonymProfileList&) = default;
    DcmAnonymProfileList& operator=(const DcmAnonymProfileList&) = default;

    // Gives the profile the next id, appends a copy and returns the id.
    int AddProfile(const DcmAnonymProfile& profile);
    // The current id stays, so removing the current profile leaves no current profile.
    bool RemoveProfile(int profileId);
    bool GetProfile(int profileId, DcmAnonymProfile& profile) const;
    bool SetProfile(int profileId, const DcmAnonymProfile& profile);
    bool GetCurrentProfile(DcmAnonymProfile& profile) const;
    int GetCurrentProfileId() const { return currentProfileId; }
    // Accepted only for 0 <= id <= the last profile id given out.
    void SetCurrentProfileId(int profileId);
    // Replaces every profile by the built-in basic profile (id 0) and makes it current.
    void CreateDefaultProfile();
    // The built-in basic profile as a new profile (id -1).
    static DcmAnonymProfile BuildBasicProfile();
    // The built-in profile's name, as BuildBasicProfile gives it.
    static QString BasicProfileName();
    // What a stored profile without the private-attribute switch (written before the switch
    // existed) gets: on under the built-in name, spaces around it included, since that name
    // promised the standard's basic profile, which keeps no private attribute; off under any
    // other name, as such a profile kept them before.
    static bool DefaultDeletePrivateAttributes(const QString& name);

    const std::vector<DcmAnonymProfile>& GetProfiles() const { return profiles; }
    size_t GetCount() const { return profiles.size(); }
    int GetLastProfileId() const { return lastProfileId; }
    void SetLastProfileId(int value) { lastProfileId = value; }
    void RemoveAll() { profiles.clear(); }

    std::vector<DcmAnonymProfile> profiles;
    int currentProfileId = -1;
    int lastProfileId = -1;

private:
    const DcmAnonymProfile* Find(int profileId) const;
};
