// The record-dialog shape the options are built on: a record dialog gives back its record only
// when accepted.
#include "options/OptionsPage.h"

#include "Config/CTarnwickConfiguration.h"

#include <gtest/gtest.h>


using namespace tarnwick::app;

namespace {

class AliasDialog : public CRecordDialog<DcmStation> {
public:
    using CRecordDialog::CRecordDialog;
    void Rename(const QString& alias) { Edited().SetAlias(alias); }
};

} // namespace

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
