#pragma once
// A medium of a good CT beside damaged images, sent to a real storescp on each road an image is
// decoded on (the disclaimer burned in, or converted for a station of uncompressed syntaxes):
// each damaged image fails alone with its reason and the sound ones arrive.
#include "MediaTransferTestFixture.h"

#include <QImage>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace importtest {

struct Road {
    const char* name;
    bool burnIn;                              // the disclaimer is burned into every image
    std::vector<std::string> storescpOptions; // default: uncompressed syntaxes only
};

inline void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

inline auto Roads()
{
    return ::testing::Values(Road{"disclaimerBurnIn", true, {"+xa"}}, Road{"conversion", false, {}});
}

inline void WriteBitmap(const std::string& path)
{
    QImage image(32, 16, QImage::Format_Mono);
    image.fill(0);
    for (int x = 0; x < 32; ++x)
        image.setPixel(x, x / 2, 1);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

class DamagedTransferFixture : public ImportFixture, public ::testing::WithParamInterface<Road> {
protected:
    // Sends the medium (a good CT beside the damaged files, and arriving - 1 sound files more) on
    // the road of the test to a real storescp: only the sound files arrive, each damaged file
    // fails alone and its reason passes reasonMatches (given the entry of damaged for its SOP
    // Instance UID).
    template <typename Matches>
    void SendAndExpectEachDamagedFailsAlone(const std::map<std::string, std::string>& damaged, Matches reasonMatches,
                                            int arriving = 1)
    {
        const Road& road = GetParam();
        auto peer = StartStorescp("a", road.storescpOptions);
        AddStation(QStringLiteral("Archive"), peer->port());
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
        if (road.burnIn) {
            config.insertdisclaimer = true;
            config.disclaimertype = 1;
            config.disclaimerimagefilepath = QString::fromStdString(dir.file("disclaimer.bmp"));
            WriteBitmap(dir.file("disclaimer.bmp"));
        }

        Import();
        EXPECT_EQ(CountFiles(received["a"]), arriving) << peer->output();
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), damaged.size() + static_cast<size_t>(arriving));
        for (const auto& row : rows) {
            const auto it = damaged.find(row.instanceUid.toStdString());
            if (it == damaged.end()) {
                EXPECT_TRUE(row.status) << row.reason.toStdString();
                continue;
            }
            SCOPED_TRACE(it->second);
            EXPECT_FALSE(row.status);
            EXPECT_TRUE(reasonMatches(row.reason, it->second)) << row.reason.toStdString();
        }
        ExpectTransferCounters(static_cast<int>(rows.size()), arriving, static_cast<int>(damaged.size()));
    }
};

} // namespace importtest
