#pragma once
// The media scan's quick read of one DICOM file. The scan needs only a few small top-level
// attributes of each file (UIDs, names, dates, the character set), but the toolkit's load builds
// every element of the file, which costs about thirty times the read of the file's head. This
// reader walks the file's element structure itself, checking every length against the file (so
// a truncated or malformed file is never taken), and builds a dataset that holds only the
// attributes asked for, as the toolkit would have read them.
//
// It handles the common encodings (a Part 10 file in explicit or implicit VR little endian,
// encapsulated syntaxes included) and answers false for everything else: no meta header, big
// endian, deflate, an unknown VR or syntax, a structure it does not fully follow, a wanted
// attribute that is not plain text. The caller then loads the file with the toolkit, which
// decides and reports as before.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class DcmItem;

class DcmScanFileReader {
public:
    // tags: the top-level attributes the caller reads from the dataset.
    explicit DcmScanFileReader(const std::vector<DcmTagKey>& tags);
    DcmScanFileReader(const DcmScanFileReader&) = delete;
    DcmScanFileReader& operator=(const DcmScanFileReader&) = delete;

    // What a file gave: its transfer syntax and the wanted attributes' values as they stand.
    struct Found {
        DcmTagKey tag;
        DcmEVR vr;
        std::size_t offset; // of the value in values
        std::uint32_t length;
    };
    struct Parsed {
        E_TransferSyntax syntax = EXS_Unknown;
        std::vector<Found> found;
        std::string values;
    };

    // True when the file was read: dataset (empty on entry) then holds every wanted attribute
    // the file has, and syntax is the file's transfer syntax. False when the file is one to
    // leave to the toolkit; dataset is then empty again.
    bool Read(const char* path, DcmItem& dataset, E_TransferSyntax& syntax);
    // Read in two steps: the file's structure and values (no toolkit objects, so it can run on
    // another thread), then the dataset built from them.
    bool Parse(const char* path, Parsed& parsed);
    static bool Build(const Parsed& parsed, DcmItem& dataset);

private:
    struct Wanted {
        DcmTagKey tag;
        DcmEVR dictionaryVr; // the VR an implicit VR file's value has
    };

    // The end of a dataset that runs to the end of the file, whose size is not asked for.
    static constexpr std::uint64_t kUnknownEnd = ~std::uint64_t(0);

    // Makes bytes [offset, offset + count) of the file available; null when they lie beyond
    // the file or cannot be read.
    const std::uint8_t* Bytes(std::uint64_t offset, std::uint32_t count)
    {
        if (offset >= bufferOffset && offset - bufferOffset + count <= bufferFill)
            return buffer.data() + (offset - bufferOffset);
        return Fill(offset, count);
    }
    // Reads the window that holds those bytes.
    const std::uint8_t* Fill(std::uint64_t offset, std::uint32_t count);
    // How the toolkit reads an implicit VR value of tag, from its dictionary (looked up once).
    enum class ImplicitKind { Sequence, Other, Unknown };
    ImplicitKind ImplicitKindOf(const DcmTagKey& tag);
    // The eight bytes of a tag and a (short or item) length at offset, inside end; null else.
    const std::uint8_t* TagAndLength(std::uint64_t offset, std::uint64_t end);
    // Whether the file ends exactly at offset.
    bool AtEnd(std::uint64_t offset);
    bool ReadMetaHeader(std::uint64_t& offset, std::string& syntaxUid);
    bool SyntaxFromUid(const std::string& uid, E_TransferSyntax& syntax);
    // Elements from offset up to end (exactly), or up to an item delimiter when untilDelimiter.
    bool ParseElements(std::uint64_t& offset, std::uint64_t end, bool explicitVr, bool untilDelimiter, int depth);
    // The items of a sequence (or the fragments of encapsulated pixel data) whose value starts
    // at offset; defined length ends at end, undefined at the sequence delimiter.
    bool ParseItems(std::uint64_t& offset, std::uint64_t end, bool definedLength, bool explicitVr, bool fragments,
                    int depth);

    std::vector<Wanted> wanted; // sorted by tag
    Parsed* out = nullptr;      // while Parse runs
    Parsed last;                // what Read parses into
    std::map<std::string, E_TransferSyntax> syntaxes;
    std::unordered_map<std::uint32_t, ImplicitKind> implicitKinds;

    int fd = -1;
    bool sizeKnown = false; // once a read met the end of the file
    std::uint64_t fileSize = 0;
    std::vector<std::uint8_t> buffer;
    std::uint64_t bufferOffset = 0; // file offset of buffer[0]
    std::size_t bufferFill = 0;
};
