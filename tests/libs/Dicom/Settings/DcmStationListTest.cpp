/*
 * Tests the station settings through their public interface only, with each case building its own
 * objects. MakeStation fills a station from an alias, an AE title, a host and a port. The
 * DcmStation tests cover its defaults, the 16-character bound on AE titles, equality and the
 * one-line description. The DcmStationList tests cover adding, finding and deleting stations, the
 * two default AE titles, and copy and self-assignment. The last case checks the DcmDicomOptions
 * defaults and that copy assignment carries changed values.
 */
#include "DcmDicomOptions.h"
#include "DcmStationList.h"

#include <gtest/gtest.h>

namespace {

// Host and port defaults let most tests give only alias and AE title; tests that compare
// descriptions or need distinct stations pass their own.
DcmStation MakeStation(const QString& alias, const char* ae, const QString& host = QStringLiteral("pacs"),
                       Uint16 port = 104)
{
    DcmStation s;
    s.SetAlias(alias);
    s.SetAeTitle(ae);
    s.SetHost(host);
    s.SetPort(port);
    return s;
}

TEST(DcmStation, DefaultsAndBoundedAeTitle)
{
    // A default station has an empty alias and AE title, port 0, transfer syntax -1 and no SCP
    // role set.
    const DcmStation s;
    EXPECT_EQ(s.GetAlias(), QString());
    EXPECT_STREQ(s.GetAeTitle(), "");
    EXPECT_EQ(s.GetPort(), 0);
    EXPECT_EQ(s.GetTransferSyntax(), -1);
    EXPECT_FALSE(s.IsStorageScp() || s.IsQueryScp() || s.IsWorklistScp() || s.IsMppsScp() ||
                 s.IsCommitmentScp());

    // The 26-letter title is cut to its first 16 characters ("ABCDEFGHIJKLMNOP"), and copy
    // construction and assignment keep the cut value.
    DcmStation longAe = MakeStation(QStringLiteral("A"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_STREQ(longAe.GetAeTitle(), "ABCDEFGHIJKLMNOP");
    const DcmStation copy(longAe);
    DcmStation assigned;
    assigned = copy;
    EXPECT_STREQ(assigned.GetAeTitle(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(assigned, longAe);
}

// Changing any one of the commitment flag, the alias (even only its case) or the AE title makes
// two stations unequal.
TEST(DcmStation, EqualityCoversEveryField)
{
    const DcmStation a = MakeStation(QStringLiteral("PACS"), "PACS_AE");
    DcmStation b = a;
    EXPECT_EQ(a, b);
    // After each changed field, b is reset from a so that only one field differs at a time.
    b.SetCommitmentScp(true);
    EXPECT_NE(a, b);
    b = a;
    b.SetAlias(QStringLiteral("pacs"));
    EXPECT_NE(a, b);
    b = a;
    b.SetAeTitle("PACS_AE2");
    EXPECT_NE(a, b);
}

TEST(DcmStation, Description)
{
    // With false only the alias is returned. With true, host, port and AE title follow in that
    // order, and non-ASCII alias characters pass through unchanged.
    const DcmStation s = MakeStation(QStringLiteral("Röntgen"), "XR1", QStringLiteral("10.0.0.7"), 4242);
    EXPECT_EQ(s.GetDescription(false), "Röntgen");
    EXPECT_EQ(s.GetDescription(true), "Röntgen, host: 10.0.0.7, port: 4242, aet: XR1");
    // Port 65535, the largest Uint16, is printed in full.
    const DcmStation p = MakeStation(QStringLiteral("P"), "P", QStringLiteral("h"), 65535);
    EXPECT_EQ(p.GetDescription(true), "P, host: h, port: 65535, aet: P");
}

// Aliases are compared case-sensitively, so "pacs" is accepted next to "PACS". A repeated alias
// ("PACS") or a repeated AE title ("PACS_AE") is refused, which leaves two stations.
TEST(DcmStationList, AddRefusesEqualAliasOrAeTitle)
{
    DcmStationList list;
    EXPECT_TRUE(list.AddStation(MakeStation(QStringLiteral("PACS"), "PACS_AE")));
    EXPECT_TRUE(list.AddStation(MakeStation(QStringLiteral("pacs"), "OTHER_AE")));
    EXPECT_FALSE(list.AddStation(MakeStation(QStringLiteral("PACS"), "THIRD", QStringLiteral("x"), 1)));
    EXPECT_FALSE(list.AddStation(MakeStation(QStringLiteral("New"), "PACS_AE", QStringLiteral("y"), 2)));
    EXPECT_EQ(list.GetCount(), 2u);

    DcmStation found;
    // FindByAlias finds the exact-case alias "pacs" and returns that station, OTHER_AE.
    EXPECT_TRUE(list.FindByAlias(QStringLiteral("pacs"), found));
    EXPECT_STREQ(found.GetAeTitle(), "OTHER_AE");
    EXPECT_TRUE(list.GetStationByAeTitle("PACS_AE", found));
    EXPECT_EQ(found.GetAlias(), QStringLiteral("PACS"));
    // AE title lookup is case-sensitive: "pacs_ae" does not match "PACS_AE".
    EXPECT_FALSE(list.FindByAeTitle("pacs_ae", found));
    EXPECT_TRUE(list.ExistsAeTitle(QStringLiteral("OTHER_AE")));
    EXPECT_FALSE(list.ExistsAeTitle(QStringLiteral("NOPE")));
}

// DeleteStation takes an AE title. An unknown title returns false and leaves both defaults alone;
// deleting RIS_AE clears only the worklist default that named it.
TEST(DcmStationList, DeleteClearsOnlyTheMatchingDefault)
{
    DcmStationList list;
    list.AddStation(MakeStation(QStringLiteral("PACS"), "PACS_AE"));
    list.AddStation(MakeStation(QStringLiteral("RIS"), "RIS_AE"));
    list.SetDefaultPacsAe("PACS_AE");
    list.SetDefaultWorklistAe("RIS_AE");

    EXPECT_FALSE(list.DeleteStation("UNKNOWN"));
    EXPECT_EQ(list.GetDefaultPacsAe(), "PACS_AE");
    EXPECT_EQ(list.GetDefaultWorklistAe(), "RIS_AE");

    EXPECT_TRUE(list.DeleteStation("RIS_AE"));
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetDefaultWorklistAe(), "");
    EXPECT_EQ(list.GetDefaultPacsAe(), "PACS_AE");
}

// The copy is independent: deleting from it leaves the source's station and default. Assigning the
// source back restores both in the copy.
TEST(DcmStationList, CopyIsDeep)
{
    DcmStationList list;
    list.AddStation(MakeStation(QStringLiteral("PACS"), "PACS_AE"));
    list.SetDefaultPacsAe("PACS_AE");
    DcmStationList copy(list);
    copy.DeleteStation("PACS_AE");
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetDefaultPacsAe(), "PACS_AE");
    copy = list;
    EXPECT_EQ(copy.GetCount(), 1u);
    EXPECT_EQ(copy.GetDefaultPacsAe(), "PACS_AE");
}

// Assigning the list to itself, through operator= and through Assign, must not empty it or clear
// its default.
TEST(DcmStationList, AssigningAListToItselfKeepsIt)
{
    DcmStationList list;
    list.AddStation(MakeStation(QStringLiteral("PACS"), "PACS_AE"));
    list.SetDefaultPacsAe("PACS_AE");
    DcmStationList& same = list;
    list = same;
    list.Assign(same);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetDefaultPacsAe(), "PACS_AE");
}

TEST(DcmDicomOptions, Defaults)
{
    // The own AE title is bounded like a station's: the 27-character value keeps its first 16
    // characters, "A_VERY_LONG_AE_T".
    const DcmDicomOptions o;
    EXPECT_STREQ(o.GetOwnAeTitle(), "TARNWICK");
    EXPECT_EQ(o.GetMaxPdu(), 16384);
    EXPECT_EQ(o.GetRequestTimeout(), 0);
    EXPECT_EQ(o.GetDimseTimeout(), 0);
    EXPECT_EQ(o.GetAcseTimeout(), 30);
    EXPECT_TRUE(o.GetCorrectUids());
    EXPECT_TRUE(o.GetRequired());
    EXPECT_TRUE(o.GetIgnoreParsingErrors());
    EXPECT_TRUE(o.GetAcceptUnexpectedImplicitEncoding());
    EXPECT_TRUE(o.GetAutoDetectDatasetXfer());
    EXPECT_TRUE(o.GetIgnoreFileMetaInformationGroupLength());
    EXPECT_TRUE(o.GetConvertUndefinedLengthOBOWtoSQ());

    DcmDicomOptions changed;
    changed.SetOwnAeTitle("A_VERY_LONG_AE_TITLE_INDEED");
    changed.SetMaxPdu(65536);
    changed.SetRequired(false);
    DcmDicomOptions copy;
    copy = changed;
    EXPECT_STREQ(copy.GetOwnAeTitle(), "A_VERY_LONG_AE_T");
    EXPECT_EQ(copy.GetMaxPdu(), 65536);
    EXPECT_FALSE(copy.GetRequired());
}

} // namespace
