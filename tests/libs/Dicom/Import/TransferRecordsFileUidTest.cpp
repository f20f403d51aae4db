// A DICOMDIR record naming another SOP Instance UID than its file: the row, the content tree and
// the log speak of the file that was read and sent.
#include "LogCapture.h"
#include "MediaTransferTestFixture.h"

#include <set>

using namespace importtest;

namespace {

class TransferRecordsFileUidTest : public ImportFixture {
protected:
    std::set<std::string> Tree() const
    {
        std::set<std::string> uids;
        for (const auto& patient : content.patients)
            for (const auto& study : *patient)
                for (const auto& series : *study)
                    for (const auto& instance : *series)
                        uids.insert(instance->GetSOPInstanceUID().toStdString());
        return uids;
    }
};

TEST_F(TransferRecordsFileUidTest, RowAndTreeTakeTheUidOfTheFileThatWasSent)
{
    MakeFiles(medium / "IMAGES");
    ASSERT_EQ(Shell("cd '" + medium.string() + "' && dcmmkdir -q +I -Nxc +r IMAGES"), 0);
    // Changed after the directory was written: its record still names the old UID.
    const fs::path changed = medium / "IMAGES" / "IMG00002";
    const std::string recordUid = SopInstanceUid(changed);
    const std::string fileUid = "1.2.826.0.1.3680043.2.1143.22.3";
    ASSERT_EQ(Shell("dcmodify -q -nb -m '(0008,0018)=" + fileUid + "' '" + changed.string() + "'"), 0);
    config.usedicomdir = true;
    auto peer = StartStorescp("a");
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    AddStation(QStringLiteral("Archive"), peer->port());
    ASSERT_EQ(Scan(), 0u);
    // Read through the DICOMDIR: the tree holds what the record names.
    bool named = false;
    for (const QString& path : InstancePaths(content))
        named = named || fs::path(path.toStdString()).filename() == "IMG00002";
    ASSERT_TRUE(named);
    ASSERT_EQ(Tree().count(recordUid), 1u);

    const testsupport::LogCapture log;
    EXPECT_EQ(Transfer(), 0u);
    std::set<std::string> arrived;
    for (const fs::path& file : FilesIn(received["a"]))
        arrived.insert(SopInstanceUid(file));
    std::set<std::string> recorded;
    for (const auto& row : Rows()) {
        EXPECT_TRUE(row.status);
        recorded.insert(row.instanceUid.toStdString());
    }
    EXPECT_EQ(recorded, arrived);
    EXPECT_EQ(recorded.count(fileUid), 1u);
    EXPECT_EQ(recorded.count(recordUid), 0u);
    EXPECT_EQ(Tree(), arrived);
    int warnings = 0;
    for (const std::string& line : log.Lines())
        if (line.rfind("WARN", 0) == 0 && line.find("IMG00002") != std::string::npos &&
            line.find(recordUid) != std::string::npos && line.find(fileUid) != std::string::npos)
            ++warnings;
    EXPECT_EQ(warnings, 1);
}

} // namespace
