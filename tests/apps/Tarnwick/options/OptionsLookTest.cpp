// The option windows in English and in a language with longer texts: no text is cut off and no two
// controls overlap, after a live switch too. With TARNWICK_SHOT_DIR set, each window is also saved
// as a picture, in the platform's palette and in a dark one, to be looked at.
#include "OptionsTestSupport.h"

#include "options/OptionEnterPasswordDlg.h"
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/OptionsSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <memory>
#include <vector>

using namespace tarnwick::app;

namespace {

QPalette DarkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(45, 45, 48));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    palette.setColor(QPalette::Button, QColor(55, 55, 60));
    palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    return palette;
}

void Settle(QWidget* window)
{
    window->show();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

// Every text-bearing control shows its whole text, and no two shown siblings overlap.
void ExpectNothingCutOrOverlapping(QWidget* window, const std::string& what)
{
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(window))
            continue;
        const bool bearsText = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLabel*>(widget)
            || qobject_cast<QGroupBox*>(widget) || qobject_cast<QComboBox*>(widget);
        if (bearsText) {
            const QSize need = widget->minimumSizeHint().expandedTo(qobject_cast<QGroupBox*>(widget) ? QSize() : widget->sizeHint());
            EXPECT_GE(widget->width(), need.width()) << what << ": " << widget->objectName().toStdString() << " "
                                                     << widget->metaObject()->className();
            EXPECT_GE(widget->height(), need.height()) << what << ": " << widget->objectName().toStdString();
        }
        std::vector<QWidget*> siblings;
        for (QObject* child : widget->children()) {
            auto* sibling = qobject_cast<QWidget*>(child);
            if (sibling && sibling->isVisibleTo(window) && !sibling->isWindow())
                siblings.push_back(sibling);
        }
        for (size_t i = 0; i < siblings.size(); ++i) {
            for (size_t j = i + 1; j < siblings.size(); ++j) {
                EXPECT_FALSE(siblings[i]->geometry().intersects(siblings[j]->geometry()))
                    << what << ": " << siblings[i]->objectName().toStdString() << " / " << siblings[j]->objectName().toStdString()
                    << " in " << widget->objectName().toStdString();
            }
        }
    }
    // The category list shows each caption whole.
    if (auto* list = window->findChild<QListWidget*>(QStringLiteral("categoryList"))) {
        for (int i = 0; i < list->count(); ++i) {
            const QRect rect = list->visualItemRect(list->item(i));
            EXPECT_LE(rect.right(), list->viewport()->width()) << what << ": category " << i;
            EXPECT_GE(rect.height(), list->fontMetrics().boundingRect(QRect(0, 0, rect.width(), 1000), Qt::TextWordWrap, list->item(i)->text()).height())
                << what << ": category " << i;
        }
    }
}

void Shoot(QWidget* window, const std::string& name)
{
    const QByteArray folder = qgetenv("TARNWICK_SHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    const QString scale = QString::number(window->devicePixelRatioF());
    const QString base = QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral("@") + scale;
    window->grab().save(base + QStringLiteral(".png"));
    const QPalette previous = window->palette();
    window->setPalette(DarkPalette());
    window->grab().save(base + QStringLiteral("-dark.png"));
    window->setPalette(previous);
}

class OptionsLookTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        language = folder.MakeLanguage();
        if (Longer()) {
            ASSERT_TRUE(language->LoadLanguage(optionstest::kLongLanguage));
        }
    }
    bool Longer() const { return GetParam(); }
    std::string Tag(const char* window) const { return std::string(window) + (Longer() ? "-longer" : "-english"); }

    optionstest::LanguageFolder folder;
    std::unique_ptr<CTarnwickLanguage> language;
};

TEST_P(OptionsLookTest, Sheet)
{
    std::vector<std::string> log;
    COptionsSheet::Services services;
    services.language = language.get();
    for (COptionsSheet::PageFactory* factory : {&services.workflow, &services.dicom, &services.advanced})
        *factory = [&log](OptionsContext& context, QWidget* parent) { return new optionstest::RecordingPage(context, parent, &log); };
    services.mediaEditors.extensionFilter = [](OptionsContext&, QWidget*, const CExtensionFilterList&, std::function<void(const CExtensionFilterList&)>) {};
    services.mediaEditors.ignoreImages = [](OptionsContext&, QWidget*, const DcmIgnoreImageList&, std::function<void(const DcmIgnoreImageList&)>) {};
    CTarnwickConfiguration configuration;
    COptionsSheet sheet(configuration, services);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, Tag("general"));
    Shoot(&sheet, Tag("sheet-general"));
    sheet.SetActivePage(1);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, Tag("media"));
    Shoot(&sheet, Tag("sheet-media"));
    if (Longer())
        return;
    // Switched live from English, the sheet grows to the longer texts.
    sheet.SetActivePage(0);
    auto* box = sheet.Page(0)->findChild<QComboBox*>(QStringLiteral("language"));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(language->GetCurrentLanguage(), optionstest::kLongLanguage);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, "general after the switch");
    Shoot(&sheet, "sheet-general-switched");
    sheet.SetActivePage(1);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, "media after the switch");
    sheet.reject();
}

TEST_P(OptionsLookTest, Dialogs)
{
    COptionPasswordDlg password(language.get());
    Settle(&password);
    ExpectNothingCutOrOverlapping(&password, Tag("password"));
    Shoot(&password, Tag("password"));
    COptionEnterPasswordDlg enter(language.get());
    Settle(&enter);
    ExpectNothingCutOrOverlapping(&enter, Tag("enterpassword"));
    Shoot(&enter, Tag("enterpassword"));
    COptionInstitutionDlg institution(language.get(), {"Clinic", "Radiology", "Main street 1"});
    Settle(&institution);
    ExpectNothingCutOrOverlapping(&institution, Tag("institution"));
    Shoot(&institution, Tag("institution"));
}

INSTANTIATE_TEST_SUITE_P(Languages, OptionsLookTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("Longer") : std::string("English"); });

} // namespace
