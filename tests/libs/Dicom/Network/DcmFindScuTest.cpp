// The query client against real peers: wlmscpfs over worklist files made with dump2dcm,
// dcmqrscp over real files for Study Root, and the tests' own peer for failure statuses.
#include "Dicom/Model/DcmUnicodeItem.h"
#include "Dicom/Network/DcmFindScu.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmQueryLayout.h"
#include "NetworkTestSupport.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

using namespace nettest;
using testsupport::PeerProcess;
using testsupport::TempDir;

namespace {

// Ends the test when the peer process did not come up, and prints the output it captured so the
// cause is visible.
#define ASSERT_PEER_STARTED(peer) ASSERT_TRUE((peer)->started()) << "peer did not start: " << (peer)->output()

// One response as Collect records it: the pending status, the response number the client counted,
// and the patient name and ID as decoded text.
struct Match {
    Uint16 status = 0;
    int number = 0;
    QString patientName;
    QString patientId;
};

// Find's callback. userData is the pointer passed to Find, so every caller must pass a
// std::vector<Match>*. Each response adds one entry, in arrival order.
void Collect(sFindCallbackData* data)
{
    auto* matches = static_cast<std::vector<Match>*>(data->userData);
    Match match;
    match.status = data->status;
    match.number = data->responseNumber;
    ::FindAndGetUnicodeString(*data->identifier, DCM_PatientName, match.patientName);
    ::FindAndGetUnicodeString(*data->identifier, DCM_PatientID, match.patientId);
    matches->push_back(match);
}

// Compares results as a set of IDs, so the order in which the peer returns entries does not
// matter. The IDs are trimmed because an even-length padded value such as "WL001 " must equal
// "WL001".
std::set<QString> IdsOf(const std::vector<Match>& matches)
{
    std::set<QString> ids;
    for (const Match& m : matches)
        ids.insert(m.patientId.trimmed());
    return ids;
}

// Wraps each argument in single quotes and runs the line through the shell with all output
// discarded. It succeeds only on exit status 0. For example, {"dump2dcm", "-q", "a.dump", "a.wl"}
// becomes 'dump2dcm' '-q' 'a.dump' 'a.wl' >/dev/null 2>&1.
bool RunTool(const std::vector<std::string>& args)
{
    std::string command;
    for (const auto& arg : args)
        command += "'" + arg + "' ";
    return std::system((command + ">/dev/null 2>&1").c_str()) == 0;
}

// The standard's Japanese example in "\ISO 2022 IR 87", as pydicom ships it.
std::string JapaneseNameBytes()
{
    // An empty result means the sample file did not load, and SetUp fails on that.
    DcmFileFormat file;
    if (file.loadFile(testsupport::PydicomFile("charset_files/chrH31.dcm").c_str()).bad())
        return {};
    OFString value;
    // Keeps the raw bytes of the whole multi-component name, without converting them, so the
    // worklist entry carries the same ISO 2022 encoding.
    file.getDataset()->findAndGetOFStringArray(DCM_PatientName, value);
    return value.c_str();
}

// The decoded forms that the client must produce from the Latin-1 and ISO 2022 entries.
const QString kJapaneseName = QString::fromUtf8("Yamada^Tarou=山田^太郎=やまだ^たろう");
const QString kGermanName = QString::fromUtf8("Müller^Jürgen");

// A worklist of three entries in the AE folder WLSCP: a Latin-1 name, a Japanese name in
// ISO 2022 and a plain one, on two dates and two modalities.
class WorklistFixture : public ::testing::Test {
protected:
    // All entries are written before the peer process starts, so its first query already sees
    // them. An empty lockfile is placed in the AE folder beside them.
    void SetUp() override
    {
        const std::string japanese = JapaneseNameBytes();
        ASSERT_FALSE(japanese.empty());
        const std::string folder = dir.file("WLSCP");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(testsupport::WriteFileBytes(folder + "/lockfile", ""));
        // Under ISO_IR 100 the byte \xfc is read as ü, which gives kGermanName. Entry "c" passes
        // an empty charset, so its dump declares none.
        WriteEntry("a", "ISO_IR 100", "M\xfcller^J\xfcrgen", "WL001", "CT", "20240102");
        WriteEntry("b", "\\ISO 2022 IR 87", japanese, "WL002", "MR", "20240103");
        WriteEntry("c", "", "Doe^John", "WL003", "CT", "20240103");
        peer = std::make_unique<PeerProcess>(testsupport::ToolPath("wlmscpfs"),
                                             std::vector<std::string>{"-dfp", dir.path(), "-csk", "{port}"});
    }

    // Builds a dump2dcm text dump and converts it to WLSCP/<name>.wl. The dump has one Scheduled
    // Procedure Step item that carries modality, start date and the station fields. id.substr(2)
    // drops the "WL", so "WL002" gets a Study Instance UID ending in ".002".
    void WriteEntry(const std::string& name, const std::string& charset, const std::string& patientName,
                    const std::string& id, const std::string& modality, const std::string& date)
    {
        std::string dump;
        if (!charset.empty())
            dump += "(0008,0005) CS [" + charset + "]\n";
        dump += "(0008,0050) SH [ACC" + id + "]\n"
                "(0008,0090) PN [Ref^Doc]\n"
                "(0010,0010) PN [" + patientName + "]\n"
                "(0010,0020) LO [" + id + "]\n"
                "(0010,0030) DA [19700101]\n"
                "(0010,0040) CS [O]\n"
                "(0020,000d) UI [1.2.826.0.1.3680043.9.7133." + id.substr(2) + "]\n"
                "(0032,1060) LO [Procedure]\n"
                "(0040,0100) SQ (Sequence with undefined length)\n"
                "(fffe,e000) na (Item with undefined length)\n"
                "(0008,0060) CS [" + modality + "]\n"
                "(0040,0001) AE [STATION]\n"
                "(0040,0002) DA [" + date + "]\n"
                "(0040,0003) TM [101500]\n"
                "(0040,0006) PN [Perf^Doc]\n"
                "(0040,0007) LO [Exam]\n"
                "(0040,0009) SH [SPS" + id + "]\n"
                "(0040,0010) SH [STATION1]\n"
                "(0040,0011) SH [ROOM1]\n"
                "(fffe,e00d) na (ItemDelimitationItem)\n"
                "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                "(0040,1001) SH [RP" + id + "]\n";
        const std::string dumpFile = dir.file(name + ".dump");
        ASSERT_TRUE(testsupport::WriteFileBytes(dumpFile, dump));
        // A failed conversion ends the test here, so a query never runs against a partial
        // worklist.
        ASSERT_TRUE(RunTool({testsupport::ToolPath("dump2dcm"), "-q", dumpFile, dir.file("WLSCP/" + name + ".wl")}));
    }

    // Queries the AE folder WLSCP with Collect as callback, so each match lands in the caller's
    // vector.
    bool Query(DcmFindScu& scu, std::vector<Match>& matches)
    {
        return scu.Find("WLSCP", kLocalHost, peer->port(), kOwnAe, Collect, &matches);
    }

    // layout and options are handed to each client by pointer, so they are fixture members that
    // live as long as the clients.
    TempDir dir;
    std::unique_ptr<PeerProcess> peer;
    DcmQueryLayout layout;
    DcmDicomOptions options;
};

TEST_F(WorklistFixture, LayoutQueryFindsEveryEntryWithNamesDecoded)
{
    ASSERT_PEER_STARTED(peer);
    DcmFindScu scu(DcmFindScu::kModeWorklist, &layout, &options);
    std::vector<Match> matches;
    ASSERT_TRUE(Query(scu, matches));
    ASSERT_EQ(matches.size(), 3u);
    // Response numbers count 1, 2, 3 in arrival order. Each pending status is one of the two
    // pending codes; the final status is checked below.
    for (size_t i = 0; i < matches.size(); ++i) {
        EXPECT_EQ(matches[i].number, static_cast<int>(i + 1));
        EXPECT_TRUE(matches[i].status == 0xFF00 || matches[i].status == 0xFF01);
    }
    // Keyed by the trimmed ID, because the peer may return the entries in any order.
    std::map<QString, QString> names;
    for (const Match& m : matches)
        names[m.patientId.trimmed()] = m.patientName;
    EXPECT_EQ(names[QStringLiteral("WL001")], kGermanName);
    EXPECT_EQ(names[QStringLiteral("WL002")], kJapaneseName);
    EXPECT_EQ(names[QStringLiteral("WL003")], QStringLiteral("Doe^John"));
    EXPECT_EQ(scu.GetLastStatus(), 0x0000);
    EXPECT_FALSE(scu.IsAssociated());
}

// Filters at the top level and inside the Scheduled Procedure Step Sequence narrow the
// query; one client runs every query, resetting its request in between.
TEST_F(WorklistFixture, FiltersNarrowTheQuery)
{
    ASSERT_PEER_STARTED(peer);
    struct Case {
        const char* name;
        // (0000,0000) is used as a marker that the filter goes at the top level.
        DcmTagKey sequence; // (0000,0000): top level
        DcmTagKey tag;
        const char* value;
        std::set<QString> expected;
    };
    const DcmTagKey top(0, 0);
    const Case cases[] = {
        {"patient id", top, DCM_PatientID, "WL002", {"WL002"}},
        {"accession number", top, DCM_AccessionNumber, "ACCWL001", {"WL001"}},
        {"patient name wildcard", top, DCM_PatientName, "Doe*", {"WL003"}},
        {"modality in sequence", DCM_ScheduledProcedureStepSequence, DCM_Modality, "CT", {"WL001", "WL003"}},
        {"start date in sequence", DCM_ScheduledProcedureStepSequence, DCM_ScheduledProcedureStepStartDate,
         "20240103", {"WL002", "WL003"}},
        {"nothing matches", top, DCM_PatientID, "NOBODY", {}},
    };
    DcmFindScu scu(DcmFindScu::kModeWorklist, &layout, &options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the previous case's filter would remain and narrow this query too.
        ASSERT_TRUE(scu.ResetRequest());
        const QString value = QString::fromUtf8(c.value);
        // The top-level marker picks the two-argument SetFilter; any other sequence key puts the
        // value into the sequence item.
        if (c.sequence == top) {
            ASSERT_TRUE(scu.SetFilter(c.tag, value));
        } else {
            ASSERT_TRUE(scu.SetFilter(c.sequence, c.tag, value));
        }
        std::vector<Match> matches;
        EXPECT_TRUE(Query(scu, matches));
        EXPECT_EQ(IdsOf(matches), c.expected);
    }
}

// Filters that only UTF-8 holds beside what the identifier already declares (a name with a
// simplified Chinese group, a Chinese accession number) switch the identifier to ISO_IR 192:
// wlmscpfs matches them against a worklist entry in UTF-8 and returns the name as it was meant.
TEST_F(WorklistFixture, ChineseFiltersAreSentInUtf8AndMatch)
{
    ASSERT_PEER_STARTED(peer);
    const QString name = QString::fromUtf8("Wang^Xiaodong=王^晓东");
    // Entry "d" is written after the peer started; the query below still has to find it.
    WriteEntry("d", "ISO_IR 192", name.toStdString(), "WL004", "CT", "20240104");
    struct Case {
        const char* label;
        DcmTagKey tag;
        QString value;
    };
    const Case cases[] = {
        {"name with an ideographic group", DCM_PatientName, name},
        {"name with a Latin-1 component", DCM_PatientName, QString::fromUtf8("Wang^Xiaodong=王^晓东 ü")},
        {"accession number", DCM_AccessionNumber, QString::fromUtf8("检查")},
    };
    DcmFindScu scu(DcmFindScu::kModeWorklist, &layout, &options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(scu.ResetRequest());
        ASSERT_TRUE(scu.SetFilter(c.tag, c.value));
        // Each case must switch the identifier to ISO_IR 192 and store the value as its UTF-8
        // bytes unchanged.
        OFString charset;
        scu.GetRequest()->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
        EXPECT_EQ(charset, "ISO_IR 192");
        const char* bytes = nullptr;
        ASSERT_TRUE(scu.GetRequest()->findAndGetString(c.tag, bytes).good());
        EXPECT_EQ(std::string(bytes), c.value.toStdString());
        std::vector<Match> matches;
        EXPECT_TRUE(Query(scu, matches));
        // Only the exact name matches WL004. The variant with " ü" does not match it, and the
        // Chinese accession number matches nothing, because entry d's accession is "ACCWL004".
        if (c.tag == DCM_PatientName && c.value == name) {
            ASSERT_EQ(IdsOf(matches), std::set<QString>{QStringLiteral("WL004")});
            EXPECT_EQ(matches[0].patientName, name);
        } else {
            EXPECT_TRUE(matches.empty());
        }
    }
}

// Study Root at study level against dcmqrscp over real files of four studies.
TEST(DcmFindScuStudyRootTest, MatchCountsFromDcmqrscp)
{
    // Copies four sample files into the storage folder and indexes them with dcmqridx, so dcmqrscp
    // can answer from them under the AE title QRSCP.
    TempDir dir;
    const std::string storage = dir.file("db");
    ASSERT_EQ(::mkdir(storage.c_str(), 0755), 0);
    std::vector<std::string> indexArgs{testsupport::ToolPath("dcmqridx"), storage};
    for (const char* name : {"CT_small.dcm", "MR_small.dcm", "JPEG2000.dcm", "rtplan.dcm"}) {
        const std::string target = storage + "/" + name;
        ASSERT_TRUE(testsupport::WriteFileBytes(target, testsupport::ReadFileBytes(testsupport::PydicomFile(
                                                             std::string("test_files/") + name))));
        indexArgs.push_back(target);
    }
    ASSERT_TRUE(RunTool(indexArgs));
    const std::string config = dir.file("dcmqrscp.cfg");
    ASSERT_TRUE(testsupport::WriteFileBytes(config, "NetworkTCPPort = 104\n"
                                                    "MaxPDUSize = 16384\n"
                                                    "MaxAssociations = 16\n"
                                                    "HostTable BEGIN\nHostTable END\n"
                                                    "VendorTable BEGIN\nVendorTable END\n"
                                                    "AETable BEGIN\nQRSCP " + storage + " RW (20, 64mb) ANY\n"
                                                    "AETable END\n"));
    PeerProcess peer(testsupport::ToolPath("dcmqrscp"), {"-c", config, "{port}"});
    ASSERT_TRUE(peer.started()) << peer.output();

    struct Case {
        const char* name;
        // A null patientId means the case sets no patient filter, so all four studies match.
        const char* patientId; // null: no filter
        std::set<QString> expected;
    };
    const Case cases[] = {
        {"all studies", nullptr, {"1CT1", "4MR1", "8NM1", "id00001"}},
        {"one patient", "4MR1", {"4MR1"}},
        {"wildcard", "*1CT*", {"1CT1"}},
        {"nobody", "NOBODY", {}},
    };
    DcmQueryLayout layout;
    DcmDicomOptions options;
    DcmFindScu scu(DcmFindScu::kModeStudyRoot, &layout, &options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(scu.ResetRequest());
        if (c.patientId) {
            ASSERT_TRUE(scu.SetFilter(DCM_PatientID, QString::fromUtf8(c.patientId)));
        }
        // A study-root request has no Scheduled Procedure Step Sequence: nothing stored, no error.
        EXPECT_TRUE(scu.SetFilter(DCM_ScheduledProcedureStepSequence, DCM_Modality, QStringLiteral("CT")));
        std::vector<Match> matches;
        EXPECT_TRUE(scu.Find("QRSCP", kLocalHost, peer.port(), kOwnAe, Collect, &matches)) << peer.output();
        // Checked apart from the set, because the set would hide a study returned twice.
        EXPECT_EQ(matches.size(), c.expected.size());
        EXPECT_EQ(IdsOf(matches), c.expected);
    }
}

// What the peer receives: the layout's identifier, message id 0 and priority LOW, also on
// a second query of the same client.
TEST(DcmFindScuRequestTest, RequestCarriesLayoutIdentifierMessageIdZeroAndLowPriority)
{
    // Both queries use the same client. The peer's log is read only after RELEASE, once both
    // exchanges are in it.
    auto peer = StartTestPeer();
    ASSERT_PEER_STARTED(peer);
    DcmQueryLayout layout;
    DcmDicomOptions options;
    DcmFindScu scu(DcmFindScu::kModeWorklist, &layout, &options);
    ASSERT_TRUE(scu.SetFilter(DCM_ScheduledProcedureStepSequence, DCM_Modality, QStringLiteral("MR")));
    std::vector<Match> matches;
    EXPECT_TRUE(scu.Find("TESTPEER", kLocalHost, peer->port(), kOwnAe, Collect, &matches));
    EXPECT_TRUE(scu.Find("TESTPEER", kLocalHost, peer->port(), kOwnAe, Collect, &matches));
    ASSERT_TRUE(WaitForOutput(*peer, "RELEASE"));
    const std::string output = peer->output();
    const std::string request = "C-FIND-RQ MessageID=0 Priority=2 SOPClass=1.2.840.10008.5.1.4.31";
    // Searching again from first + 1 proves the second query also went out with message ID 0,
    // rather than a counted-up one.
    const size_t first = output.find(request);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_NE(output.find(request, first + 1), std::string::npos) << output;
    // Each key of the layout's worklist identifier must reach the peer, even though only the
    // modality was filtered.
    for (const char* key : {"(0008,0050)", "(0010,0010)", "(0010,0020)", "(0010,0030)", "(0010,0040)",
                            "(0040,0100)", "(0040,0002)", "(0040,0003)", "(0040,0007)"})
        EXPECT_NE(output.find(key), std::string::npos) << key;
    // The modality filter arrives inside the sequence item as CS [MR].
    EXPECT_NE(output.find("(0008,0060) CS [MR]"), std::string::npos) << output;
}

// A peer that ends the query with a failure status: the query fails, the matches that came
// before have reached the callback.
TEST(DcmFindScuRequestTest, FailureStatusFailsTheQueryAndKeepsEarlierMatches)
{
    // The peer sends `matches` pending responses and then the given final status. "expected" is
    // what Find should return.
    struct Case {
        const char* status;
        int matches;
        bool expected;
    };
    // C000 and A700 fail the query, but B000 passes as a warning. The matches sent before the
    // final status are delivered in every case.
    for (const Case& c : {Case{"0000", 2, true}, Case{"C000", 2, false}, Case{"A700", 0, false},
                          Case{"B000", 1, true}}) {
        SCOPED_TRACE(c.status);
        auto peer = StartTestPeer({"--find-matches", std::to_string(c.matches), "--find-status", c.status});
        ASSERT_PEER_STARTED(peer);
        DcmQueryLayout layout;
        DcmDicomOptions options;
        DcmFindScu scu(DcmFindScu::kModeStudyRoot, &layout, &options);
        std::vector<Match> matches;
        EXPECT_EQ(scu.Find("TESTPEER", kLocalHost, peer->port(), kOwnAe, Collect, &matches), c.expected);
        ASSERT_EQ(matches.size(), static_cast<size_t>(c.matches));
        for (int i = 0; i < c.matches; ++i) {
            EXPECT_EQ(matches[i].number, i + 1);
            EXPECT_EQ(matches[i].patientName, QString("MATCH^%1").arg(i + 1));
        }
        // Reads the case's status as hexadecimal, so "C000" becomes 0xC000.
        EXPECT_EQ(scu.GetLastStatus(), static_cast<Uint16>(std::strtoul(c.status, nullptr, 16)));
        // The exchange itself completed: the association is released in order.
        EXPECT_TRUE(WaitForOutput(*peer, "RELEASE")) << peer->output();
    }
}

TEST(DcmFindScuRequestTest, StopRequestEndsTheWaitForASilentPeer)
{
    auto peer = StartTestPeer({"--silent"});
    ASSERT_PEER_STARTED(peer);
    DcmQueryLayout layout;
    DcmDicomOptions options;
    DcmFindScu scu(DcmFindScu::kModeWorklist, &layout, &options);
    // A wait limit of 0 leaves the stop flag as the only thing that ends the wait. The stopper
    // thread sets it once the peer reports SILENT.
    scu.SetWaitLimit(0);
    std::atomic<bool> stop{false};
    scu.SetStopFlag(&stop);
    std::thread stopper([&] {
        WaitForOutput(*peer, "SILENT");
        stop = true;
    });
    std::vector<Match> matches;
    EXPECT_FALSE(scu.Find("TESTPEER", kLocalHost, peer->port(), kOwnAe, Collect, &matches));
    stopper.join();
    // The peer never answered, so the callback was never called.
    EXPECT_TRUE(matches.empty());
    EXPECT_FALSE(scu.IsAssociated());
}

TEST(DcmFindScuRequestTest, ClientWithoutLayoutHasAnEmptyRequest)
{
    DcmDicomOptions options;
    // Without a layout, ResetRequest reports failure and leaves the request empty.
    DcmFindScu scu(DcmFindScu::kModeWorklist, nullptr, &options);
    EXPECT_FALSE(scu.ResetRequest());
    EXPECT_TRUE(scu.GetRequest()->isEmpty());
    DcmQueryLayout layout;
    // Mode 7 is not a known mode. ResetRequest fails even with a layout, and the SOP class
    // reported is the worklist one.
    DcmFindScu other(7, &layout, &options);
    EXPECT_FALSE(other.ResetRequest());
    EXPECT_STREQ(other.GetSopClassUid(), "1.2.840.10008.5.1.4.31");
    DcmFindScu studyRoot(DcmFindScu::kModeStudyRoot, &layout, &options);
    EXPECT_STREQ(studyRoot.GetSopClassUid(), "1.2.840.10008.5.1.4.1.2.2.1");
}

// Non-ASCII filter values are stored under a character set that the identifier declares,
// at the top level and inside the sequence item, so the peer reads the text that was meant.
TEST(DcmFindScuRequestTest, NonAsciiFiltersAreEncodedUnderADeclaredCharacterSet)
{
    // Non-ASCII text for the item's performing physician name.
    const QString station = QString::fromUtf8("Gerät^Süd");
    struct Case {
        const char* name;
        bool topLevel;
        bool inSequence;
    };
    for (const Case& c : {Case{"top level", true, false}, Case{"sequence item", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        DcmQueryLayout layout;
        DcmDicomOptions options;
        DcmFindScu scu(DcmFindScu::kModeWorklist, &layout, &options);
        if (c.topLevel) {
            ASSERT_TRUE(scu.SetFilter(DCM_PatientName, kGermanName));
        }
        if (c.inSequence) {
            ASSERT_TRUE(
                scu.SetFilter(DCM_ScheduledProcedureStepSequence, DCM_ScheduledPerformingPhysicianName, station));
        }

        // A plain toolkit copy, as the peer receives it, read by the toolkit's own conversion.
        DcmDataset sent(*scu.GetRequest());
        // convertToUTF8 decodes by the Specific Character Set in the copy. A value stored under
        // the wrong declared set would come out wrong here and fail the comparisons.
        ASSERT_TRUE(sent.convertToUTF8().good());
        OFString name;
        sent.findAndGetOFString(DCM_PatientName, name);
        // Without a top-level filter the name stays empty, so the expectation is an empty string.
        EXPECT_EQ(name.c_str(), c.topLevel ? kGermanName.toStdString() : std::string());
        DcmItem* item = nullptr;
        // Asserted in every case: the item exists even when only the top-level filter was set.
        ASSERT_TRUE(sent.findAndGetSequenceItem(DCM_ScheduledProcedureStepSequence, item, 0).good());
        OFString value;
        item->findAndGetOFString(DCM_ScheduledPerformingPhysicianName, value);
        EXPECT_EQ(value.c_str(), c.inSequence ? station.toStdString() : std::string());
    }
}

} // namespace
