/*
 * The media page keeps one table that ties each check box's object name, language key and
 * configuration flag together, and construction, texts, loading and OK all walk that table by
 * index, so m_boxes must stay in its order. The constructor builds the boxes in table order, lays
 * them out by name through Box(), then loads. UpdateControls(true) copies the flags and both lists
 * into the page; each click runs it with false, which only works out the enabled state again, and
 * signals modified. The two lists are working copies edited through dialogs handed in, and OnOK
 * writes the boxes and both copies back.
 */
#include "options/OptionsPage2Media.h"

#include "options/OptionsTexts.h"

#include "Config/CTarnwickConfiguration.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>

namespace tarnwick::app {

// Built once on the first call and shared afterwards; the order of the rows fixes the index that
// m_boxes, UpdateTexts, UpdateControls and OnOK use, so a new row belongs anywhere but must also
// get a place in the constructor's layout.
const std::vector<MediaPageCheck>& MediaPageChecks()
{
    static const std::vector<MediaPageCheck> checks = {
        {"usedicomdir", "page2_usedicomdir", &CTarnwickConfiguration::usedicomdir},
        {"promptdicomdir", "page2_promptdicomdir", &CTarnwickConfiguration::promptdicomdir},
        {"useextensionfilter", "page2_useextensionfilter", &CTarnwickConfiguration::useextensionfilter},
        {"ignoreimages", "page2_ignoreimages", &CTarnwickConfiguration::ignoreimages},
        {"selectedindividualstudies", "page2_selectindividualstudies", &CTarnwickConfiguration::selectedindividualstudies},
        {"suppressautorun", "page2_suppressautorun", &CTarnwickConfiguration::suppressautorun},
        {"detectcd", "page2_autodetectcd", &CTarnwickConfiguration::detectcd},
        {"openmediatray", "page2_openmediatray", &CTarnwickConfiguration::openmediatray},
        {"detectusb", "page2_autodetectusb", &CTarnwickConfiguration::detectusb},
        {"openfolderdialog", "page2_openfolderdialog", &CTarnwickConfiguration::openfolderdialog},
    };
    return checks;
}

// Each dependent control follows exactly one box: ticks with usedicomdir set and detectcd clear
// give promptdicomdir enabled and openmediatray disabled; a control whose box is clear stays
// disabled.
MediaPageEnables MediaPageEnabled(const MediaPageTicks& ticks)
{
    MediaPageEnables enables;
    enables.promptdicomdir = ticks.usedicomdir;
    enables.configureExtensionFilter = ticks.useextensionfilter;
    enables.configureIgnoreImages = ticks.ignoreimages;
    enables.openmediatray = ticks.detectcd;
    enables.openfolderdialog = ticks.detectusb;
    return enables;
}

COptionsPage2Media::COptionsPage2Media(OptionsContext& context, MediaPageEditors editors, QWidget* parent)
    : COptionsPage(context, parent),
      m_editors(std::move(editors)),
      m_general(new QGroupBox(this)),
      m_cd(new QGroupBox(this)),
      m_usb(new QGroupBox(this)),
      m_configureExtensionFilter(new QPushButton(m_general)),
      m_configureIgnoreImages(new QPushButton(m_general))
{
    setObjectName(QStringLiteral("optionsPageMedia"));
    m_configureExtensionFilter->setObjectName(QStringLiteral("configureExtensionFilter"));
    m_configureIgnoreImages->setObjectName(QStringLiteral("configureIgnoreImages"));
    // An empty std::function converts to false, so a button shows only when the sheet handed in a
    // dialog for it.
    m_configureExtensionFilter->setVisible(bool(m_editors.extensionFilter));
    m_configureIgnoreImages->setVisible(bool(m_editors.ignoreImages));

    // Boxes are created in table order so that m_boxes[i] belongs to MediaPageChecks()[i]; every
    // click works out all enables again, not just the clicked box's.
    for (const MediaPageCheck& check : MediaPageChecks()) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(check.name));
        m_boxes.push_back(box);
        connect(box, &QCheckBox::clicked, this, [this] {
            // With false, the configuration is not read again, so the other ticks the user made
            // stay as they are.
            UpdateControls(false);
            emit modified();
        });
    }

    // A box that depends on the one above it is indented under it.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    // The indent is the indicator's width plus the label spacing, so a dependent box's indicator
    // lines up under the text of the box it depends on.
    auto indented = [indent](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->addSpacing(indent);
        row->addWidget(widget);
        return row;
    };
    // The box takes the stretch, so the button sits at the right end of the row.
    auto withButton = [](QWidget* box, QPushButton* button) {
        auto* row = new QHBoxLayout;
        row->addWidget(box, 1);
        row->addWidget(button);
        return row;
    };
    // Every name laid out here must be a row of MediaPageChecks(); Box() gives null for any other.
    auto* general = new QVBoxLayout(m_general);
    general->addWidget(Box("usedicomdir"));
    general->addLayout(indented(Box("promptdicomdir")));
    general->addLayout(withButton(Box("useextensionfilter"), m_configureExtensionFilter));
    general->addLayout(withButton(Box("ignoreimages"), m_configureIgnoreImages));
    general->addWidget(Box("selectedindividualstudies"));
    general->addWidget(Box("suppressautorun"));
    auto* cd = new QVBoxLayout(m_cd);
    cd->addWidget(Box("detectcd"));
    cd->addLayout(indented(Box("openmediatray")));
    auto* usb = new QVBoxLayout(m_usb);
    usb->addWidget(Box("detectusb"));
    usb->addLayout(indented(Box("openfolderdialog")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_general);
    layout->addWidget(m_cd);
    layout->addWidget(m_usb);
    layout->addStretch(1);

    connect(m_configureExtensionFilter, &QPushButton::clicked, this, &COptionsPage2Media::OnConfigureExtensionFilter);
    connect(m_configureIgnoreImages, &QPushButton::clicked, this, &COptionsPage2Media::OnConfigureIgnoreImages);

    // Texts first, then the load, which also sets which dependent controls are enabled.
    UpdateTexts();
    UpdateControls(true);
}

// A linear search by strcmp over the table; the index found picks the box from m_boxes, and a name
// not in the table gives null.
QCheckBox* COptionsPage2Media::Box(const char* name) const
{
    const std::vector<MediaPageCheck>& checks = MediaPageChecks();
    for (size_t i = 0; i < checks.size(); ++i) {
        if (std::strcmp(checks[i].name, name) == 0)
            return m_boxes[i];
    }
    return nullptr;
}

QString COptionsPage2Media::Title() const
{
    // Built from the language in force at each call, so it follows a language loaded while the
    // sheet is open.
    return OptionsTexts(m_context.language)("page2_title");
}

void COptionsPage2Media::UpdateTexts()
{
    const OptionsTexts texts(m_context.language);
    m_general->setTitle(texts("page2_general"));
    m_cd->setTitle(texts("page2_cddvd"));
    m_usb->setTitle(texts("page2_usbstorage"));
    const std::vector<MediaPageCheck>& checks = MediaPageChecks();
    for (size_t i = 0; i < checks.size(); ++i)
        m_boxes[i]->setText(texts(checks[i].key));
    m_configureExtensionFilter->setText(texts("page2_configureextensionfilter"));
    m_configureIgnoreImages->setText(texts("page2_configureignoreimages"));
}

void COptionsPage2Media::UpdateControls(bool load)
{
    const std::vector<MediaPageCheck>& checks = MediaPageChecks();
    // Without a configuration the boxes keep their state and the working lists are left as they
    // are; the enables below are still worked out.
    if (load && m_context.configuration) {
        const CTarnwickConfiguration& configuration = *m_context.configuration;
        for (size_t i = 0; i < checks.size(); ++i)
            m_boxes[i]->setChecked(configuration.*checks[i].value);
        // The dialogs edit these copies; the configuration itself changes only in OnOK.
        m_extensionFilters = configuration.extensionfilterlist;
        m_ignoreImages = configuration.ignoreimagelist;
    }
    // The enables are read back from the boxes, so they hold both after a load and after a click.
    MediaPageTicks ticks;
    ticks.usedicomdir = Box("usedicomdir")->isChecked();
    ticks.useextensionfilter = Box("useextensionfilter")->isChecked();
    ticks.ignoreimages = Box("ignoreimages")->isChecked();
    ticks.detectcd = Box("detectcd")->isChecked();
    ticks.detectusb = Box("detectusb")->isChecked();
    const MediaPageEnables enables = MediaPageEnabled(ticks);
    Box("promptdicomdir")->setEnabled(enables.promptdicomdir);
    m_configureExtensionFilter->setEnabled(enables.configureExtensionFilter);
    m_configureIgnoreImages->setEnabled(enables.configureIgnoreImages);
    Box("openmediatray")->setEnabled(enables.openmediatray);
    Box("openfolderdialog")->setEnabled(enables.openfolderdialog);
}

void COptionsPage2Media::OnOK()
{
    // Nothing is written without a configuration.
    CTarnwickConfiguration* configuration = m_context.configuration;
    if (!configuration)
        return;
    const std::vector<MediaPageCheck>& checks = MediaPageChecks();
    for (size_t i = 0; i < checks.size(); ++i)
        configuration->*checks[i].value = m_boxes[i]->isChecked();
    // Both lists are written back whether or not a dialog changed them.
    configuration->extensionfilterlist = m_extensionFilters;
    configuration->ignoreimagelist = m_ignoreImages;
}

void COptionsPage2Media::OnConfigureExtensionFilter()
{
    // Without a dialog or a configuration the button does nothing.
    if (!m_editors.extensionFilter || !m_context.configuration)
        return;
    // The accepted callback can run after the page is gone; the QPointer then is null and the
    // edited list is dropped.
    QPointer<COptionsPage2Media> self(this);
    // The dialog starts from the current working copy, and an accepted list replaces that copy
    // whole.
    m_editors.extensionFilter(m_context, this, m_extensionFilters, [self](const CExtensionFilterList& list) {
        if (self)
            self->m_extensionFilters = list;
    });
}

void COptionsPage2Media::OnConfigureIgnoreImages()
{
    if (!m_editors.ignoreImages || !m_context.configuration)
        return;
    QPointer<COptionsPage2Media> self(this);
    m_editors.ignoreImages(m_context, this, m_ignoreImages, [self](const DcmIgnoreImageList& list) {
        if (self)
            self->m_ignoreImages = list;
    });
}

} // namespace tarnwick::app
