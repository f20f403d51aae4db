#pragma once
// What a processing wizard changes for good (the query window's size, place and columns, the
// preview switch) goes into the program's live configuration, which the next medium's copy and
// the saved file take it from; the accession-number template is read from there at each press.
// Called on the GUI thread only, where that configuration lives and the options sheet writes it.
#include "wizard/ProcessContext.h"

class CTarnwickConfiguration;

namespace tarnwick::app {

class WizardSettingsSink final : public ProcessWizardSink {
public:
    // The configuration (not owned) must outlive every wizard that has the sink.
    explicit WizardSettingsSink(CTarnwickConfiguration* configuration) : m_configuration(configuration) {}

    void QueryWindowSizeChanged(QSize size) override;
    void QueryWindowPosChanged(QPoint pos) override;
    void QueryColumnsChanged(const sColumnList& columns) override;
    void PreviewEnabledChanged(bool on) override;
    std::optional<DcmAccessionNumberFormat> AccessionNumberTemplate() const override;

private:
    CTarnwickConfiguration* m_configuration;
};

} // namespace tarnwick::app
