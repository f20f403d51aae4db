#include "DcmStoreSCU.h"

#include "Dicom/Settings/DcmCodecParams.h"
#include "ConverterTestSupport.h"
#include "DcmConverter.h"
#include "DcmTransfer.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "NetworkTestSupport.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using convtest::InterleavedPixels;
using convtest::LoadPydicom;
using testsupport::PeerProcess;

namespace {

std::unique_ptr<PeerProcess> StartStorePeer(Uint16 status, std::vector<std::string> more = {})
{
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%04x", static_cast<unsigned>(status));
    std::vector<std::string> args{"--port", "{port}", "--store-status", hex};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<PeerProcess>(TARNWICK_TEST_STORE_PEER, args);
}

// The native pixels of a file, decoded where it is compressed.
std::vector<Uint8> DecodedPixels(DcmDataset* dataset)
{
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    if (converter.Convert(dataset, &native, nullptr, nullptr, nullptr).bad())
        return {};
    return InterleavedPixels(dataset);
}

class StoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_options.SetOwnAeTitle(nettest::kOwnAe);
        m_options.SetAcseTimeout(30);
        m_options.SetDimseTimeout(30);
    }

    // A transfer to the peer on 127.0.0.1 for sopClass in xfer.
    DcmTransfer MakeTransfer(const PeerProcess& peer, const char* peerAe, const char* sopClass, E_TransferSyntax xfer)
    {
        DcmStation station;
        station.SetAlias(QStringLiteral("Archive"));
        station.SetAeTitle(peerAe);
        station.SetHost(QString::fromLatin1(nettest::kLocalHost));
        station.SetPort(peer.port());
        return DcmTransfer(2, station, QString::fromLatin1(sopClass), xfer);
    }

    // The files storescp wrote into its output folder.
    std::vector<std::unique_ptr<DcmFileFormat>> Received() const
    {
        std::vector<std::unique_ptr<DcmFileFormat>> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_received.path())) {
            auto file = std::make_unique<DcmFileFormat>();
            if (file->loadFile(entry.path().c_str()).good()) {
                file->loadAllDataIntoMemory();
                files.push_back(std::move(file));
            }
        }
        return files;
    }

    std::unique_ptr<PeerProcess> StartStorescp(std::vector<std::string> options)
    {
        options.insert(options.end(), {"-od", m_received.path()});
        auto peer = nettest::StartStorescp(options);
        EXPECT_TRUE(peer->started());
        return peer;
    }

    DcmDicomOptions m_options;
    DcmCodecParams m_params;
    testsupport::TempDir m_received;
};

struct ContextCase {
    const char* name;
    const char* sopClass;
    E_TransferSyntax xfer;
    std::vector<std::pair<int, std::vector<std::string>>> expected;
};

const std::vector<std::string> kUncompressed = {UID_LittleEndianExplicitTransferSyntax,
                                                UID_BigEndianExplicitTransferSyntax,
                                                UID_LittleEndianImplicitTransferSyntax};

void PrintTo(const ContextCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoreContexts : public testing::TestWithParam<ContextCase> {};

TEST_P(StoreContexts, ProposesTheContextsOfItsTransfer)
{
    const ContextCase& c = GetParam();
    DcmTransfer transfer(1, DcmStation(), QString::fromLatin1(c.sopClass), c.xfer);
    DcmDicomOptions options;
    DcmCodecParams params;
    DcmStoreSCU scu(1, 1);
    // Connect keeps the transfer even when it cannot reach anyone.
    DcmStation nowhere;
    nowhere.SetHost(QStringLiteral("127.0.0.1"));
    nowhere.SetPort(testsupport::FreeLocalPort());
    transfer.SetDestination(nowhere);
    options.SetAcseTimeout(5);
    EXPECT_TRUE(scu.Connect(&options, &transfer, &params).bad());

    T_ASC_Parameters* parameters = nullptr;
    ASSERT_TRUE(ASC_createAssociationParameters(&parameters, ASC_DEFAULTMAXPDU).good());
    ASSERT_TRUE(scu.AddPresentationContexts(parameters).good());
    ASSERT_EQ(ASC_countPresentationContexts(parameters), int(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
        T_ASC_PresentationContext pc;
        ASSERT_TRUE(ASC_getPresentationContext(parameters, int(i), &pc).good());
        EXPECT_EQ(pc.presentationContextID, c.expected[i].first);
        EXPECT_STREQ(pc.abstractSyntax, c.sopClass);
        EXPECT_EQ(pc.proposedRole, ASC_SC_ROLE_SCU);
        std::vector<std::string> syntaxes;
        for (int s = 0; s < pc.transferSyntaxCount; ++s)
            syntaxes.emplace_back(pc.proposedTransferSyntaxes[s]);
        EXPECT_EQ(syntaxes, c.expected[i].second);
    }
    ASC_destroyAssociationParameters(&parameters);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoreContexts,
    testing::Values(
        ContextCase{"ImageExplicit", UID_CTImageStorage, EXS_LittleEndianExplicit, {{1, kUncompressed}}},
        ContextCase{"ImageJ2k",
                    UID_CTImageStorage,
                    EXS_JPEG2000LosslessOnly,
                    {{1, {UID_JPEG2000LosslessOnlyTransferSyntax}}, {3, kUncompressed}}},
        ContextCase{"ImageImplicit",
                    UID_MRImageStorage,
                    EXS_LittleEndianImplicit,
                    {{1, {UID_LittleEndianImplicitTransferSyntax}}, {3, kUncompressed}}},
        ContextCase{"ReportJpeg",
                    UID_BasicTextSRStorage,
                    EXS_JPEGProcess1,
                    {{1, {UID_DeflatedExplicitVRLittleEndianTransferSyntax}}, {3, kUncompressed}}},
        ContextCase{"ReportImplicit", UID_BasicTextSRStorage, EXS_LittleEndianImplicit, {{1, kUncompressed}}}),
    [](const testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

// What arrives at storescp for each kind of station: the syntax the station accepted, with
// the pixels of the source.
struct SendCase {
    const char* name;
    std::vector<std::string> storescpOptions;
    const char* file;
    E_TransferSyntax transferSyntax;
    E_TransferSyntax expectedReceived;
};

void PrintTo(const SendCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoreSend : public StoreTest, public testing::WithParamInterface<SendCase> {};

TEST_P(StoreSend, StationGetsItsSyntaxAndTheSamePixels)
{
    const SendCase& c = GetParam();
    auto peer = StartStorescp(c.storescpOptions);
    ASSERT_TRUE(peer->started());
    auto file = LoadPydicom(c.file);
    ASSERT_TRUE(file);
    OFString sopClass, instance;
    file->getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
    file->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance);
    DcmDataset original(*file->getDataset());
    const std::vector<Uint8> expected = DecodedPixels(&original);
    ASSERT_FALSE(expected.empty());

    DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", sopClass.c_str(), c.transferSyntax);
    DcmStoreSCU scu(1, transfer.GetId());
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    const OFCondition cond = scu.TransferDataset(file->getDataset());
    EXPECT_TRUE(cond.good()) << cond.text();
    EXPECT_EQ(scu.GetLastStatus(), STATUS_Success);
    // What the caller records: the syntax of the context the dataset went in.
    EXPECT_EQ(scu.GetLastSentSyntax(), c.expectedReceived);
    scu.Disconnect(cond);

    auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    DcmDataset* dataset = received[0]->getDataset();
    EXPECT_EQ(dataset->getOriginalXfer(), c.expectedReceived) << DcmXfer(dataset->getOriginalXfer()).getXferName();
    OFString receivedInstance;
    dataset->findAndGetOFString(DCM_SOPInstanceUID, receivedInstance);
    EXPECT_EQ(receivedInstance, instance);
    EXPECT_TRUE(DecodedPixels(dataset) == expected) << "pixels differ at the station";
}

INSTANTIATE_TEST_SUITE_P(
    Stations, StoreSend,
    testing::Values(
        // The station takes the transfer's compressed syntax: the dataset is compressed first.
        SendCase{"AcceptsAllCompresses", {"+xa"}, "CT_small.dcm", EXS_JPEG2000LosslessOnly, EXS_JPEG2000LosslessOnly},
        SendCase{"AcceptsAllJpegLs", {"+xa"}, "MR_small.dcm", EXS_JPEGLSLossless, EXS_JPEGLSLossless},
        SendCase{"AcceptsAllRle", {"+xa"}, "SC_rgb_rle.dcm", EXS_RLELossless, EXS_RLELossless},
        // Already in the syntax: sent as it is.
        SendCase{"AcceptsAllAlreadyCompressed", {"+xa"}, "MR_small_jp2klossless.dcm", EXS_JPEG2000LosslessOnly,
                 EXS_JPEG2000LosslessOnly},
        // Context 1 refused, the uncompressed context 3 accepted: decompressed on the way.
        SendCase{"UncompressedOnlyDecompresses", {}, "MR_small_jp2klossless.dcm", EXS_JPEG2000LosslessOnly,
                 EXS_LittleEndianExplicit},
        SendCase{"UncompressedOnlyLeavesNative", {}, "CT_small.dcm", EXS_JPEG2000LosslessOnly,
                 EXS_LittleEndianExplicit},
        SendCase{"ImplicitOnly", {"+xi"}, "SC_rgb_jpeg_dcmtk.dcm", EXS_JPEGProcess1, EXS_LittleEndianImplicit},
        // Signed pixels cannot be near-lossless JPEG-LS: the fall-back syntax carries them.
        SendCase{"FallBackAfterFailedConversion", {"+xa"}, "CT_small.dcm", EXS_JPEGLSLossy,
                 EXS_LittleEndianExplicit}),
    [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

TEST_F(StoreTest, FallBackIsLoggedAndUsesTheFallBackContext)
{
    auto peer = StartStorescp({"+xa"});
    auto file = LoadPydicom("CT_small.dcm");
    ASSERT_TRUE(file);
    DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", UID_CTImageStorage, EXS_JPEGLSLossy);
    nettest::LogCapture log;
    DcmStoreSCU scu(4, 5);
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    EXPECT_TRUE(scu.TransferDataset(file->getDataset()).good());
    scu.Disconnect(EC_Normal);
    EXPECT_TRUE(log.Contains("[4] <5>: Conversion failed, try fall back syntax ("));
    EXPECT_TRUE(log.Contains("[4] <5>: Transfer syntax is 'Little Endian Explicit' (1.2.840.10008.1.2.1)"));
}

TEST_F(StoreTest, MissingOrTooLongInstanceUidIsReplaced)
{
    auto peer = StartStorescp({});
    SetUidRoot("1.2.826.0.1.3680043.9.7777");
    const std::string tooLong(65, '1');
    for (const char* value : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
        auto file = LoadPydicom("CT_small.dcm");
        ASSERT_TRUE(file);
        if (value)
            file->getDataset()->putAndInsertString(DCM_SOPInstanceUID, value);
        else
            delete file->getDataset()->remove(DCM_SOPInstanceUID);
        DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", UID_CTImageStorage, EXS_LittleEndianExplicit);
        nettest::LogCapture log;
        DcmStoreSCU scu(1, 2);
        ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
        EXPECT_TRUE(scu.TransferDataset(file->getDataset()).good());
        scu.Disconnect(EC_Normal);

        OFString uid;
        file->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        EXPECT_EQ(uid.substr(0, 27), "1.2.826.0.1.3680043.9.7777.");
        EXPECT_LE(uid.size(), 64u);
        // The warning, the old value and the new UID, in this order.
        const auto messages = log.Messages();
        auto at = [&](const std::string& text) {
            for (size_t i = 0; i < messages.size(); ++i)
                if (messages[i].find(text) != std::string::npos)
                    return int(i);
            return -1;
        };
        const int warn = at("[1] <2>: Missing or invalid SOP Instance UID in dataset (generate new UID)");
        const int debug = at("[1] <2>: Current value of SOP Instance UID: ");
        const int info = at(std::string("[1] <2>: Replace SOP Instance UID: ") + uid.c_str());
        EXPECT_GE(warn, 0);
        EXPECT_GT(debug, warn);
        EXPECT_GT(info, debug);
    }
    auto received = Received();
    ASSERT_EQ(received.size(), 3u);
    for (auto& file : received) {
        OFString uid;
        file->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        EXPECT_EQ(uid.substr(0, 27), "1.2.826.0.1.3680043.9.7777.");
    }
}

TEST_F(StoreTest, RefusingStationLeavesNoAssociation)
{
    auto peer = StartStorescp({"--refuse"});
    DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", UID_CTImageStorage, EXS_LittleEndianExplicit);
    nettest::LogCapture log;
    DcmStoreSCU scu(3, 4);
    EXPECT_TRUE(scu.Connect(&m_options, &transfer, &m_params).bad());
    EXPECT_FALSE(scu.IsAssociated());
    EXPECT_TRUE(log.Contains("<3-4>: Can not connect to STORESCP@127.0.0.1:" + std::to_string(peer->port()) + " ("));
    // The peer's own reason, in the log and in the condition the caller records.
    EXPECT_TRUE(log.Contains("'STORESCP' rejected the association request (Result: Rejected Permanent, Source: "
                             "Service User, Reason: No Reason)"));
    EXPECT_TRUE(log.Contains("(DUL Association Rejected (Result: Rejected Permanent, Source: Service User"));
    auto file = LoadPydicom("CT_small.dcm");
    EXPECT_EQ(scu.TransferDataset(file->getDataset()), DIMSE_ILLEGALASSOCIATION);
    EXPECT_TRUE(log.Contains("[3] <4>: Association gone"));
}

// A storescp configuration under which it accepts CT images in JPEG Lossless only, written into
// folder; the profile is "JpegOnly".
std::string JpegLosslessOnlyProfile(const std::string& folder)
{
    const std::string path = folder + "/jpeg-only.cfg";
    std::ofstream(path) << "[[TransferSyntaxes]]\n[JpegLosslessOnly]\n"
                           "TransferSyntax1 = JPEGLossless:Non-hierarchical-1stOrderPrediction\n"
                           "[[PresentationContexts]]\n[CtJpegLossless]\n"
                           "PresentationContext1 = CTImageStorage\\JpegLosslessOnly\n"
                           "[[Profiles]]\n[JpegOnly]\nPresentationContexts = CtJpegLossless\n";
    return path;
}

// A station that accepts the SOP class in none of the syntaxes offered: no association, and the
// client names the SOP class and what it offered, for the reason the caller records.
TEST_F(StoreTest, StationThatAcceptsNoneOfTheSyntaxesIsNamedWithWhatWasOffered)
{
    const std::string uncompressed = "Little Endian Explicit (1.2.840.10008.1.2.1), Big Endian Explicit "
                                     "(1.2.840.10008.1.2.2), Little Endian Implicit (1.2.840.10008.1.2)";
    struct Case {
        E_TransferSyntax xfer;
        std::string offered;
    };
    for (const Case& c : {Case{EXS_LittleEndianExplicit, uncompressed},
                          Case{EXS_JPEG2000LosslessOnly, "JPEG 2000 (Lossless only) (1.2.840.10008.1.2.4.90), " + uncompressed}}) {
        SCOPED_TRACE(c.offered);
        auto peer = StartStorescp({"-xf", JpegLosslessOnlyProfile(m_received.path()), "JpegOnly"});
        ASSERT_TRUE(peer->started());
        DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", UID_CTImageStorage, c.xfer);
        nettest::LogCapture log;
        DcmStoreSCU scu(3, 4);
        EXPECT_EQ(scu.Connect(&m_options, &transfer, &m_params), DIMSE_NOVALIDPRESENTATIONCONTEXTID);
        EXPECT_FALSE(scu.IsAssociated());
        EXPECT_EQ(scu.DescribeSopClass(), "CTImageStorage (1.2.840.10008.5.1.4.1.1.2)");
        EXPECT_EQ(scu.DescribeOfferedSyntaxes(), c.offered);
        EXPECT_TRUE(log.Contains("<3-4>: The station STORESCP accepts none of the transfer syntaxes offered for "
                                 "CTImageStorage (1.2.840.10008.5.1.4.1.1.2): " + c.offered));
    }
}

TEST_F(StoreTest, BadArgumentsAreRefused)
{
    nettest::LogCapture log;
    DcmStoreSCU scu(1, 2);
    DcmTransfer transfer;
    EXPECT_EQ(scu.Connect(nullptr, &transfer, &m_params), EC_IllegalParameter);
    EXPECT_EQ(scu.Connect(&m_options, nullptr, &m_params), EC_IllegalParameter);
    EXPECT_EQ(scu.Connect(&m_options, &transfer, nullptr), EC_IllegalParameter);
    EXPECT_TRUE(log.Contains("<1-2>: Cannot connect (illegal parameter)"));
    std::string uid;
    EXPECT_EQ(scu.replaceInstanceUID("", nullptr, uid), EC_IllegalCall);
}

// Failure statuses fail the instance with the status as reason; warnings count as sent. The
// association stays usable, and local failures leave it intact to be released in order. The
// work given to run while waiting runs once per dataset that went out, before its answer.
TEST_F(StoreTest, StatusesDecideWhetherAnInstanceWasSent)
{
    struct StatusCase {
        Uint16 status;
        bool sent;
        const char* reason;
    };
    for (const StatusCase& c : {StatusCase{0xA700, false, "C-STORE failure status 0xa700: Refused: OutOfResources"},
                                StatusCase{0xC000, false, "C-STORE failure status 0xc000: Error: CannotUnderstand"},
                                StatusCase{0xB000, true, nullptr}, StatusCase{0x0000, true, nullptr}}) {
        SCOPED_TRACE(c.status);
        auto peer = StartStorePeer(c.status);
        ASSERT_TRUE(peer->started());
        DcmTransfer transfer = MakeTransfer(*peer, "STOREPEER", UID_CTImageStorage, EXS_LittleEndianExplicit);
        DcmStoreSCU scu(1, 2);
        ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
        OFCondition last;
        std::vector<Uint16> statusWhileWaiting;
        const auto whileWaiting = [&] { statusWhileWaiting.push_back(scu.GetLastStatus()); };
        for (int i = 0; i < 2; ++i) {
            auto file = LoadPydicom("CT_small.dcm");
            last = scu.TransferDataset(file->getDataset(), whileWaiting);
            EXPECT_EQ(last.good(), c.sent);
            EXPECT_EQ(scu.GetLastStatus(), c.status);
            if (c.reason) {
                EXPECT_STREQ(last.text(), c.reason);
            }
        }
        // A local failure: no SOP Class UID.
        auto bare = LoadPydicom("CT_small.dcm");
        delete bare->getDataset()->remove(DCM_SOPClassUID);
        last = scu.TransferDataset(bare->getDataset(), whileWaiting);
        EXPECT_TRUE(last.bad());
        EXPECT_EQ(statusWhileWaiting, (std::vector<Uint16>{0xFFFF, 0xFFFF}));
        scu.Disconnect(last);
        EXPECT_TRUE(nettest::WaitForOutput(*peer, "C-STORE-RQ MessageID=2 "));
        EXPECT_TRUE(nettest::WaitForOutput(*peer, "RELEASE"));
        EXPECT_EQ(peer->output().find("ABORT"), std::string::npos);
    }
}

// A peer that aborts every association on its first C-STORE: each instance fails alone on an
// association opened again for it, until three exchanges in a row broke off; the rest fail at
// once without another attempt, and the process lives on.
TEST_F(StoreTest, PeerAbortFailsTheRestAndNeverEndsTheProcess)
{
    auto peer = StartStorescp({"--abort-after"});
    DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", UID_CTImageStorage, EXS_LittleEndianExplicit);
    nettest::LogCapture log;
    DcmStoreSCU scu(1, 2);
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    OFCondition last;
    for (int i = 0; i < 6; ++i) {
        auto file = LoadPydicom("CT_small.dcm");
        last = scu.TransferDataset(file->getDataset());
        EXPECT_TRUE(last.bad());
    }
    EXPECT_EQ(std::string(last.text()).rfind("Association lost, not opened again (3 exchanges in a row broke off", 0),
              0u)
        << last.text();
    EXPECT_TRUE(log.Contains("[1] <2>: C-STORE failed ("));
    EXPECT_EQ(log.Count("Requesting Association"), 3);
    scu.Disconnect(last);
    EXPECT_FALSE(scu.IsAssociated());
    // Still here, and the next transfer can go to a working station.
    auto good = StartStorescp({});
    DcmTransfer next = MakeTransfer(*good, "STORESCP", UID_CTImageStorage, EXS_LittleEndianExplicit);
    DcmStoreSCU again(1, 3);
    ASSERT_TRUE(again.Connect(&m_options, &next, &m_params).good());
    auto file = LoadPydicom("CT_small.dcm");
    EXPECT_TRUE(again.TransferDataset(file->getDataset()).good());
}

// Copies of CT_small.dcm with instance UIDs of their own, loaded as the media transfer loads
// a medium's files: values over 4 KiB (the pixel data) stay in the file until they are sent.
struct LazyCopy {
    std::string path;
    std::string uid;
    std::unique_ptr<DcmFileFormat> file;
};

std::vector<LazyCopy> LazyCopies(const std::string& folder, int count)
{
    std::vector<LazyCopy> copies;
    for (int i = 0; i < count; ++i) {
        auto source = LoadPydicom("CT_small.dcm");
        char uid[100];
        dcmGenerateUniqueIdentifier(uid);
        source->getDataset()->putAndInsertString(DCM_SOPInstanceUID, uid);
        source->getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid);
        LazyCopy copy;
        copy.path = folder + "/ct" + std::to_string(i) + ".dcm";
        copy.uid = uid;
        EXPECT_TRUE(source->saveFile(copy.path.c_str(), EXS_LittleEndianExplicit).good());
        copy.file = std::make_unique<DcmFileFormat>();
        EXPECT_TRUE(copy.file->loadFile(copy.path.c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).good());
        copies.push_back(std::move(copy));
    }
    return copies;
}

std::set<std::string> ReceivedUids(const std::vector<std::unique_ptr<DcmFileFormat>>& files)
{
    std::set<std::string> uids;
    for (const auto& file : files) {
        OFString uid;
        file->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        uids.insert(uid.c_str());
    }
    return uids;
}

// A file that cannot be read to its end when it is sent (cut inside its pixel data after it
// was loaded, as a disc with a bad sector or a medium pulled out): that instance fails with the
// reason before any of it goes out, and every other one arrives over the same association.
TEST_F(StoreTest, InstanceThatCannotBeReadToItsEndFailsAloneAndTheRestArrive)
{
    auto peer = StartStorescp({});
    testsupport::TempDir folder;
    const bool lenient = dcmIgnoreParsingErrors.get();
    dcmIgnoreParsingErrors.set(OFTrue); // as the program runs
    auto copies = LazyCopies(folder.path(), 5);
    std::filesystem::resize_file(copies[2].path, std::filesystem::file_size(copies[2].path) - 16000);

    DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", UID_CTImageStorage, EXS_LittleEndianExplicit);
    nettest::LogCapture log;
    DcmStoreSCU scu(1, 2);
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    OFCondition last;
    for (size_t i = 0; i < copies.size(); ++i) {
        last = scu.TransferDataset(copies[i].file->getDataset());
        EXPECT_EQ(last.good(), i != 2) << i << ": " << last.text();
        if (i == 2) {
            EXPECT_STREQ(last.text(), "Cannot read the instance to its end (Invalid stream)");
        }
    }
    scu.Disconnect(last);
    dcmIgnoreParsingErrors.set(lenient);
    EXPECT_EQ(log.Count("Requesting Association"), 1);
    EXPECT_EQ(ReceivedUids(Received()),
              (std::set<std::string>{copies[0].uid, copies[1].uid, copies[3].uid, copies[4].uid}));
}

// A message that breaks off in the middle (here the peer aborts while the third dataset is on
// its way) fails that instance alone: the association is opened again for the next one and
// every other instance arrives.
TEST_F(StoreTest, ExchangeBrokenMidMessageFailsOneInstanceAndTheRestArrive)
{
    auto peer = StartStorePeer(STATUS_Success, {"--abort-once", "2"});
    ASSERT_TRUE(peer->started());
    testsupport::TempDir folder;
    auto copies = LazyCopies(folder.path(), 5);
    DcmTransfer transfer = MakeTransfer(*peer, "STOREPEER", UID_CTImageStorage, EXS_LittleEndianExplicit);
    nettest::LogCapture log;
    DcmStoreSCU scu(1, 2);
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    OFCondition last;
    for (size_t i = 0; i < copies.size(); ++i) {
        last = scu.TransferDataset(copies[i].file->getDataset());
        EXPECT_EQ(last.good(), i != 2) << i << ": " << last.text();
    }
    scu.Disconnect(last);
    EXPECT_TRUE(log.Contains("[1] <2>: Opening the association again ("));
    EXPECT_EQ(log.Count("Requesting Association"), 2);
    EXPECT_TRUE(nettest::WaitForOutput(*peer, "RELEASE"));
    // The peer prints "C-STORE-RQ MessageID=N Instance=UID" for each one it kept.
    std::set<std::string> kept;
    std::istringstream lines(peer->output());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("C-STORE-RQ ", 0) == 0)
            kept.insert(line.substr(line.find(" Instance=") + 10));
    EXPECT_EQ(kept, (std::set<std::string>{copies[0].uid, copies[1].uid, copies[3].uid, copies[4].uid}));
}

// A peer that dies in the middle of a transfer: the instance on the way fails, the association
// is tried again a few times, and then the rest fail at once with the reason.
TEST_F(StoreTest, PeerThatDiesMidTransferFailsTheRestAfterAFewAttempts)
{
    auto peer = StartStorescp({"--exec-sync", "--exec-on-reception", "kill $PPID"});
    DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", UID_CTImageStorage, EXS_LittleEndianExplicit);
    nettest::LogCapture log;
    DcmStoreSCU scu(1, 2);
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    std::vector<bool> sent;
    OFCondition last;
    for (int i = 0; i < 20; ++i) {
        auto file = LoadPydicom("CT_small.dcm");
        char uid[100];
        file->getDataset()->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
        last = scu.TransferDataset(file->getDataset());
        sent.push_back(last.good());
    }
    scu.Disconnect(last);
    // The first arrives; the peer may die before or after its answer to the second.
    EXPECT_TRUE(sent[0]);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), true), 1 + (sent[1] ? 1 : 0));
    EXPECT_LE(log.Count("Requesting Association"), 1 + 3 + 1);
    EXPECT_EQ(std::string(last.text()).rfind("Association lost, not opened again (3 attempts failed, last: ", 0), 0u)
        << last.text();
    EXPECT_FALSE(scu.IsAssociated());
}

TEST_F(StoreTest, NonImageClassGoesDeflated)
{
    auto peer = StartStorescp({"+xa"});
    auto file = LoadPydicom("reportsi.dcm");
    ASSERT_TRUE(file);
    OFString sopClass;
    file->getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
    DcmTransfer transfer = MakeTransfer(*peer, "STORESCP", sopClass.c_str(), EXS_JPEGProcess1);
    DcmStoreSCU scu(1, 2);
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    EXPECT_TRUE(scu.TransferDataset(file->getDataset()).good());
    EXPECT_TRUE(scu.TransferDataset(nullptr) == DIMSE_BADDATA);
    scu.Disconnect(EC_Normal);
    auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->getDataset()->getOriginalXfer(), EXS_DeflatedLittleEndianExplicit);
}

// The client's own wait for the answer: a peer that stays silent after the C-STORE request
// ends the wait at the DIMSE timeout or at the caller's stop request, and an answer under
// another message id is no answer. Each fails the instance with a clear condition, and the
// association, broken, carries nothing more and is aborted.
struct AnswerCase {
    const char* name;
    std::vector<std::string> peerOptions;
    Sint32 dimseTimeout;
    bool stopAfterASecond;
    OFConditionConst expected;
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoreAnswerLoop : public StoreTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(StoreAnswerLoop, NoFittingAnswerFailsTheInstanceWithoutHanging)
{
    const AnswerCase& c = GetParam();
    auto peer = StartStorePeer(STATUS_Success, c.peerOptions);
    ASSERT_TRUE(peer->started());
    m_options.SetDimseTimeout(c.dimseTimeout);
    m_options.SetAcseTimeout(2); // a silent peer never answers the association opened again
    DcmTransfer transfer = MakeTransfer(*peer, "STOREPEER", UID_CTImageStorage, EXS_LittleEndianExplicit);
    nettest::LogCapture log;
    std::atomic<bool> stop{false};
    DcmStoreSCU scu(1, 2);
    scu.SetStopFlag(&stop);
    ASSERT_TRUE(scu.Connect(&m_options, &transfer, &m_params).good());
    std::thread stopper;
    if (c.stopAfterASecond)
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            stop = true;
        });
    auto file = LoadPydicom("CT_small.dcm");
    const OFCondition cond = scu.TransferDataset(file->getDataset());
    if (stopper.joinable())
        stopper.join();
    EXPECT_EQ(cond, OFCondition(c.expected)) << cond.text();
    EXPECT_EQ(scu.GetLastStatus(), 0xFFFF);
    EXPECT_TRUE(log.Contains(std::string("[1] <2>: C-STORE failed (") + cond.text() + ")"));
    // The next instance gets an association opened again, which this peer cannot serve either.
    auto next = LoadPydicom("CT_small.dcm");
    EXPECT_TRUE(scu.TransferDataset(next->getDataset()).bad());
    scu.Disconnect(cond);
    EXPECT_FALSE(scu.IsAssociated());
    EXPECT_TRUE(nettest::WaitForOutput(*peer, "C-STORE-RQ MessageID=1 "));
    if (!c.peerOptions.empty() && c.peerOptions[0] == "--wrong-id") {
        EXPECT_TRUE(nettest::WaitForOutput(*peer, "ABORT"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, StoreAnswerLoop,
    testing::Values(AnswerCase{"SilentUntilTimeout", {"--silent"}, 2, false, DIMSE_NODATAAVAILABLE},
                    AnswerCase{"SilentUntilStop", {"--silent"}, 0, true, NET_EC_StopRequested},
                    AnswerCase{"WrongMessageId", {"--wrong-id"}, 30, false, NET_EC_UnexpectedResponse}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

} // namespace
