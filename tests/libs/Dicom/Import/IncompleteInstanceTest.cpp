// Files cut short, under the toolkit's lenient parsing switches that the program sets at start:
// each fails alone with its reason and never goes out; intact real files are never taken for cut.
#include "Dicom/Import/DcmInstanceCompleteness.h"
#include "MediaTransferTestFixture.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cstring>
#include <set>

using namespace importtest;

namespace {

// The toolkit's parsing switches as the program sets them from its default options.
class LenientParsing {
public:
    LenientParsing()
        : ignore(dcmIgnoreParsingErrors.get()), implicit(dcmAcceptUnexpectedImplicitEncoding.get()),
          detect(dcmAutoDetectDatasetXfer.get()), metaLength(dcmIgnoreFileMetaInformationGroupLength.get()),
          convert(dcmConvertUndefinedLengthOBOWtoSQ.get())
    {
        dcmIgnoreParsingErrors.set(OFTrue);
        dcmAcceptUnexpectedImplicitEncoding.set(OFTrue);
        dcmAutoDetectDatasetXfer.set(OFTrue);
        dcmIgnoreFileMetaInformationGroupLength.set(OFTrue);
        dcmConvertUndefinedLengthOBOWtoSQ.set(OFTrue);
    }
    ~LenientParsing()
    {
        dcmIgnoreParsingErrors.set(ignore);
        dcmAcceptUnexpectedImplicitEncoding.set(implicit);
        dcmAutoDetectDatasetXfer.set(detect);
        dcmIgnoreFileMetaInformationGroupLength.set(metaLength);
        dcmConvertUndefinedLengthOBOWtoSQ.set(convert);
    }
    LenientParsing(const LenientParsing&) = delete;
    LenientParsing& operator=(const LenientParsing&) = delete;

private:
    OFBool ignore, implicit, detect, metaLength, convert;
};

std::string Read(const fs::path& path)
{
    return testsupport::ReadFileBytes(path.string());
}

void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(testsupport::WriteFileBytes(path.string(), bytes));
}

std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Offset of the pixel data's explicit VR little endian header (OB or OW) in a file without icons.
std::size_t PixelDataHeader(const std::string& bytes)
{
    const std::size_t at = bytes.find(std::string("\xE0\x7F\x10\x00O", 5));
    EXPECT_NE(at, std::string::npos);
    return at;
}

// Native pixel data whose element is whole but shorter than rows x columns x ... say: the value
// and its length field both lose cut bytes.
std::string ShortenNativePixelData(std::string bytes, std::uint32_t cut)
{
    const std::size_t header = PixelDataHeader(bytes);
    const std::uint32_t length = Le32(bytes, header + 8);
    PutLe32(bytes, header + 8, length - cut);
    // Whatever follows the pixel data stays.
    bytes.erase(header + 12 + length - cut, cut);
    return bytes;
}

// Encapsulated pixel data without its last fragment; the sequence delimiter stays.
std::string DropLastFragment(const std::string& bytes)
{
    std::size_t at = PixelDataHeader(bytes) + 12;
    std::size_t last = at;
    while (at + 8 <= bytes.size() && Le32(bytes, at) == 0xE000FFFEu) {
        last = at;
        at += 8 + Le32(bytes, at + 4);
    }
    return bytes.substr(0, last) + bytes.substr(at);
}

std::string Check(const fs::path& path)
{
    DcmFileFormat file;
    const OFCondition loaded =
        file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
    if (loaded.bad())
        return std::string("load failed: ") + loaded.text();
    return FindIncompleteness(file, path.c_str());
}

// Every real file the program reads and sends today passes: big endian, deflated, multi-frame,
// odd lengths padded, encapsulated in every syntax, no meta header, images without pixel data.
TEST(InstanceCompletenessTest, IntactRealFilesAreWhole)
{
    LenientParsing lenient;
    // Cut for real; and a file the toolkit reads in a wrong syntax, whose first misread element
    // claims more bytes than the file holds (a strict read refuses it too).
    const std::set<std::string> broken = {"MR_truncated.dcm", "no_meta.dcm"};
    int checked = 0;
    for (const char* folder : {"test_files", "charset_files", "palettes"})
        for (const auto& entry : fs::directory_iterator(testsupport::PydicomFile(folder))) {
            if (entry.path().extension() != ".dcm")
                continue;
            const std::string name = entry.path().filename().string();
            const std::string found = Check(entry.path());
            if (found.rfind("load failed", 0) == 0)
                continue; // never sent: the load itself fails it
            ++checked;
            if (broken.count(name) != 0)
                EXPECT_NE(found.find("cut short"), std::string::npos) << name << ": " << found;
            else
                EXPECT_EQ(found, "") << name;
        }
    EXPECT_GT(checked, 80);
}

TEST(InstanceCompletenessTest, CutFilesOfEveryPixelKindAreFound)
{
    LenientParsing lenient;
    testsupport::TempDir dir;
    const auto real = [](const char* name) { return Read(testsupport::PydicomFile(std::string("test_files/") + name)); };
    const std::string ct = real("CT_small.dcm");
    const std::string j2k = real("JPEG2000.dcm");
    const std::string rle = real("SC_rgb_rle_2frame.dcm");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"native cut inside the pixel data", ct.substr(0, ct.size() - 4000), "File cut short: a value runs past"},
        {"native cut in the middle", ct.substr(0, ct.size() / 2), "File cut short: a value runs past"},
        {"native shorter than its attributes", ShortenNativePixelData(ct, 200),
         "Pixel data shorter than its attributes say (32568 of 32768 bytes)"},
        {"fragments end without delimiter", j2k.substr(0, j2k.size() - 8),
         "File cut short: a sequence or the pixel data's fragments end without their delimiter"},
        {"fragment cut at its start", j2k.substr(0, PixelDataHeader(j2k) + 12 + 8 + Le32(j2k, PixelDataHeader(j2k) + 16)),
         "File cut short: a sequence or the pixel data's fragments end"},
        {"fewer fragments than frames", DropLastFragment(rle), "File cut short: 1 pixel data fragment(s) for 2 frame(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = fs::path(dir.path()) / "cut";
        Write(path, c.bytes);
        const std::string found = Check(path);
        EXPECT_EQ(found.rfind(c.reason, 0), 0u) << found;
    }
}

class IncompleteInstanceTransferTest : public ImportFixture {
protected:
    LenientParsing lenient;
};

// Cut images of both pixel kinds in the middle of a medium: the others arrive, each cut one
// fails alone with its reason, and nothing of a cut one reaches the archive.
TEST_F(IncompleteInstanceTransferTest, CutImagesFailAloneAndTheRestArrives)
{
    const auto copy = [&](const char* real, const std::string& name) {
        const fs::path target = medium / "IMAGES" / name;
        CopyReal(real, target);
        EXPECT_EQ(Shell("dcmodify -q -nb -gin '" + target.string() + "'"), 0);
        return target;
    };
    for (const char* name : {"IM01", "IM02", "IM03", "IM04"})
        copy("CT_small.dcm", name);
    for (const char* name : {"IM05", "IM06", "IM07"})
        copy("JPEG2000.dcm", name);
    const fs::path nativeCut = medium / "IMAGES" / "IM02";
    const fs::path fragmentsCut = medium / "IMAGES" / "IM06";
    const std::string native = Read(nativeCut);
    Write(nativeCut, native.substr(0, native.size() - 5000));
    const std::string encapsulated = Read(fragmentsCut);
    Write(fragmentsCut, encapsulated.substr(0, encapsulated.size() - 8));
    const std::string cutNativeUid = SopInstanceUid(nativeCut);
    const std::string cutFragmentsUid = SopInstanceUid(fragmentsCut);
    ASSERT_FALSE(cutNativeUid.empty());
    ASSERT_FALSE(cutFragmentsUid.empty());

    auto peer = StartStorescp("a");
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    AddStation(QStringLiteral("Archive"), peer->port());
    ASSERT_EQ(Scan(), 0u);
    ASSERT_EQ(CountInstances(content), 7); // the cut files are read as DICOM files
    recorder.messages.clear();

    EXPECT_EQ(Transfer(), 1u);
    std::set<std::string> arrived;
    for (const fs::path& file : FilesIn(received["a"]))
        arrived.insert(SopInstanceUid(file));
    EXPECT_EQ(arrived.size(), 5u) << peer->output();
    EXPECT_EQ(arrived.count(cutNativeUid), 0u);
    EXPECT_EQ(arrived.count(cutFragmentsUid), 0u);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 7u);
    for (const auto& row : rows) {
        const std::string uid = row.instanceUid.toStdString();
        SCOPED_TRACE(uid);
        if (uid == cutNativeUid) {
            EXPECT_FALSE(row.status);
            // Read whole (it is small), the file fails its load; read in parts, the completeness check.
            EXPECT_TRUE(row.reason.startsWith(QStringLiteral("File cut short: a value runs past the end of the file")) ||
                        row.reason == QStringLiteral("Cannot load instance (Invalid stream)"))
                << row.reason.toStdString();
        } else if (uid == cutFragmentsUid) {
            EXPECT_FALSE(row.status);
            EXPECT_EQ(row.reason,
                      QStringLiteral("File cut short: a sequence or the pixel data's fragments end without their delimiter"));
        } else {
            EXPECT_TRUE(row.status);
            EXPECT_EQ(arrived.count(uid), 1u);
        }
    }
    ExpectTransferCounters(7, 5, 2);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 2);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
}

} // namespace
