// The refusal of a value, in the words of the shipped English language file: what is wrong in
// it, for a code string what the attribute takes, and the typed text and the label never read as
// a format.
#include "common/RefusedValue.h"

#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

// Each test gets the shipped English language file, so the expected sentences below are exactly
// its wording; a run without the source folder in the environment stops in setup rather than
// comparing texts.
class RefusedValueTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The source tree is found only through TARNWICK_SOURCE_DIR; the language files are read
        // from its lang folder.
        const QString source = qEnvironmentVariable("TARNWICK_SOURCE_DIR");
        ASSERT_FALSE(source.isEmpty());
        // The folder is set first, then the language is loaded by its name from it.
        ASSERT_TRUE(english.SetLanguageFolder(source + QStringLiteral("/lang")));
        ASSERT_TRUE(english.LoadLanguage(QStringLiteral("English")));
    }
    // Handed by pointer to every RefusedValueText and RefusedValueKeptText call as the source of
    // the refusal's words.
    CTarnwickLanguage english;
};

TEST_F(RefusedValueTest, SaysWhatIsWrong)
{
    // A character outside the basic plane, two UTF-16 units, yet the expected texts name it once
    // by code point and count it as one position: "CT" followed by it is refused at position 3,
    // "2024" followed by it at position 5.
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        DcmTagKey tag;
        QString value;
        // When set, its Latin-1 text is handed by pointer as the value's stored form; otherwise a
        // null pointer goes in. Only the 10:60 time case gives one, "106000".
        const char* stored; // null: none
        QString text;
    } const cases[] = {
        {DCM_StudyDate, QStringLiteral("20241301"), nullptr, QStringLiteral("Field: the value cannot be stored: month 13 does not exist.")},
        {DCM_StudyDate, QStringLiteral("2024-04-31"), nullptr,
         QStringLiteral("Field: the value cannot be stored: month 4 has 30 days, so day 31 does not exist.")},
        {DCM_StudyDate, QStringLiteral("2023.02.29"), nullptr,
         QStringLiteral("Field: the value cannot be stored: 2023 is not a leap year, so its February has no day 29.")},
        {DCM_StudyDate, QStringLiteral("20240132"), nullptr, QStringLiteral("Field: the value cannot be stored: day 32 does not exist.")},
        {DCM_StudyDate, QStringLiteral("00000101"), nullptr, QStringLiteral("Field: the value cannot be stored: year 0000 does not exist.")},
        {DCM_StudyDate, QStringLiteral("31.12.2024"), nullptr,
         QStringLiteral("Field: the value cannot be stored. It is not a date: enter year, month and day as YYYYMMDD or YYYY-MM-DD.")},
        {DCM_StudyTime, QStringLiteral("25:00"), nullptr,
         QStringLiteral("Field: the value cannot be stored: hour 25 does not exist (hours run from 00 to 23).")},
        {DCM_StudyTime, QStringLiteral("10:60"), "106000",
         QStringLiteral("Field: the value cannot be stored: minute 60 does not exist (minutes run from 00 to 59).")},
        {DCM_StudyTime, QStringLiteral("10:30:61"), nullptr,
         QStringLiteral("Field: the value cannot be stored: second 61 does not exist (seconds run from 00 to 60).")},
        {DCM_AcquisitionDateTime, QStringLiteral("20240131+1500"), nullptr,
         QStringLiteral("Field: the value cannot be stored: the offset from UTC +1500 does not exist (offsets run from -1200 to +1400).")},
        {DCM_SeriesNumber, QStringLiteral("12a"), nullptr,
         QStringLiteral("Field: the value cannot be stored. It is not a whole number: enter digits with an optional sign, such as -12.")},
        {DCM_SeriesNumber, QStringLiteral("2147483648"), nullptr,
         QStringLiteral("Field: the value cannot be stored. The number is beyond what this attribute holds, -2147483648 to 2147483647.")},
        {DCM_SliceThickness, QStringLiteral("1,5"), nullptr,
         QStringLiteral("Field: the value cannot be stored. It is not a number: enter digits with an optional sign, decimal point and exponent, such as -1.5 or 2.5E3.")},
        {DCM_SliceThickness, QStringLiteral("1.23456789012345678"), nullptr,
         QStringLiteral("Field: the value cannot be stored. It has 19 characters; this attribute holds at most 16.")},
        // A code string names what it takes, also for a character no set holds.
        {DCM_PatientSex, QStringLiteral("X"), nullptr, QStringLiteral("Field: the value cannot be stored. This attribute takes only M, F or O.")},
        {DCM_PatientSex, emoji, nullptr,
         QStringLiteral("Field: the value cannot be stored. This attribute takes only M, F or O, not \"") + emoji
             + QStringLiteral("\" (U+1F600) (position 1).")},
        {DCM_PatientSex, QStringLiteral("M\\F"), nullptr,
         QStringLiteral("Field: the value cannot be stored. This attribute takes only M, F or O, not \"\\\" (U+005C) (position 2).")},
        {DCM_Modality, QStringLiteral("CT") + emoji, nullptr,
         QStringLiteral("Field: the value cannot be stored. This attribute takes only upper-case letters A to Z, digits, spaces and "
                        "underscores, not \"") + emoji + QStringLiteral("\" (U+1F600) (position 3).")},
        // Beyond Latin-1 where no character set applies.
        {DCM_StudyDate, QStringLiteral("2024") + emoji, nullptr,
         QStringLiteral("Field: the value cannot be stored. This attribute takes only Latin-1 characters, not \"") + emoji
             + QStringLiteral("\" (U+1F600) (position 5).")},
    };
    // Each case is checked twice: the plain refusal, and the kept variant, which must be that same
    // sentence followed by " The old value was kept."
    for (const Case& c : cases) {
        // The trace names the typed value, so a failure shows which input it came from.
        SCOPED_TRACE(c.value.toStdString());
        const QString stored = c.stored ? QString::fromLatin1(c.stored) : QString();
        // Compared as std::string so that gtest prints both texts readably on a mismatch.
        EXPECT_EQ(RefusedValueText(&english, QStringLiteral("Field"), c.tag, c.value, c.stored ? &stored : nullptr).toStdString(),
                  c.text.toStdString());
        EXPECT_EQ(RefusedValueKeptText(&english, QStringLiteral("Field"), c.tag, c.value, c.stored ? &stored : nullptr).toStdString(),
                  (c.text + QStringLiteral(" The old value was kept.")).toStdString());
    }
    // What fits says nothing.
    const QString stored = QStringLiteral("103000");
    // An accepted value yields an empty kept text and no refusal.
    EXPECT_TRUE(RefusedValueKeptText(&english, QStringLiteral("Field"), DCM_PatientSex, QStringLiteral("O")).isEmpty());
    // 2024 is a leap year, so the 29th of February is accepted, unlike the 2023 case above.
    EXPECT_TRUE(RefusedValueKeptText(&english, QStringLiteral("Field"), DCM_StudyDate, QStringLiteral("20240229")).isEmpty());
    // The accepted time is checked with a stored form passed, as the refused 10:60 case was.
    EXPECT_TRUE(RefusedValueKeptText(&english, QStringLiteral("Field"), DCM_StudyTime, QStringLiteral("10:30"), &stored).isEmpty());
}

// Placeholders in the label or the typed text stay as they are.
TEST_F(RefusedValueTest, LabelAndValueAreNeverAFormat)
{
    // Both the label and the typed value hold %1: the expected output keeps the label verbatim and
    // reports the value's '%' as U+0025 at position 1, so neither text was used as a format or had
    // arguments substituted into it.
    const QString text = RefusedValueKeptText(&english, QStringLiteral("Sex %1 %2"), DCM_PatientSex, QStringLiteral("%1"));
    EXPECT_EQ(text.toStdString(),
              "Sex %1 %2: the value cannot be stored. This attribute takes only M, F or O, not \"%\" (U+0025) (position 1). "
              "The old value was kept.");
}

} // namespace
} // namespace tarnwick::app
