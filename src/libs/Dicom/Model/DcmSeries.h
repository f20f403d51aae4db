#pragma once
// One series of a study, and the list of its instances.
#include "DcmInstance.h"

#include <memory>
#include <vector>

class DcmSeries : public DcmMediaContentItem, public std::vector<std::unique_ptr<DcmInstance>> {
public:
    DcmSeries(tarnwick::ContentOptionsPtr options, DcmItem* source, bool selected);

    // Always appends a new instance.
    void AddInstance(const QString& filePath, DcmItem* dataset, E_TransferSyntax transferSyntax, bool selected,
                     bool temporary);

    void SetSelected(bool value);
    bool IsSelected() const { return selected; }
    void OrSelected(bool value) { selected = selected || value; }
    // 0 when the series is not selected, else its instances whose own flag is set.
    int GetSelectedInstanceCount() const;

    QString GetSeriesInstanceUID() const { return SeriesInstanceUID; }
    QString GetSeriesDescription() const { return SeriesDescription; }
    QString GetModality() const { return Modality; }
    void SetSeriesInstanceUID(const QString& value) { SeriesInstanceUID = value; }
    void SetSeriesDescription(const QString& value) { SeriesDescription = value; }
    void SetModality(const QString& value) { Modality = value; }

private:
    QString SeriesInstanceUID;
    QString SeriesDescription;
    QString Modality;
    bool selected;
};
