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
// endian, deflate, an unknown VR or syntax, a structure it does not fully follow or that the
// toolkit refuses, a wanted attribute that is not plain text. The caller then loads the file
// with the toolkit, which decides and reports as before. Two kinds of file it refuses outright,
// with a reason, so that they never reach the toolkit: what is not a regular file (a FIFO or a
// device would block the toolkit's open), bytes that are plainly no DICOM data (a run of zero
// bytes where elements belong, which the toolkit reads as empty elements one by one, a warning
// each, for minutes on a large file), and a directory record sequence whose structure is
// damaged or a record type longer than a code string (the toolkit can throw out of its load on
// either).
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class DcmFileFormat;
class DcmItem;

// A file of a medium, opened for the toolkit by the scan itself: nothing on a medium can block
// the scan (a FIFO or a device put where a file was is refused, never waited on), and the
// toolkit reads exactly the file checked here, through this object's descriptor.
class DcmScanOpenedFile {
public:
    explicit DcmScanOpenedFile(const char* path);
    ~DcmScanOpenedFile();
    DcmScanOpenedFile(const DcmScanOpenedFile&) = delete;
    DcmScanOpenedFile& operator=(const DcmScanOpenedFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int GetDescriptor() const { return m_fd; }
    // Why the file is not open.
    const std::string& GetError() const { return m_error; }
    // The name under which the toolkit opens this very file while this object lives.
    const std::string& GetToolkitName() const { return m_toolkitName; }
    // Loads the file with the toolkit. Any failure, an exception of the toolkit's parser
    // included (a damaged file must never end the program), answers false with reason.
    bool Load(DcmFileFormat& file, std::uint32_t maxReadLength, bool metaOnly, std::string& reason);

private:
    int m_fd = -1;
    std::string m_error;
    std::string m_toolkitName;
};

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
        // Set when Parse refused the file outright (see above): why. Null when the file was read
        // or is left to the toolkit.
        const char* refusal = nullptr;
    };

    // True when the file was read: dataset (empty on entry) then holds every wanted attribute
    // the file has, and syntax is the file's transfer syntax. False when the file is one to
    // leave to the toolkit; dataset is then empty again.
    bool Read(const char* path, DcmItem& dataset, E_TransferSyntax& syntax);
    // After Read answered false: why the file was refused outright, or null when it is left to
    // the toolkit.
    const char* GetRefusal() const { return last.refusal; }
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
    // Whether a run of zero bytes that no dataset holds starts at offset (refusing the file then).
    bool ZeroRunAt(std::uint64_t offset);
    bool SyntaxFromUid(const std::string& uid, E_TransferSyntax& syntax);
    // Elements from offset up to end (exactly), or up to an item delimiter when untilDelimiter.
    bool ParseElements(std::uint64_t& offset, std::uint64_t end, bool explicitVr, bool untilDelimiter, int depth);
    // The items of a sequence (or the fragments of encapsulated pixel data) whose value starts
    // at offset; defined length ends at end, undefined at the sequence delimiter.
    bool ParseItems(std::uint64_t& offset, std::uint64_t end, bool definedLength, bool explicitVr, bool fragments,
                    int depth);

    std::vector<Wanted> wanted; // sorted by tag
    Parsed* out = nullptr;      // while Parse runs
    bool encapsulated = false;  // the file's syntax, while Parse runs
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
