// The page and record-dialog shape the options are built on: a page edits a working copy and the
// live configuration changes only when the copy is taken; a record dialog gives back its record
// only when accepted.
#include "options/OptionsPage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QLineEdit>

using namespace tarnwick::app;

namespace {

// The smallest page: the default destination in a line edit, which must not be empty.
class DestinationPage : public COptionsPage {
public:
    DestinationPage() : m_edit(new QLineEdit(this)) {}
    void Load(const CTarnwickConfiguration& c) override { m_edit->setText(c.defaultdestination); }
    bool Validate(QString* why) const override
    {
        if (!m_edit->text().trimmed().isEmpty())
            return true;
        *why = QStringLiteral("empty");
        return false;
    }
    void Save(CTarnwickConfiguration& c) const override { c.defaultdestination = m_edit->text(); }
    void Retranslate(const CTarnwickLanguage&) override {}
    QLineEdit* m_edit;
};

class AliasDialog : public CRecordDialog<DcmStation> {
public:
    using CRecordDialog::CRecordDialog;
    void Rename(const QString& alias) { Edited().SetAlias(alias); }
};

} // namespace

TEST(OptionsPageTest, APageEditsAWorkingCopyThatCarriesEverythingBack)
{
    CTarnwickConfiguration live;
    live.defaultdestination = QStringLiteral("ARCHIVE");
    live.adminpassword = QStringLiteral("0123456789abcdef0123456789abcdef");
    CTarnwickConfiguration working = live;
    DestinationPage page;
    page.Load(working);
    page.m_edit->clear();
    QString why;
    EXPECT_FALSE(page.Validate(&why));
    EXPECT_EQ(why, QStringLiteral("empty"));
    page.m_edit->setText(QStringLiteral("PACS"));
    ASSERT_TRUE(page.Validate(&why));
    page.Save(working);
    EXPECT_EQ(live.defaultdestination, QStringLiteral("ARCHIVE")) << "the live settings wait for OK";
    live = working;
    EXPECT_EQ(live.defaultdestination, QStringLiteral("PACS"));
    EXPECT_EQ(live.adminpassword, QStringLiteral("0123456789abcdef0123456789abcdef"));
}

TEST(OptionsPageTest, ARecordDialogGivesItsRecordBackOnlyWhenAccepted)
{
    DcmStation station;
    station.SetAlias(QStringLiteral("Old"));
    AliasDialog cancelled(station);
    cancelled.Rename(QStringLiteral("New"));
    cancelled.reject();
    EXPECT_FALSE(cancelled.Result().has_value());
    AliasDialog accepted(station);
    accepted.Rename(QStringLiteral("New"));
    accepted.accept();
    ASSERT_TRUE(accepted.Result().has_value());
    EXPECT_EQ(accepted.Result()->GetAlias(), QStringLiteral("New"));
    EXPECT_EQ(station.GetAlias(), QStringLiteral("Old"));
}
