/*
 * Tests DcmUnicodeDataset as a DcmDataset that adds wide-text reads and writes. Files in five
 * transfer syntaxes are loaded, changed through PutAndInsertUnicodeString, saved through
 * DcmFileFormat and through the dataset's own saveFile, and read back both as text and as whole
 * datasets. Copying, cloning, assigning and clearing must keep the original transfer syntax, and
 * failed loads or saves with an empty name must leave the content as it was.
 */
#include "DcmUnicodeDataset.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <type_traits>

namespace {

static_assert(std::is_base_of_v<DcmDataset, DcmUnicodeDataset>, "the toolkit casts datasets statically");

// A file loaded, changed through the wide-text operations and saved keeps its transfer syntax
// and reads back equal to what was in memory.
TEST(DcmUnicodeDataset, LoadChangeSaveKeepsTransferSyntax)
{
    struct Case {
        const char* file;
        E_TransferSyntax xfer;
    };
    // Covers explicit and implicit little endian, explicit big endian, encapsulated RLE, and a
    // charset file that holds sequences.
    const Case cases[] = {
        {"test_files/CT_small.dcm", EXS_LittleEndianExplicit},
        {"test_files/MR_small_implicit.dcm", EXS_LittleEndianImplicit},
        {"test_files/MR_small_bigendian.dcm", EXS_BigEndianExplicit},
        {"test_files/MR_small_RLE.dcm", EXS_RLELossless},
        {"charset_files/chrSQEncoding.dcm", EXS_LittleEndianExplicit},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        DcmFileFormat source;
        ASSERT_TRUE(source.loadFile(testsupport::PydicomFile(c.file).c_str()).good()) << c.file;
        // The dataset built from the loaded one must report the loaded file's original transfer
        // syntax, which the saves below rely on.
        DcmUnicodeDataset dataset(*source.getDataset());
        ASSERT_EQ(dataset.getOriginalXfer(), c.xfer) << c.file;

        // Cyrillic and accented Latin text in one dataset, so the stored charset must cover both
        // for the values to read back equal.
        ASSERT_TRUE(dataset.PutAndInsertUnicodeString(DcmTag(DCM_PatientName), QStringLiteral("Иванов^Иван")).good());
        ASSERT_TRUE(dataset.PutAndInsertUnicodeString(DcmTag(DCM_StudyDescription), QStringLiteral("Müller")).good());

        // Saved through the toolkit's file format, which holds the dataset as its own.
        const std::string path = dir.file("out.dcm");
        DcmFileFormat target(&dataset);
        // EXS_Unknown asks for the dataset's original transfer syntax, which the reread then
        // checks.
        ASSERT_TRUE(target.saveFile(path.c_str(), EXS_Unknown).good()) << c.file;

        DcmFileFormat reread;
        ASSERT_TRUE(reread.loadFile(path.c_str()).good()) << c.file;
        EXPECT_EQ(reread.getDataset()->getOriginalXfer(), c.xfer) << c.file;
        DcmUnicodeDataset back(*reread.getDataset());
        QString value;
        ASSERT_TRUE(back.FindAndGetUnicodeString(DCM_PatientName, value).good());
        EXPECT_EQ(value, QStringLiteral("Иванов^Иван")) << c.file;
        ASSERT_TRUE(back.FindAndGetUnicodeString(DCM_StudyDescription, value).good());
        EXPECT_EQ(value, QStringLiteral("Müller")) << c.file;
        // The whole dataset compares equal to the changed one in memory.
        EXPECT_EQ(reread.getDataset()->compare(dataset), 0) << c.file;

        // The dataset's own save writes in its original transfer syntax as well.
        const std::string direct = dir.file("direct.dcm");
        ASSERT_TRUE(dataset.saveFile(direct.c_str(), EXS_Unknown).good()) << c.file;
        // A dataset file without meta header tells no compressed syntax: name it when reading.
        DcmDataset plain;
        // For the RLE case the syntax is passed in; the others pass EXS_Unknown and leave it to
        // the reader to detect.
        const E_TransferSyntax readAs = DcmXfer(c.xfer).isEncapsulated() ? c.xfer : EXS_Unknown;
        ASSERT_TRUE(plain.loadFile(direct.c_str(), readAs).good()) << c.file;
        EXPECT_EQ(plain.getOriginalXfer(), c.xfer) << c.file;
        EXPECT_EQ(plain.compare(dataset), 0) << c.file;
    }
}

TEST(DcmUnicodeDataset, CopiesAsADataset)
{
    DcmFileFormat source;
    ASSERT_TRUE(source.loadFile(testsupport::PydicomFile("test_files/MR_small_bigendian.dcm").c_str()).good());
    DcmUnicodeDataset dataset;
    // A default-constructed dataset has no original transfer syntax.
    EXPECT_EQ(dataset.getOriginalXfer(), EXS_Unknown);
    // copyFrom takes over the source's original transfer syntax.
    ASSERT_TRUE(dataset.copyFrom(*source.getDataset()).good());
    EXPECT_EQ(dataset.getOriginalXfer(), EXS_BigEndianExplicit);
    EXPECT_EQ(dataset.ident(), EVR_dataset);

    DcmItem item;
    // A plain item is refused as a source, and the earlier transfer syntax stays.
    EXPECT_EQ(dataset.copyFrom(item), EC_IllegalCall);
    EXPECT_EQ(dataset.getOriginalXfer(), EXS_BigEndianExplicit);

    std::unique_ptr<DcmObject> clone(dataset.clone());
    // clone must return the derived type, not a bare DcmDataset.
    auto* copy = dynamic_cast<DcmUnicodeDataset*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getOriginalXfer(), EXS_BigEndianExplicit);
    EXPECT_EQ(copy->compare(dataset), 0);

    DcmUnicodeDataset assigned;
    assigned = dataset;
    EXPECT_EQ(assigned.getOriginalXfer(), EXS_BigEndianExplicit);

    // clear removes every element but keeps the original transfer syntax.
    EXPECT_TRUE(dataset.clear().good());
    EXPECT_EQ(dataset.card(), 0u);
    EXPECT_EQ(dataset.getOriginalXfer(), EXS_BigEndianExplicit);
}

TEST(DcmUnicodeDataset, EmptyFileNamesAreRefused)
{
    DcmUnicodeDataset dataset;
    // A value is put first so the test can show the failed load and save leave it in place.
    ASSERT_TRUE(dataset.putAndInsertString(DCM_PatientID, "kept").good());
    EXPECT_TRUE(dataset.loadFile("").bad());
    EXPECT_TRUE(dataset.saveFile("").bad());
    const char* id = nullptr;
    ASSERT_TRUE(dataset.findAndGetString(DCM_PatientID, id).good());
    EXPECT_STREQ(id, "kept");
}

} // namespace
