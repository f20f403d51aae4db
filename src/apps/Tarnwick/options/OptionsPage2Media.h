#pragma once
// The options' second page: how inserted media and picked folders are read (DICOMDIR, extension
// filter, ignored images, study selection, AutoRun suppression, CD/DVD and USB detection). The
// extension filter list and the ignore settings are edited on working copies by list dialogs the
// sheet hands in; a configure button stays hidden while no dialog is handed in.
#include "options/OptionsPage.h"

#include "Dicom/Settings/CExtensionFilterList.h"
#include "Dicom/Settings/DcmIgnoreImageList.h"

#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace tarnwick::app {

// Opens a dialog on a copy of value (parent for its window); calls accepted with the edited
// value when the user takes it.
template <class T>
using OptionsListEditor = std::function<void(OptionsContext& context, QWidget* parent, const T& value,
                                             std::function<void(const T&)> accepted)>;

struct MediaPageEditors {
    OptionsListEditor<CExtensionFilterList> extensionFilter; // empty: no configure button
    OptionsListEditor<DcmIgnoreImageList> ignoreImages;      // empty: no configure button
};

// One check box of the page and the setting it shows.
struct MediaPageCheck {
    const char* name; // the box's object name
    const char* key;  // its text's language key
    bool CTarnwickConfiguration::*value;
};
const std::vector<MediaPageCheck>& MediaPageChecks();

// Which dependent controls are enabled, from the ticks of the boxes they depend on.
struct MediaPageTicks {
    bool usedicomdir = false;
    bool useextensionfilter = false;
    bool ignoreimages = false;
    bool detectcd = false;
    bool detectusb = false;
};
struct MediaPageEnables {
    bool promptdicomdir = false;
    bool configureExtensionFilter = false;
    bool configureIgnoreImages = false;
    bool openmediatray = false;
    bool openfolderdialog = false;
    bool operator==(const MediaPageEnables&) const = default;
};
MediaPageEnables MediaPageEnabled(const MediaPageTicks& ticks);

class COptionsPage2Media : public COptionsPage {
    Q_OBJECT
public:
    COptionsPage2Media(OptionsContext& context, MediaPageEditors editors, QWidget* parent = nullptr);

    QString Title() const override;
    void UpdateTexts() override;
    void UpdateControls(bool load) override;
    void OnOK() override;

    // The working copies the list dialogs edit.
    const CExtensionFilterList& ExtensionFilters() const { return m_extensionFilters; }
    const DcmIgnoreImageList& IgnoreImages() const { return m_ignoreImages; }

private:
    QCheckBox* Box(const char* name) const;
    void OnConfigureExtensionFilter();
    void OnConfigureIgnoreImages();

    MediaPageEditors m_editors;
    QGroupBox* m_general;
    QGroupBox* m_cd;
    QGroupBox* m_usb;
    std::vector<QCheckBox*> m_boxes; // in the order of MediaPageChecks()
    QPushButton* m_configureExtensionFilter;
    QPushButton* m_configureIgnoreImages;
    CExtensionFilterList m_extensionFilters;
    DcmIgnoreImageList m_ignoreImages;
};

} // namespace tarnwick::app
