/*
 * Represents one series: it reads the UID, description and modality from the first dataset, and
 * passes its options on to each instance. Instances are always appended, never merged. The
 * selection flag passes down to the instances.
 */
#include "DcmSeries.h"

#include <dcmtk/dcmdata/dcdeftag.h>

DcmSeries::DcmSeries(tarnwick::ContentOptionsPtr options, DcmItem* source, bool isSelected)
    : DcmMediaContentItem(std::move(options)), selected(isSelected)
{
    if (source == nullptr)
        return;
    (void)::FindAndGetUnicodeString(*source, DCM_SeriesInstanceUID, SeriesInstanceUID);
    (void)::FindAndGetUnicodeString(*source, DCM_SeriesDescription, SeriesDescription);
    (void)::FindAndGetUnicodeString(*source, DCM_Modality, Modality);
}

void DcmSeries::AddInstance(const QString& filePath, DcmItem* dataset, E_TransferSyntax transferSyntax,
                            bool isSelected, bool temporary)
{
    // The same file added twice gives two instances.
    push_back(std::make_unique<DcmInstance>(m_options, filePath, dataset, transferSyntax, isSelected, temporary));
}

void DcmSeries::SetSelected(bool value)
{
    selected = value;
    for (auto& instance : *this)
        instance->SetSelected(value);
}

int DcmSeries::GetSelectedInstanceCount() const
{
    // An unselected series counts 0, even when some of its instances are flagged.
    if (!selected)
        return 0;
    int count = 0;
    for (const auto& instance : *this)
        if (instance->IsSelected())
            ++count;
    return count;
}
