#pragma once
// The send plan of one medium: which stations each selected instance goes to, over which
// association (one record per station, SOP class and transfer syntax) and with which changes.
#include "DcmMediaTransferParameter.h"
#include "Dicom/Network/DcmTransfer.h"
#include "Dicom/Settings/TarnwickObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DcmItem;
class DcmInstance;
class DcmPatient;
class DcmSeries;
class DcmStudy;

// Modify entries for every text value of one level's new values, nested items included.
void AddItemChanges(DcmTransferInstance* instance, DcmItem* newValues);

class DcmTransferList : public std::vector<std::unique_ptr<DcmTransfer>>, public TarnwickObject {
public:
    // The parameter is not owned and may be null (the build then fails).
    explicit DcmTransferList(DcmMediaTransferParameter* parameter);
    ~DcmTransferList() override;
    DcmTransferList(const DcmTransferList&) = delete;
    DcmTransferList& operator=(const DcmTransferList&) = delete;

    bool BuildTransferList();
    // False as soon as a selected series gets no destination; what was planned so far stays.
    bool BuildList();
    // The stations of one series by the send mode.
    bool GetDestinations(std::vector<DcmStation>& destinations, DcmSeries* series);
    // The forwarding rules evaluated on one instance's file.
    bool CheckRules(DcmInstance* instance, std::vector<DcmStation>& destinations);
    // One instance record per destination, each with its own change list.
    void AddInstance(const std::vector<DcmStation>& destinations, DcmPatient* patient, DcmStudy* study,
                     DcmSeries* series, DcmInstance* instance);
    // The record for station, the instance's SOP class and the target syntax, appended when
    // missing; null only for a null instance.
    DcmTransfer* FindOrAddTransfer(const DcmStation& station, DcmInstance* instance);
    // The current anonymisation profile's deletions and markers.
    void AddProfileChanges(DcmTransferInstance* instance);

    std::string Dump() const;
    // All instance records of all transfer records.
    std::uint64_t GetInstanceCount() const;

private:
    DcmMediaTransferParameter* m_parameter;
    std::string m_logPrefix;
};
