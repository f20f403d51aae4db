/*
 * Checks how an accession number is assembled. The parts are the prefix, an optional
 * yyyyMMddhhmmss stamp, an optional user name and the suffix, joined with no separators.
 * FixedClock supplies a known time, so the results can be compared exactly. The last test uses the
 * default system clock and checks only the shape.
 */
#include "DcmAccessionNumberFormat.h"

#include "Tools/SystemInfo.h"

#include <gtest/gtest.h>

namespace {

// A clock that returns the same captured time on every call.
tarnwick::LocalClock FixedClock(const QDateTime& at)
{
    return [at] { return at; };
}

DcmAccessionNumberFormat Template(const QString& prefix, const QString& suffix, bool date, bool user)
{
    DcmAccessionNumberFormat f;
    f.SetPrefix(prefix);
    f.SetSuffix(suffix);
    f.SetUseDateTime(date);
    f.SetUseUserName(user);
    return f;
}

TEST(DcmAccessionNumberFormat, PartsFollowEachOtherWithoutSeparators)
{
    const auto clock = FixedClock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    const QString user = tarnwick::CurrentUserName();

    EXPECT_EQ(DcmAccessionNumberFormat().GetAccessionNumber(clock), QString());
    EXPECT_EQ(Template("AB", "Z", false, false).GetAccessionNumber(clock), QStringLiteral("ABZ"));
    EXPECT_EQ(Template("AB", "Z", true, false).GetAccessionNumber(clock), QStringLiteral("AB20240305070809Z"));
    // "AB" plus the fourteen-digit stamp gives 16 characters.
    EXPECT_EQ(Template("AB", "", true, false).GetAccessionNumber(clock).size(), 16);
    EXPECT_EQ(Template("AB", "Z", false, true).GetAccessionNumber(clock), QStringLiteral("AB") + user + "Z");
    EXPECT_EQ(Template("AB", "Z", true, true).GetAccessionNumber(clock),
              QStringLiteral("AB20240305070809") + user + "Z");
    EXPECT_FALSE(user.isEmpty());
}

TEST(DcmAccessionNumberFormat, SameSecondSameNumber)
{
    const auto clock = FixedClock(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)));
    const DcmAccessionNumberFormat f = Template("X", "Y", true, false);
    EXPECT_EQ(f.GetAccessionNumber(clock), f.GetAccessionNumber(clock));
    EXPECT_EQ(f.GetAccessionNumber(clock), QStringLiteral("X19991231235959Y"));
}

TEST(DcmAccessionNumberFormat, UnreadableClockKeepsTheStampShape)
{
    const auto clock = FixedClock(QDateTime());
    // With an invalid time the stamp still has fourteen characters, as the expected text shows.
    EXPECT_EQ(Template("", "", true, false).GetAccessionNumber(clock), QStringLiteral("00000000-1-1-1"));
}

TEST(DcmAccessionNumberFormat, SystemClockGivesFourteenDigits)
{
    // With no clock argument the system time is used, so only the length and the digits can be
    // checked.
    const QString number = Template("", "", true, false).GetAccessionNumber();
    ASSERT_EQ(number.size(), 14);
    for (QChar c : number)
        EXPECT_TRUE(c.isDigit());
}

} // namespace
