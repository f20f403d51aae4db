#pragma once
// Helpers of the options tests: a language folder holding English and a second language whose
// every text of the option windows is longer (each English text twice), and a page that records
// what the sheet asks of it.
#include "TestSupport.h"

#include "options/OptionsPage.h"
#include "options/OptionsPage2Media.h"

#include "Config/CTarnwickConfiguration.h"

#include "Language/TarnwickLanguage.h"

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace optionstest {

inline constexpr const char* kLongLanguage = "Longer";

// Every key whose text the option windows of this room show.
QStringList OptionKeys();

// The longer text of a key, as the second language has it.
QString LongText(const QString& key);

class LanguageFolder {
public:
    LanguageFolder();
    // A language table scanning the folder, with English loaded.
    std::unique_ptr<CTarnwickLanguage> MakeLanguage() const;
    std::string Path() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir;
};

// A page that writes "touched" into lastmanualimportpath on OnOK and records the calls.
class RecordingPage : public tarnwick::app::COptionsPage {
public:
    RecordingPage(tarnwick::app::OptionsContext& context, QWidget* parent, std::vector<std::string>* log, bool refuse = false)
        : COptionsPage(context, parent), m_log(log), m_refuse(refuse)
    {
        m_log->push_back("built");
    }
    QString Title() const override { return QStringLiteral("recording"); }
    void UpdateTexts() override {}
    void UpdateControls(bool) override {}
    bool Validate(QString* message) override
    {
        if (m_refuse)
            *message = QStringLiteral("refused");
        return !m_refuse;
    }
    void OnOK() override;
    void OnCancel() override { m_log->push_back("cancel"); }

private:
    std::vector<std::string>* m_log;
    bool m_refuse;
};

inline QStringList OptionKeys()
{
    QStringList keys = {
        "options", "ok_btn", "apply_btn", "cancel_btn", "wrongpassword", "enterpassworddlg_title",
        "page1_title", "page1_application", "page1_transparency", "page1_language", "page1_stayontop",
        "page1_startintray", "page1_exitonclose", "page2_title", "page2_general", "page2_cddvd",
        "page2_usbstorage", "page2_configureextensionfilter", "page2_configureignoreimages", "page3_workflow",
        "page4_title", "page6_advanced", "page6_passworddlg_title", "page6_passworddlg_password1",
        "page6_passworddlg_password2", "page3_institution_title", "page3_institution_name",
        "page3_institution_department", "page3_institution_address",
    };
    for (const tarnwick::app::MediaPageCheck& check : tarnwick::app::MediaPageChecks())
        keys.append(QString::fromLatin1(check.key));
    return keys;
}

inline QString LongText(const QString& key)
{
    const QString text = CTarnwickLanguage().GetDefaultText(key).chopped(1);
    return text + QLatin1Char(' ') + text;
}

inline LanguageFolder::LanguageFolder()
{
    std::string english = "\xEF\xBB\xBF[English]\n";
    std::string longer = "\xEF\xBB\xBF[" + std::string(kLongLanguage) + "]\n";
    for (const QString& key : OptionKeys()) {
        english += key.toStdString() + "=" + CTarnwickLanguage().GetDefaultText(key).chopped(1).toStdString() + "\n";
        longer += key.toStdString() + "=" + LongText(key).toStdString() + "\n";
    }
    testsupport::WriteFileBytes(m_dir.file("English.lng"), english);
    testsupport::WriteFileBytes(m_dir.file("Longer.lng"), longer);
}

inline std::unique_ptr<CTarnwickLanguage> LanguageFolder::MakeLanguage() const
{
    auto language = std::make_unique<CTarnwickLanguage>();
    language->SetLanguageFolder(QString::fromStdString(m_dir.path()));
    language->LoadLanguage(QStringLiteral("English"));
    return language;
}

inline void RecordingPage::OnOK()
{
    m_log->push_back("ok");
    if (m_context.configuration)
        m_context.configuration->lastmanualimportpath = QStringLiteral("touched");
}

} // namespace optionstest
