// A medium whose files lie 1,000 bytes deep: every instance is sent into a real storage peer, its
// transfer row is recorded, and its instance row in the status database holds the whole path.
#include "MediaTransferTestFixture.h"

#include <set>
#include <string>

using namespace importtest;

TEST_F(ImportFixture, InstancesWithThousandBytePathsAreSentAndRecordedWhole)
{
    // Folders of at most 200 bytes each (the file system's limit is per name), down to where the
    // files' names bring every path to 1,000 bytes.
    const size_t fileName = std::string("IMG00001").size();
    fs::path folder = medium / "studies";
    while (folder.string().size() + 1 + fileName < 1000) {
        const size_t room = 1000 - fileName - folder.string().size() - 2;
        folder /= std::string(std::min<size_t>(room, 200), 'd');
    }
    MakeFiles(folder);
    for (const fs::path& file : FilesIn(medium))
        ASSERT_EQ(file.string().size(), 1000u) << file;

    auto peer = StartStorescp("a");
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    AddStation(QStringLiteral("Archive"), peer->port());
    EXPECT_EQ(Import(), 0u);
    EXPECT_EQ(CountFiles(received["a"]), kInstanceCount) << peer->output();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kInstanceCount));
    for (const auto& row : rows)
        EXPECT_TRUE(row.status) << row.reason.toStdString();

    // The worker stores the tree after sending: every instance row with its whole path.
    ASSERT_TRUE(status.AddContent(1, &content));
    DcmMediaContent stored(1, {});
    ASSERT_TRUE(status.GetMediaContent(1, &stored));
    std::set<std::string> paths;
    for (const auto& patient : stored.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series)
                    paths.insert(instance->GetFilePath().toStdString());
    std::set<std::string> expected;
    for (const fs::path& file : FilesIn(medium))
        expected.insert(file.string());
    EXPECT_EQ(paths, expected);
}
