/*
 * Carries a wizard's lasting changes into the live configuration and reads the accession-number
 * template back from it; every method does nothing when the sink was built without a
 * configuration.
 */
#include "media/WizardSettingsSink.h"

#include "Config/CTarnwickConfiguration.h"

namespace tarnwick::app {

void WizardSettingsSink::QueryWindowSizeChanged(QSize size)
{
    if (m_configuration == nullptr)
        return;
    // Both fields come from the same size without any check, so an empty or negative QSize is
    // stored as given.
    m_configuration->querywindowsizex = size.width();
    m_configuration->querywindowsizey = size.height();
}

void WizardSettingsSink::QueryWindowPosChanged(QPoint pos)
{
    if (m_configuration == nullptr)
        return;
    m_configuration->querywindowposx = pos.x();
    m_configuration->querywindowposy = pos.y();
}

void WizardSettingsSink::QueryColumnsChanged(const sColumnList& columns)
{
    if (m_configuration != nullptr)
        m_configuration->querycolumnlist = columns;
}

void WizardSettingsSink::PreviewEnabledChanged(bool on)
{
    if (m_configuration != nullptr)
        m_configuration->enablepreview = on;
}

std::optional<DcmAccessionNumberFormat> WizardSettingsSink::AccessionNumberTemplate() const
{
    // With no configuration the caller gets nullopt rather than any template.
    if (m_configuration == nullptr)
        return std::nullopt;
    return m_configuration->accessionnumbertemplate;
}

} // namespace tarnwick::app
