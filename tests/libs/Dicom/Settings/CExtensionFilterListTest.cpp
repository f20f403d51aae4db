/*
 * Checks the extension filter list. A new list holds twenty defaults in a fixed order. Add and
 * Contains ignore case, while Remove needs the exact case. GetFilter rejects indexes outside the
 * list. SetDefaults discards a user's changes without touching an earlier copy. ExpectDefaults
 * compares a list entry by entry with kDefaults.
 */
#include "CExtensionFilterList.h"

#include <gtest/gtest.h>

namespace {

// The expected defaults in list order. Descriptions repeat, but each extension appears once.
const std::pair<const char*, const char*> kDefaults[] = {
    {".exe", "Applications"},        {".html", "Internet files"},      {".htm", "Internet files"},
    {".pdf", "Adobe document"},      {".jpg", "JPEG image"},           {".bmp", "Bitmap image"},
    {".tif", "TIFF image"},          {".dll", "Dynamic link library"}, {".cab", "Cabinet file"},
    {".jar", "Java applet"},         {".gif", "GIF image"},            {".js", "Java script files"},
    {".css", "CSS style sheets"},    {".txt", "Text files"},           {".png", "PNG files"},
    {".bat", "Batch files"},         {".ini", "Configuration files"},  {".log", "Log files"},
    {".cfg", "Configuration files"}, {".conf", "Configuration files"},
};

void ExpectDefaults(const CExtensionFilterList& list)
{
    // ASSERT stops the helper on a wrong size, so the indexing below never runs past the list. The
    // streamed i names a failing entry.
    ASSERT_EQ(list.GetSize(), 20);
    for (qsizetype i = 0; i < 20; ++i) {
        EXPECT_EQ(list[i].GetExtension(), QString::fromUtf8(kDefaults[i].first)) << i;
        EXPECT_EQ(list[i].GetDescription(), QString::fromUtf8(kDefaults[i].second)) << i;
    }
}

TEST(CExtensionFilterList, StartsWithTheTwentyDefaults)
{
    ExpectDefaults(CExtensionFilterList());
}

TEST(CExtensionFilterList, AddRefusesListedExtensionsIgnoringCase)
{
    CExtensionFilterList list;
    // Add returns the new entry's index, 20 being the first slot after the defaults, or -1 when
    // the extension is already listed in any case.
    EXPECT_EQ(list.Add(CExtensionFilter(QStringLiteral(".EXE"), QStringLiteral("x"))), -1);
    EXPECT_EQ(list.Add(CExtensionFilter(QStringLiteral(".dcm"), QStringLiteral("DICOM"))), 20);
    EXPECT_EQ(list.Add(CExtensionFilter(QStringLiteral(".DCM"), QStringLiteral("DICOM"))), -1);
    EXPECT_EQ(list.GetSize(), 21);
}

TEST(CExtensionFilterList, ContainsIgnoresCase)
{
    const CExtensionFilterList list;
    EXPECT_TRUE(list.Contains(QStringLiteral(".jpg")));
    EXPECT_TRUE(list.Contains(QStringLiteral(".JPG")));
    EXPECT_FALSE(list.Contains(QStringLiteral(".jpeg")));
    // An empty string and an extension without its leading dot are never matches.
    EXPECT_FALSE(list.Contains(QString()));
    EXPECT_FALSE(list.Contains(QStringLiteral("jpg")));
}

TEST(CExtensionFilterList, RemoveIsExactAndGetFilterChecksTheIndex)
{
    CExtensionFilterList list;
    // Remove compares case exactly, unlike Add and Contains, so ".EXE" removes nothing.
    EXPECT_FALSE(list.Remove(QStringLiteral(".EXE")));
    EXPECT_EQ(list.GetSize(), 20);
    EXPECT_TRUE(list.Remove(QStringLiteral(".exe")));
    ASSERT_EQ(list.GetSize(), 19);
    // The entries after the removed one move down by one.
    EXPECT_EQ(list[0].GetExtension(), QStringLiteral(".html"));

    const CExtensionFilterList defaults;
    CExtensionFilter out;
    // An index equal to the size and a negative index are both refused. Index 19 is the last valid
    // one.
    EXPECT_FALSE(defaults.GetFilter(20, out));
    EXPECT_FALSE(defaults.GetFilter(-1, out));
    ASSERT_TRUE(defaults.GetFilter(19, out));
    EXPECT_EQ(out.GetExtension(), QStringLiteral(".conf"));
    EXPECT_EQ(out.GetDescription(), QStringLiteral("Configuration files"));
}

TEST(CExtensionFilterList, SetDefaultsDiscardsUserEntries)
{
    CExtensionFilterList list;
    list.Remove(QStringLiteral(".pdf"));
    list.Add(CExtensionFilter(QStringLiteral(".dcm"), QStringLiteral("DICOM")));
    // The copy is taken before SetDefaults and must keep ".dcm" afterwards.
    CExtensionFilterList copy(list);
    EXPECT_TRUE(list.SetDefaults());
    ExpectDefaults(list);
    EXPECT_TRUE(copy.Contains(QStringLiteral(".dcm"))) << "copies are independent";
}

} // namespace
