#pragma once
// The options' first page: window behaviour (stay on top, start in the tray, exit on close,
// transparency) and the program's language. A language chosen here is loaded at once, so the
// whole program changes its texts while the sheet is open; Cancel loads the earlier one again.
#include "options/OptionsPage.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

namespace tarnwick::app {

// The transparency range the slider offers; a stored value outside shows at the nearer end, and
// OK stores what the slider shows (a stored 0 would leave the window invisible). The main window
// applies the stored value as the slider shows it.
inline constexpr int kTransparencyMinimum = 128;
inline constexpr int kTransparencyMaximum = 255;
int TransparencyShown(int stored);

// The languages as the list shows them: sorted without regard to case, each name once.
QStringList SortedLanguageNames(QStringList names);
// The entry to select: the current language, else "English", else none (-1).
int LanguageToSelect(const QStringList& shown, const QString& current);

class COptionsPage1General : public COptionsPage {
    Q_OBJECT
public:
    explicit COptionsPage1General(OptionsContext& context, QWidget* parent = nullptr);

    QString Title() const override;
    void UpdateTexts() override;
    void UpdateControls(bool load) override;
    void OnOK() override;
    void OnCancel() override;

signals:
    // A language was loaded: the sheet takes every text again.
    void languageChanged();

private:
    void OnLanguageChosen(int index);

    QGroupBox* m_application;
    QCheckBox* m_stayOnTop;
    QCheckBox* m_startMinimized;
    QCheckBox* m_exitOnClose;
    QLabel* m_transparencyLabel;
    QSlider* m_transparency;
    QGroupBox* m_languageGroup;
    QComboBox* m_language;
    // The language to load again on Cancel: the one in force when the page was built or last
    // applied.
    QString m_restoreLanguage;
    bool m_languageChosen = false;
};

} // namespace tarnwick::app
