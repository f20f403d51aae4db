#pragma once
// Which attributes are query keys, and which values are taken over from a chosen result, for
// the Study Root query (PACS layout) and the Modality Worklist query (worklist layout).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>
#include <dcmtk/ofstd/ofcond.h>

#include <QString>
#include <vector>

class DcmItem;

struct DcmQueryLayoutEntry {
    DcmTagKey tag{0xffff, 0xffff};
    bool enabled = false;
    bool isDefault = false;
    // A key whatever enabled says; fixed by the layout class, never stored.
    bool critical = false;
};

class DcmBaseQueryLayout {
public:
    virtual ~DcmBaseQueryLayout() = default;

    // Stores the entry with the critical flag that the layout class gives its tag.
    virtual void SetEntry(DcmQueryLayoutEntry entry) = 0;

    // Replaces the flags of the entry with the same tag, or appends the entry.
    void StoreEntry(const DcmQueryLayoutEntry& entry);
    bool IsEnabled(const DcmTagKey& tag) const;
    bool IsDefault(const DcmTagKey& tag) const;
    void SetEnabled(const DcmTagKey& tag, bool value);
    void SetDefault(const DcmTagKey& tag, bool value);
    static bool IsDateTimeKey(const DcmTagKey& tag);
    // Inserts an empty element for the tag when its entry is critical or enabled.
    OFCondition InsertKeyIfUsed(DcmItem* dataset, const DcmTagKey& tag) const;

    int GetLayoutType() const { return layoutType; }
    const std::vector<DcmQueryLayoutEntry>& GetEntries() const { return entries; }

    int layoutType = -1;
    std::vector<DcmQueryLayoutEntry> entries;

protected:
    DcmBaseQueryLayout() = default;
    DcmBaseQueryLayout(const DcmBaseQueryLayout&) = default;
    DcmBaseQueryLayout& operator=(const DcmBaseQueryLayout& other);
    void AppendDefault(Uint16 group, Uint16 element, bool isDefault, bool critical);
    const DcmQueryLayoutEntry* Find(const DcmTagKey& tag) const;
};

class DcmPacsLayout : public DcmBaseQueryLayout {
public:
    DcmPacsLayout();
    DcmPacsLayout(const DcmPacsLayout&) = default;
    DcmPacsLayout& operator=(const DcmPacsLayout&) = default;
    ~DcmPacsLayout() override = default;

    void SetEntry(DcmQueryLayoutEntry entry) override;
    // Clears the dataset and writes the Study Root identifier at study level.
    virtual bool FillQueryKeys(DcmItem* dataset) const;
};

class DcmWorklistLayout : public DcmBaseQueryLayout {
public:
    DcmWorklistLayout();
    DcmWorklistLayout(const DcmWorklistLayout&) = default;
    DcmWorklistLayout& operator=(const DcmWorklistLayout&) = default;
    ~DcmWorklistLayout() override = default;

    void SetEntry(DcmQueryLayoutEntry entry) override;
    // Clears the dataset and writes the Modality Worklist identifier.
    virtual bool FillQueryKeys(DcmItem* dataset) const;
};

class DcmQueryLayout {
public:
    DcmQueryLayout() = default;
    DcmQueryLayout(const DcmQueryLayout&) = default;
    DcmQueryLayout& operator=(const DcmQueryLayout&) = default;
    virtual ~DcmQueryLayout() = default;

    void BuildPacsQuery(DcmItem* dataset) const;
    void BuildWorklistQuery(DcmItem* dataset) const;

    DcmPacsLayout& GetPacsLayout() { return pacsLayout; }
    const DcmPacsLayout& GetPacsLayout() const { return pacsLayout; }
    DcmWorklistLayout& GetWorklistLayout() { return worklistLayout; }
    const DcmWorklistLayout& GetWorklistLayout() const { return worklistLayout; }
    const QString& GetStationName() const { return stationName; }
    void SetStationName(const QString& value) { stationName = value; }
    bool GetSetStationName() const { return setStationName; }
    void SetSetStationName(bool value) { setStationName = value; }

    DcmPacsLayout pacsLayout;
    DcmWorklistLayout worklistLayout;
    // Scheduled Station Name of worklist queries, used when setStationName is on.
    QString stationName;
    bool setStationName = false;
};
