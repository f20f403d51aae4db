#pragma once
// The content of one medium: its patients, each with studies, series and instances.
#include "DcmPatient.h"

#include <string>

class DcmMediaContent {
public:
    // The options (made by the configuration) hold for every level of this tree.
    DcmMediaContent(int mediumId, DcmContentOptions options, tarnwick::ContentClock clock = {});
    DcmMediaContent(const DcmMediaContent&) = delete;
    DcmMediaContent& operator=(const DcmMediaContent&) = delete;
    DcmMediaContent(DcmMediaContent&&) = default;
    DcmMediaContent& operator=(DcmMediaContent&&) = default;

    // Merges one file into the tree by Patient ID, Study and Series Instance UID. A file the
    // tree cannot take (no readable Patient ID, Study or Series Instance UID) is logged and
    // counted; false then.
    bool AddFile(QString filePath, DcmItem* dataset, E_TransferSyntax transferSyntax, bool selected);
    // Every top-level attribute that AddFile reads from a dataset under these options (the
    // profile's attributes included), for readers that load only what the tree needs.
    static std::vector<DcmTagKey> GetReadTags(const DcmContentOptions& options);

    const DcmContentOptions& GetOptions() const { return *m_options; }
    // The same options, for levels made outside AddFile (DICOMDIR records, database rows).
    const tarnwick::ContentOptionsPtr& GetSharedOptions() const { return m_options; }

    int GetSelectedInstanceCount() const;
    // Files that AddFile could not take.
    int GetRejectedFileCount() const { return rejectedFiles; }
    int GetMediumId() const { return mediumId; }

    // In the order first added; callers iterate and append directly.
    std::vector<std::unique_ptr<DcmPatient>> patients;

private:
    int mediumId;
    std::string logPrefix;
    tarnwick::ContentOptionsPtr m_options;
    tarnwick::ContentClock clock;
    int rejectedFiles = 0;
};
