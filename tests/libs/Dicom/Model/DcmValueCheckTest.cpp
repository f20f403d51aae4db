/*
 * Checks CheckValueForVR and CheckValueForTag, which judge a text value against its VR's rules and
 * return a DcmValueFault. The fault holds a kind plus, depending on that kind, the position and
 * character at fault, the value's length and the limit, or the date, time or number part that
 * cannot exist. CheckValueForTag takes the VR and whether backslashes separate values from the
 * tag's dictionary entry, and it also checks enumerated terms. Positions and lengths count whole
 * characters, so a character beyond the BMP counts once. The last test covers EnumeratedValues and
 * TypedValueForTag, which upper-cases text typed into a code string.
 */
#include "DcmValueCheck.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <QString>

namespace {

using Kind = DcmValueFault::Kind;

// Builds a string of n copies of the Latin-1 character c.
QString Repeat(char c, int n) { return QString(n, QLatin1Char(c)); }

// Each VR's rules at their edges: the last value that fits and the first that does not.
TEST(DcmValueCheck, ValuesAtTheEdgesOfEachVR)
{
    // This emoji is one character but two UTF-16 units, so 64 of them fit the LO limit of 64
    // although the string holds 128 units.
    const QString emoji = QStringLiteral("\U0001F600");
    // A length limit applies to each backslash-separated value alone, so "A\" followed by 65 B's
    // reports 65. ST keeps CR, LF, tab and form feed and UT keeps CR and LF, while ESC, bell and
    // vertical tab are CONTROL faults and LO takes none of them. The ST case adds 9 characters (a,
    // CR, LF, b, tab, c, FF, d, backslash) to 1015 x's for exactly 1024.
    struct Case {
        const char* what;
        DcmEVR vr;
        QString value;
        // When true, a backslash separates values and each value is checked on its own; when
        // false, the backslash is a BACKSLASH fault at its position.
        bool multi;
        // NONE means the value fits its VR.
        Kind kind;
        qsizetype position; // BACKSLASH, CONTROL, CHARACTER
        qsizetype length;   // LENGTH
    } const cases[] = {
        {"empty always fits", EVR_DA, QString(), false, Kind::NONE, -1, 0},
        // LO: 64 characters, counted as characters, not UTF-16 units.
        {"LO of 64", EVR_LO, Repeat('A', 64), false, Kind::NONE, -1, 0},
        {"LO of 65", EVR_LO, Repeat('A', 65), false, Kind::LENGTH, -1, 65},
        {"LO of 80", EVR_LO, Repeat('7', 80), false, Kind::LENGTH, -1, 80},
        {"LO of 64 emoji (128 units)", EVR_LO, emoji.repeated(64), false, Kind::NONE, -1, 0},
        {"LO of 65 emoji", EVR_LO, emoji.repeated(65), false, Kind::LENGTH, -1, 65},
        {"LO backslash splits a single value", EVR_LO, QStringLiteral("AB\\CD"), false, Kind::BACKSLASH, 2, 0},
        {"LO backslash separates values of a 1-n attribute", EVR_LO, QStringLiteral("AB\\CD"), true, Kind::NONE, -1, 0},
        {"LO each of several values on its own", EVR_LO, Repeat('A', 64) + QStringLiteral("\\") + Repeat('B', 64), true,
         Kind::NONE, -1, 0},
        {"LO one of several values too long", EVR_LO, QStringLiteral("A\\") + Repeat('B', 65), true, Kind::LENGTH, -1, 65},
        {"LO carriage return", EVR_LO, QStringLiteral("AB\rCD"), false, Kind::CONTROL, 2, 0},
        {"LO line feed", EVR_LO, QStringLiteral("AB\n"), false, Kind::CONTROL, 2, 0},
        {"LO tab", EVR_LO, QStringLiteral("\tAB"), false, Kind::CONTROL, 0, 0},
        {"LO escape after an emoji counts the emoji once", EVR_LO, emoji + QStringLiteral("\x1b$B"), false, Kind::CONTROL, 1, 0},
        {"LO delete", EVR_LO, QStringLiteral("A\x7f"), false, Kind::CONTROL, 1, 0},
        {"LO C1 control", EVR_LO, QStringLiteral("A") + QChar(0x85), false, Kind::CONTROL, 1, 0},
        {"LO Latin-1 and Chinese", EVR_LO, QStringLiteral("Müller 协和"), false, Kind::NONE, -1, 0},
        {"SH of 16", EVR_SH, Repeat('S', 16), false, Kind::NONE, -1, 0},
        {"SH of 17", EVR_SH, Repeat('S', 17), false, Kind::LENGTH, -1, 17},
        {"ST of 1024 with lines, tab and form feed", EVR_ST,
         QStringLiteral("a\r\nb\tc\fd\\") + Repeat('x', 1015), false, Kind::NONE, -1, 0},
        {"ST of 1025", EVR_ST, Repeat('x', 1025), false, Kind::LENGTH, -1, 1025},
        {"ST escape", EVR_ST, QStringLiteral("a\x1b(B"), false, Kind::CONTROL, 1, 0},
        {"LT of 10240", EVR_LT, Repeat('x', 10240), false, Kind::NONE, -1, 0},
        {"LT of 10241", EVR_LT, Repeat('x', 10241), false, Kind::LENGTH, -1, 10241},
        {"LT vertical tab", EVR_LT, QStringLiteral("a\vb"), false, Kind::CONTROL, 1, 0},
        {"UT long text with lines", EVR_UT, Repeat('x', 20000) + QStringLiteral("\r\n"), false, Kind::NONE, -1, 0},
        {"UT bell", EVR_UT, QStringLiteral("\a"), false, Kind::CONTROL, 0, 0},
        // PN: 64 characters in each component group, three groups, five components.
        {"PN three groups of 64", EVR_PN,
         Repeat('A', 64) + QStringLiteral("=") + QStringLiteral("山").repeated(64) + QStringLiteral("=") + Repeat('b', 64),
         false, Kind::NONE, -1, 0},
        {"PN group of 65", EVR_PN, QStringLiteral("A=") + QStringLiteral("山").repeated(65), false, Kind::LENGTH, -1, 65},
        {"PN four groups", EVR_PN, QStringLiteral("A=B=C=D"), false, Kind::NAME_FORM, -1, 0},
        {"PN five components", EVR_PN, QStringLiteral("A^B^C^D^E"), false, Kind::NONE, -1, 0},
        {"PN six components", EVR_PN, QStringLiteral("A^B^C^D^E^F"), false, Kind::NAME_FORM, -1, 0},
        {"PN backslash", EVR_PN, QStringLiteral("DOE^JOHN\\SMITH"), false, Kind::BACKSLASH, 8, 0},
        {"PN escape", EVR_PN, QStringLiteral("\x1b$BDOE"), false, Kind::CONTROL, 0, 0},
        // CS: 16 of upper-case letters, digits, space and underscore.
        {"CS of 16", EVR_CS, QStringLiteral("ORIGINAL_PRIMA 1"), false, Kind::NONE, -1, 0},
        {"CS of 17", EVR_CS, Repeat('A', 17), false, Kind::LENGTH, -1, 17},
        {"CS lower case", EVR_CS, QStringLiteral("Mf"), false, Kind::CHARACTER, 1, 0},
        {"CS dash", EVR_CS, QStringLiteral("A-B"), false, Kind::CHARACTER, 1, 0},
        {"AE of 16", EVR_AE, QStringLiteral("STORE-SCP_01 abc"), false, Kind::NONE, -1, 0},
        {"AE of 17", EVR_AE, Repeat('A', 17), false, Kind::LENGTH, -1, 17},
        {"AE beyond ASCII", EVR_AE, QStringLiteral("ÄE"), false, Kind::CHARACTER, 0, 0},
        // DA: YYYYMMDD, a real date.
        {"DA", EVR_DA, QStringLiteral("20240229"), false, Kind::NONE, -1, 0},
        {"DA with dashes", EVR_DA, QStringLiteral("2024-01-31"), false, Kind::FORM, -1, 0},
        {"DA 29 February of a common year", EVR_DA, QStringLiteral("20230229"), false, Kind::FORM, -1, 0},
        {"DA month 13", EVR_DA, QStringLiteral("20241301"), false, Kind::FORM, -1, 0},
        {"DA seven digits", EVR_DA, QStringLiteral("2024013"), false, Kind::FORM, -1, 0},
        {"DA padded", EVR_DA, QStringLiteral("20240131 "), false, Kind::NONE, -1, 0},
        // TM: HH[MM[SS[.FFFFFF]]].
        {"TM full", EVR_TM, QStringLiteral("235960.123456"), false, Kind::NONE, -1, 0},
        {"TM hours only", EVR_TM, QStringLiteral("07"), false, Kind::NONE, -1, 0},
        {"TM seven fraction digits", EVR_TM, QStringLiteral("103015.1234567"), false, Kind::FORM, -1, 0},
        {"TM with colons", EVR_TM, QStringLiteral("10:30:15"), false, Kind::FORM, -1, 0},
        {"TM hour 24", EVR_TM, QStringLiteral("2400"), false, Kind::FORM, -1, 0},
        {"TM minute 60", EVR_TM, QStringLiteral("1060"), false, Kind::FORM, -1, 0},
        {"TM odd digits", EVR_TM, QStringLiteral("103"), false, Kind::FORM, -1, 0},
        // DT: YYYY[MM[DD[HH[MM[SS[.F]]]]]][&ZZXX].
        {"DT full with offset", EVR_DT, QStringLiteral("20240131103015.123456+0100"), false, Kind::NONE, -1, 0},
        {"DT year only", EVR_DT, QStringLiteral("2024"), false, Kind::NONE, -1, 0},
        {"DT offset -1200", EVR_DT, QStringLiteral("202401-1200"), false, Kind::NONE, -1, 0},
        {"DT offset +1500", EVR_DT, QStringLiteral("20240131+1500"), false, Kind::FORM, -1, 0},
        {"DT day 32", EVR_DT, QStringLiteral("20240132"), false, Kind::FORM, -1, 0},
        {"DT hour 25", EVR_DT, QStringLiteral("2024013125"), false, Kind::FORM, -1, 0},
        // AS, IS, DS, UI.
        {"AS", EVR_AS, QStringLiteral("045Y"), false, Kind::NONE, -1, 0},
        {"AS lower case unit", EVR_AS, QStringLiteral("045y"), false, Kind::FORM, -1, 0},
        {"AS two digits", EVR_AS, QStringLiteral("45Y"), false, Kind::FORM, -1, 0},
        {"IS of 12", EVR_IS, QStringLiteral("-2147483648"), false, Kind::NONE, -1, 0},
        {"IS beyond 32 bits", EVR_IS, QStringLiteral("2147483648"), false, Kind::FORM, -1, 0},
        {"IS decimal", EVR_IS, QStringLiteral("1.5"), false, Kind::FORM, -1, 0},
        {"IS several", EVR_IS, QStringLiteral("1\\-2"), true, Kind::NONE, -1, 0},
        {"DS of 16", EVR_DS, QStringLiteral("-1.2345678901e+3"), false, Kind::NONE, -1, 0},
        {"DS of 19", EVR_DS, QStringLiteral("1.23456789012345678"), false, Kind::LENGTH, -1, 19},
        {"IS of 13", EVR_IS, QStringLiteral("+000000000001"), false, Kind::LENGTH, -1, 13},
        {"DS word", EVR_DS, QStringLiteral("NaN"), false, Kind::FORM, -1, 0},
        {"UI", EVR_UI, QStringLiteral("1.2.840.10008.1.2.1"), false, Kind::NONE, -1, 0},
        {"UI leading zero", EVR_UI, QStringLiteral("1.02.3"), false, Kind::FORM, -1, 0},
        {"UI of 65", EVR_UI, QStringLiteral("1.") + Repeat('2', 63), false, Kind::FORM, -1, 0},
        {"UI empty component", EVR_UI, QStringLiteral("1..2"), false, Kind::FORM, -1, 0},
        // Values that are not text are not this check's business.
        {"US", EVR_US, QStringLiteral("anything\\"), false, Kind::NONE, -1, 0},
    };
    // Several rows mark exact boundaries: "+000000000001" is 13 characters against IS's 12, and
    // "-2147483648" fits both 12 characters and the 32-bit range. A UI of 65 characters is
    // reported as FORM rather than LENGTH, and a DA padded with a trailing space passes. CS allows
    // only upper case, digits, space and underscore, while AE also allows lower case and a dash
    // but nothing beyond ASCII.
    for (const Case& c : cases) {
        const DcmValueFault fault = CheckValueForVR(c.vr, c.value, c.multi);
        EXPECT_EQ(fault.kind, c.kind) << c.what;
        // Position is compared only for the kinds that point at a character. It counts characters,
        // so the ESC after one emoji sits at 1 and the backslash in "DOE^JOHN\SMITH" sits at 8.
        if (c.kind == Kind::BACKSLASH || c.kind == Kind::CONTROL || c.kind == Kind::CHARACTER) {
            EXPECT_EQ(fault.position, c.position) << c.what;
        }
        if (c.kind == Kind::LENGTH) {
            EXPECT_EQ(fault.length, c.length) << c.what;
            // The expected limit follows the VR: 16 for SH, CS, AE and DS, 12 for IS, 1024 for ST,
            // 10240 for LT, and 64 otherwise, which covers LO and each PN component group. "PN
            // group of 65" reports 65 against 64 for the second group alone.
            EXPECT_EQ(fault.limit, c.vr == EVR_SH || c.vr == EVR_CS || c.vr == EVR_AE || c.vr == EVR_DS ? 16
                                   : c.vr == EVR_IS                                   ? 12
                                   : c.vr == EVR_ST                                   ? 1024
                                   : c.vr == EVR_LT                                   ? 10240
                                                                                      : 64)
                << c.what;
        }
    }
}

// The character named is the whole character, a lone surrogate as itself.
TEST(DcmValueCheck, NamesTheCharacterAsACodePoint)
{
    // The emoji is no code-string character; the fault names it as the whole code point U+1F600 at
    // character position 1, not as a surrogate unit.
    const DcmValueFault emoji = CheckValueForVR(EVR_CS, QStringLiteral("M\U0001F600"));
    EXPECT_EQ(emoji.kind, Kind::CHARACTER);
    EXPECT_EQ(emoji.character, U'\U0001F600');
    EXPECT_EQ(emoji.position, 1);
    // A high surrogate with no low one forms no code point, so the fault reports the unit 0xD83D
    // itself.
    const DcmValueFault lone = CheckValueForVR(EVR_CS, QStringLiteral("M") + QChar(0xD83D));
    EXPECT_EQ(lone.character, char32_t(0xD83D));
    // After two emoji the ESC sits at character 2, though it is the fifth UTF-16 unit.
    const DcmValueFault escape = CheckValueForVR(EVR_LO, QStringLiteral("\U0001F600\U0001F600\x1b"));
    EXPECT_EQ(escape.character, U'\x1b');
    EXPECT_EQ(escape.position, 2);
}

// The attribute's own VR and multiplicity come from the dictionary.
TEST(DcmValueCheck, TakesVRAndMultiplicityFromTheTag)
{
    // Patient ID is single-valued, so its backslash is a fault, while Other Patient Names allows
    // several values and accepts it.
    EXPECT_EQ(CheckValueForTag(DCM_PatientID, QStringLiteral("AB\\CD")).kind, Kind::BACKSLASH);
    EXPECT_EQ(CheckValueForTag(DCM_OtherPatientNames, QStringLiteral("AB\\CD")).kind, Kind::NONE);
    // Patient ID takes the LO limit: 64 characters pass, 65 fail.
    EXPECT_EQ(CheckValueForTag(DCM_PatientID, Repeat('1', 64)).kind, Kind::NONE);
    EXPECT_EQ(CheckValueForTag(DCM_PatientID, Repeat('1', 65)).kind, Kind::LENGTH);
    // Accession Number is an SH, so 17 characters already exceed its limit of 16.
    EXPECT_EQ(CheckValueForTag(DCM_AccessionNumber, Repeat('1', 17)).kind, Kind::LENGTH);
    EXPECT_EQ(CheckValueForTag(DCM_StudyDescription, QStringLiteral("Head\x1b$B")).kind, Kind::CONTROL);
    EXPECT_EQ(CheckValueForTag(DCM_StudyTime, QStringLiteral("103015")).kind, Kind::NONE);
    // Lower case is reported as a CHARACTER fault, not as an unknown TERM.
    EXPECT_EQ(CheckValueForTag(DCM_PatientSex, QStringLiteral("m")).kind, Kind::CHARACTER);
    // Image Comments is LT text, where CR, LF and a backslash are all allowed.
    EXPECT_EQ(CheckValueForTag(DCM_ImageComments, QStringLiteral("line one\r\nline\\two")).kind, Kind::NONE);
}

// A date, time or number in its form's shape names the part that does not exist, with its
// number (and for a day the month and year it was checked against); one not in the shape at
// all is WHOLE.
TEST(DcmValueCheck, NamesThePartThatDoesNotExist)
{
    using Part = DcmValueFault::Part;
    // number holds the value found in the faulty part. month and year are set only when a day is
    // wrong for its particular month: 20240431 reports day 31 with month 4 and year 2024, since
    // April has 30 days. Days 32 and 0 fail for any month and leave month and year at 0. Leap
    // years follow the Gregorian rule, so 19000229 fails and 20000229 passes.
    struct Case {
        DcmEVR vr;
        const char* value;
        // A TM second of 60 passes as a leap second and 61 fails; hour 24 fails in both TM and DT.
        Kind kind;
        // RANGE marks a number that parses but does not fit, as 2147483648 for IS or 1e999 for DS.
        // NOT_NUMBER covers text such as 1.5 for IS, or 1,5 and Infinity for DS.
        Part part;
        // For a DT offset, number keeps the sign and digits as written: +0160 gives 160, whose
        // minutes part 60 is out of range, and -1201 gives -1201.
        int number;
        int month;
        int year;
    } const cases[] = {
        {EVR_DA, "20241301", Kind::FORM, Part::MONTH, 13, 0, 0},
        {EVR_DA, "20240015", Kind::FORM, Part::MONTH, 0, 0, 0},
        {EVR_DA, "20240431", Kind::FORM, Part::DAY, 31, 4, 2024},
        {EVR_DA, "20241131", Kind::FORM, Part::DAY, 31, 11, 2024},
        {EVR_DA, "20230229", Kind::FORM, Part::DAY, 29, 2, 2023},
        {EVR_DA, "19000229", Kind::FORM, Part::DAY, 29, 2, 1900},
        {EVR_DA, "20000229", Kind::NONE, Part::WHOLE, 0, 0, 0},
        {EVR_DA, "20240230", Kind::FORM, Part::DAY, 30, 2, 2024},
        {EVR_DA, "20240132", Kind::FORM, Part::DAY, 32, 0, 0},
        {EVR_DA, "20240100", Kind::FORM, Part::DAY, 0, 0, 0},
        {EVR_DA, "00000101", Kind::FORM, Part::YEAR, 0, 0, 0},
        {EVR_DA, "2024-01-31", Kind::FORM, Part::WHOLE, 0, 0, 0},
        {EVR_TM, "2500", Kind::FORM, Part::HOUR, 25, 0, 0},
        {EVR_TM, "24", Kind::FORM, Part::HOUR, 24, 0, 0},
        {EVR_TM, "1060", Kind::FORM, Part::MINUTE, 60, 0, 0},
        {EVR_TM, "103061.5", Kind::FORM, Part::SECOND, 61, 0, 0},
        {EVR_TM, "235960", Kind::NONE, Part::WHOLE, 0, 0, 0}, // a leap second
        {EVR_TM, "10:30", Kind::FORM, Part::WHOLE, 0, 0, 0},
        {EVR_DT, "202413", Kind::FORM, Part::MONTH, 13, 0, 0},
        {EVR_DT, "20240631", Kind::FORM, Part::DAY, 31, 6, 2024},
        {EVR_DT, "2024013124", Kind::FORM, Part::HOUR, 24, 0, 0},
        {EVR_DT, "202401311260", Kind::FORM, Part::MINUTE, 60, 0, 0},
        {EVR_DT, "20240131+1500", Kind::FORM, Part::OFFSET, 1500, 0, 0},
        {EVR_DT, "20240131-1201", Kind::FORM, Part::OFFSET, -1201, 0, 0},
        {EVR_DT, "20240131+0160", Kind::FORM, Part::OFFSET, 160, 0, 0},
        {EVR_IS, "12a", Kind::FORM, Part::NOT_NUMBER, 0, 0, 0},
        {EVR_IS, "1.5", Kind::FORM, Part::NOT_NUMBER, 0, 0, 0},
        {EVR_IS, "2147483648", Kind::FORM, Part::RANGE, 0, 0, 0},
        {EVR_IS, "-2147483649", Kind::FORM, Part::RANGE, 0, 0, 0},
        {EVR_DS, "twelve", Kind::FORM, Part::NOT_NUMBER, 0, 0, 0},
        {EVR_DS, "1,5", Kind::FORM, Part::NOT_NUMBER, 0, 0, 0},
        {EVR_DS, "Infinity", Kind::FORM, Part::NOT_NUMBER, 0, 0, 0},
        {EVR_DS, "1e999", Kind::FORM, Part::RANGE, 0, 0, 0},
        {EVR_DS, "-1.5E3", Kind::NONE, Part::WHOLE, 0, 0, 0},
        {EVR_AS, "45Y", Kind::FORM, Part::WHOLE, 0, 0, 0},
    };
    // SCOPED_TRACE tags each failure with its value; fromLatin1 suffices since every value here is
    // ASCII.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const DcmValueFault fault = CheckValueForVR(c.vr, QString::fromLatin1(c.value));
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.part, c.part);
        EXPECT_EQ(fault.number, c.number);
        EXPECT_EQ(fault.month, c.month);
        EXPECT_EQ(fault.year, c.year);
    }
}

// Patient's Sex takes M, F or O only; a code string typed in lower case is taken in upper case,
// other text as typed.
TEST(DcmValueCheck, EnumeratedValuesAndCodeStringsTypedInLowerCase)
{
    // Patient's Sex lists the terms in the order M, F, O. An empty list, as for Modality, means no
    // restriction, so any valid code string passes.
    EXPECT_EQ(EnumeratedValues(DCM_PatientSex), (QStringList{QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("O")}));
    EXPECT_TRUE(EnumeratedValues(DCM_Modality).isEmpty());
    // A trailing space pad and an empty value both pass the enumerated check.
    for (const char* value : {"M", "F", "O", "F ", ""})
        EXPECT_EQ(CheckValueForTag(DCM_PatientSex, QString::fromLatin1(value)).kind, Kind::NONE) << value;
    // Upper-case values outside the list, combinations like MF included, are TERM faults.
    for (const char* value : {"X", "MF", "U"})
        EXPECT_EQ(CheckValueForTag(DCM_PatientSex, QString::fromLatin1(value)).kind, Kind::TERM) << value;
    EXPECT_EQ(CheckValueForTag(DCM_Modality, QStringLiteral("XX")).kind, Kind::NONE);

    // For code-string attributes the typed text is upper-cased: "m" becomes "M", and "ct_a z"
    // becomes "CT_A Z" with underscore and space kept.
    EXPECT_EQ(TypedValueForTag(DCM_PatientSex, QStringLiteral("m")), QStringLiteral("M"));
    EXPECT_EQ(TypedValueForTag(DCM_Modality, QStringLiteral("ct_a z")), QStringLiteral("CT_A Z"));
    // What is no code string in upper case either stays as typed, and is named so.
    EXPECT_EQ(TypedValueForTag(DCM_PatientSex, QStringLiteral("\u00e4\U0001F600")), QStringLiteral("\u00e4\U0001F600"));
    // Person names and LO text such as Patient ID are returned exactly as typed.
    EXPECT_EQ(TypedValueForTag(DCM_PatientName, QStringLiteral("doe^john")), QStringLiteral("doe^john"));
    EXPECT_EQ(TypedValueForTag(DCM_PatientID, QStringLiteral("abc")), QStringLiteral("abc"));
}

} // namespace
