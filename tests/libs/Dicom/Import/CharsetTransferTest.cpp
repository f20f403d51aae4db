// Values typed in the wizard or set in the options, sent through the media transfer into a real
// storage peer: what the received file declares and how every value of it reads.
#include "MediaTransferTestFixture.h"

#include <dcmtk/dcmdata/dcsequen.h>

#include <cstdio>

using namespace importtest;

namespace {

std::string Declared(const fs::path& file)
{
    DcmFileFormat format;
    if (format.loadFile(file.c_str()).bad())
        return "(unreadable)";
    if (!format.getDataset()->tagExists(DCM_SpecificCharacterSet))
        return "(absent)";
    OFString charset;
    format.getDataset()->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    return charset.c_str();
}

class CharsetTransferTest : public ImportFixture {
protected:
    // One MR instance (it declares no character set) on the medium.
    void SetUp() override
    {
        ImportFixture::SetUp();
        CopyReal("MR_small.dcm", medium / "mr1");
        ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + (medium / "mr1").string() + "'"), 0);
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
        config.modifydicomdata = true;
        config.modifyprofile = 1;
    }
};

// pydicom's reading of a file: each tag's value as it decodes it, one per line.
std::string PydicomValues(const fs::path& file, const std::vector<std::string>& expressions)
{
    std::string script = "import pydicom,sys\nds=pydicom.dcmread(sys.argv[1])\n";
    for (const std::string& expression : expressions)
        script += "print(str(" + expression + "))\n";
    const fs::path scriptFile = file.parent_path() / "read.py";
    std::FILE* out = std::fopen(scriptFile.c_str(), "w");
    if (out == nullptr)
        return {};
    std::fputs(script.c_str(), out);
    std::fclose(out);
    std::string output;
    FILE* pipe = ::popen(("/usr/bin/python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ::pclose(pipe);
    fs::remove(scriptFile);
    return output;
}

// The medium's older values beyond ASCII, at the top and in a sequence item, in Latin-1: the MR
// declares no set (read as Latin-1), the CT declares ISO_IR 100.
void AddLatin1Values(const fs::path& file)
{
    ASSERT_EQ(Shell("dcmodify -q -nb -i '(0008,1030)=J\xE9r\xF4me' -i '(0008,1110)[0].(0008,0104)=K\xF6rper' '"
                    + file.string() + "'"),
              0);
}

constexpr const char* kHospital = "北京协和医院";
constexpr const char* kDepartment = "Radiologie \xF0\x9F\xA9\xBB";      // with an emoji (x-ray)
constexpr const char* kAddress = "东城区 帅府园一号\r\nBeijing 100730"; // two lines

TEST_F(CharsetTransferTest, TextOnlyUtf8HoldsArrivesAsTypedAndOlderValuesReadAsBefore)
{
    CopyReal("CT_small.dcm", medium / "ct1");
    ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + (medium / "ct1").string() + "'"), 0);
    AddLatin1Values(medium / "mr1");
    AddLatin1Values(medium / "ct1");
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    config.changeinstitution = true;
    config.institution.name = QString::fromUtf8(kHospital);
    config.institution.department = QString::fromUtf8(kDepartment);
    config.institution.address = QString::fromUtf8(kAddress);
    ASSERT_EQ(Scan(), 0u);
    // Typed in the wizard: a patient ID and an accession number in Chinese.
    for (const auto& patient : content.patients) {
        ASSERT_TRUE(patient->SetNewValue(DCM_PatientID, QStringLiteral("协和-0001")));
        EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), QStringLiteral("协和-0001"));
        for (const auto& study : *patient)
            ASSERT_TRUE(study->SetNewValue(DCM_AccessionNumber, QStringLiteral("检查7")));
    }
    recorder.messages.clear();

    EXPECT_EQ(Transfer(), 0u);
    ExpectTransferCounters(2, 2, 0);
    const std::vector<fs::path> files = FilesIn(received["a"]);
    ASSERT_EQ(files.size(), 2u) << peer->output();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(Declared(file), "ISO_IR 192");
        const std::string dump = testsupport::DumpAsUtf8(file.string());
        EXPECT_NE(dump.find(std::string("(0008,0080) LO [") + kHospital + "]"), std::string::npos) << dump;
        EXPECT_NE(dump.find(std::string("(0008,1040) LO [") + kDepartment + "]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,0020) LO [协和-0001]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0008,0050) SH [检查7]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0008,1030) LO [Jérôme]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0008,0104) LO [Körper]"), std::string::npos) << dump;
        EXPECT_EQ(PydicomValues(file, {"ds.InstitutionName", "ds.InstitutionalDepartmentName",
                                       "ds.InstitutionAddress.replace('\\r\\n', '|')",
                                       "ds.PatientID", "ds.AccessionNumber", "ds.StudyDescription",
                                       "ds.ReferencedStudySequence[0].CodeMeaning"}),
                  std::string(kHospital) + "\n" + kDepartment + "\n东城区 帅府园一号|Beijing 100730\n协和-0001\n检查7\nJérôme\nKörper\n");
    }
}

// Values that are all ASCII, typed in the wizard, add no character set to an instance that
// declares none.
TEST_F(CharsetTransferTest, AsciiValuesDeclareNoSet)
{
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    config.changeinstitution = true;
    config.institution.name = QStringLiteral("General Hospital");
    ASSERT_EQ(Scan(), 0u);
    for (const auto& patient : content.patients) {
        ASSERT_TRUE(patient->SetNewValue(DCM_PatientName, QStringLiteral("DOE^JOHN")));
        ASSERT_TRUE(patient->SetNewValue(DCM_PatientID, QStringLiteral("ID-1")));
        for (const auto& study : *patient) {
            ASSERT_TRUE(study->SetNewValue(DCM_StudyDescription, QStringLiteral("Head")));
            ASSERT_TRUE(study->SetNewValue(DCM_AccessionNumber, QStringLiteral("ACC1")));
        }
    }
    EXPECT_EQ(Transfer(), 0u);
    const std::vector<fs::path> files = FilesIn(received["a"]);
    ASSERT_EQ(files.size(), 1u) << peer->output();
    EXPECT_EQ(Declared(files[0]), "(absent)") << testsupport::DumpAsUtf8(files[0].string());
}

} // namespace
