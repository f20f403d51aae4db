#include "DcmScanFileReader.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dctag.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>

namespace {

// One read covers the head of a typical image file (its attributes up to the pixel data).
constexpr std::size_t kWindow = 8192;
// A wanted value longer than this is left to the toolkit.
constexpr std::uint32_t kMaxWantedLength = 65536;
constexpr std::uint32_t kUndefinedLength = 0xffffffffu;
// Deeper nesting than any real file has is left to the toolkit.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxSyntaxes = 64;
constexpr std::size_t kMaxImplicitKinds = 4096;
// Sixteen empty elements of group 0000 in a row: no dataset holds that, a zero-filled file does.
constexpr std::uint32_t kZeroRun = 128;
constexpr const char* kZeroRefusal = "no DICOM data: zero bytes where elements belong";
// The toolkit throws out of its load on some of these (a record's string running past its item),
// leaving what it had built unfreed: such a file never reaches it.
constexpr const char* kRecordRefusal = "damaged directory record";
// The toolkit checks each record's type as it reads the record, and that check throws on a part
// of the value longer than a code string allows (16 bytes; an odd length read with its padding
// byte). A longer type is damage anyway.
constexpr std::uint32_t kCodeStringPart = 16;
constexpr std::uint32_t kMaxRecordType = 1024;

bool FitsCodeString(const std::uint8_t* value, std::uint32_t length)
{
    std::uint32_t part = 0;
    for (std::uint32_t i = 0; i < length + (length & 1u); ++i) {
        if (i < length && value[i] == '\\')
            part = 0;
        else if (++part > kCodeStringPart)
            return false;
    }
    return true;
}

struct VrInfo {
    char name[3];
    DcmEVR vr;
    bool text;       // a character string the scan can take as it stands
    bool longLength; // explicit VR with two reserved bytes and a 32-bit length
};

constexpr VrInfo kVrs[] = {
    {"AE", EVR_AE, true, false}, {"AS", EVR_AS, true, false}, {"AT", EVR_AT, false, false},
    {"CS", EVR_CS, true, false}, {"DA", EVR_DA, true, false}, {"DS", EVR_DS, true, false},
    {"DT", EVR_DT, true, false}, {"FD", EVR_FD, false, false}, {"FL", EVR_FL, false, false},
    {"IS", EVR_IS, true, false}, {"LO", EVR_LO, true, false}, {"LT", EVR_LT, true, false},
    {"OB", EVR_OB, false, true}, {"OD", EVR_OD, false, true}, {"OF", EVR_OF, false, true},
    {"OL", EVR_OL, false, true}, {"OV", EVR_OV, false, true}, {"OW", EVR_OW, false, true},
    {"PN", EVR_PN, true, false}, {"SH", EVR_SH, true, false}, {"SL", EVR_SL, false, false},
    {"SQ", EVR_SQ, false, true}, {"SS", EVR_SS, false, false}, {"ST", EVR_ST, true, false},
    {"SV", EVR_SV, false, true}, {"TM", EVR_TM, true, false}, {"UC", EVR_UC, true, true},
    {"UI", EVR_UI, true, false}, {"UL", EVR_UL, false, false}, {"UN", EVR_UN, false, true},
    {"UR", EVR_UR, true, true}, {"US", EVR_US, false, false}, {"UT", EVR_UT, true, true},
    {"UV", EVR_UV, false, true},
};

// VR names by their two letters, so that each element's look-up is one index.
struct VrTable {
    std::int8_t index[26 * 26];
    constexpr VrTable() : index()
    {
        for (auto& i : index)
            i = -1;
        for (std::size_t i = 0; i < std::size(kVrs); ++i)
            index[(kVrs[i].name[0] - 'A') * 26 + (kVrs[i].name[1] - 'A')] = static_cast<std::int8_t>(i);
    }
};
constexpr VrTable kVrTable;

const VrInfo* FindVr(const std::uint8_t* p)
{
    const unsigned a = p[0] - 'A';
    const unsigned b = p[1] - 'A';
    if (a >= 26 || b >= 26)
        return nullptr;
    const int i = kVrTable.index[a * 26 + b];
    return i < 0 ? nullptr : &kVrs[i];
}

const VrInfo* FindVr(DcmEVR vr)
{
    for (const VrInfo& info : kVrs)
        if (info.vr == vr)
            return &info;
    return nullptr;
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

DcmScanFileReader::DcmScanFileReader(const std::vector<DcmTagKey>& tags)
{
    for (const DcmTagKey& tag : tags) {
        if (std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.tag == tag; }))
            continue;
        // Looked up once here: an implicit VR file's values take the dictionary's VR.
        wanted.push_back({tag, DcmTag(tag).getEVR()});
    }
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.tag < b.tag; });
    buffer.resize(kWindow);
}

const std::uint8_t* DcmScanFileReader::Fill(std::uint64_t offset, std::uint32_t count)
{
    if (offset > kUnknownEnd - count || (sizeKnown && offset + count > fileSize))
        return nullptr;
    // One byte before the bytes asked for is read too: a read that gets only that byte proves
    // the file ends exactly there, one that gets nothing that it ends before (a truncated file).
    // So a skipped value is known to lie inside the file once the bytes after it are read.
    const std::uint64_t start = offset > 0 ? offset - 1 : 0;
    const std::size_t want = std::max<std::size_t>(count + static_cast<std::size_t>(offset - start), kWindow);
    if (buffer.size() < want)
        buffer.resize(want);
    std::size_t filled = 0;
    while (filled < want) {
        const ssize_t got = ::pread(fd, buffer.data() + filled, want - filled, static_cast<off_t>(start + filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return nullptr; // not readable as a file (a folder, an I/O error)
        filled += static_cast<std::size_t>(got);
        if (filled < want) {
            // A file reads short only at its end. Nothing at all after the first byte: the file
            // ends before start, somewhere in what was skipped, so nothing more may be read.
            sizeKnown = true;
            fileSize = filled > 0 || start == 0 ? start + filled : 0;
            break;
        }
    }
    bufferOffset = start;
    bufferFill = filled;
    if (start + filled < offset + count)
        return nullptr;
    return buffer.data() + (offset - start);
}

bool DcmScanFileReader::AtEnd(std::uint64_t offset)
{
    if (!sizeKnown)
        (void)Bytes(offset, 1); // reads on from offset - 1: meets the end if the file has one there
    return sizeKnown && offset == fileSize;
}

bool DcmScanFileReader::Read(const char* path, DcmItem& dataset, E_TransferSyntax& syntax)
{
    if (!Parse(path, last) || !Build(last, dataset)) {
        dataset.clear();
        return false;
    }
    syntax = last.syntax;
    return true;
}

bool DcmScanFileReader::Parse(const char* path, Parsed& parsed)
{
    parsed.syntax = EXS_Unknown;
    parsed.found.clear();
    parsed.values.clear();
    parsed.refusal = nullptr;
    // Non-blocking, so that a FIFO put where a file was cannot hold the scan.
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        ::close(fd);
        fd = -1;
        parsed.refusal = "not a regular file";
        return false;
    }
    out = &parsed;
    sizeKnown = false;
    fileSize = 0;
    bufferOffset = 0;
    bufferFill = 0;

    std::uint64_t offset = 0;
    std::string syntaxUid;
    bool ok = false;
    if (ReadMetaHeader(offset, syntaxUid)) {
        // Zeros where the dataset begins are no dataset, in whatever syntax the header names.
        if (ZeroRunAt(offset))
            parsed.refusal = kZeroRefusal;
        else if (SyntaxFromUid(syntaxUid, parsed.syntax)) {
            const DcmXfer xfer(parsed.syntax);
            encapsulated = xfer.isEncapsulated();
            ok = ParseElements(offset, kUnknownEnd, xfer.isExplicitVR(), false, 0);
        }
    } else if (offset == 0 && ZeroRunAt(0)) {
        parsed.refusal = kZeroRefusal; // no meta header, and no dataset either
    }
    ::close(fd);
    fd = -1;
    out = nullptr;
    return ok;
}

bool DcmScanFileReader::ReadMetaHeader(std::uint64_t& offset, std::string& syntaxUid)
{
    const std::uint8_t* p = Bytes(0, 132);
    if (p == nullptr || std::memcmp(p + 128, "DICM", 4) != 0)
        return false; // no meta header: the toolkit's detection decides
    offset = 132;
    std::uint64_t groupEnd = 0;
    int lastElement = -1;
    for (;;) {
        p = Bytes(offset, 8);
        if (p == nullptr)
            return false;
        if (Le16(p) != 0x0002)
            break;
        const std::uint16_t element = Le16(p + 2);
        // Twice the same element (the toolkit keeps the first, this loop would keep the last) or
        // elements out of order: the toolkit's to judge.
        if (element <= lastElement)
            return false;
        lastElement = element;
        const VrInfo* vr = FindVr(p + 4);
        if (vr == nullptr)
            return false;
        std::uint32_t length = Le16(p + 6);
        std::uint64_t value = offset + 8;
        if (vr->longLength) {
            p = Bytes(offset, 12);
            if (p == nullptr)
                return false;
            length = Le32(p + 8);
            value = offset + 12;
        }
        if (length == kUndefinedLength)
            return false;
        if (element == 0x0000) {
            // The toolkit refuses a group length coded any other way.
            const std::uint8_t* v = vr->vr == EVR_UL && length == 4 ? Bytes(value, 4) : nullptr;
            if (v == nullptr)
                return false;
            groupEnd = value + 4 + Le32(v);
        } else if (element == 0x0010) {
            // Coded with another VR, the toolkit reads the syntax otherwise: the file is the toolkit's to judge.
            const std::uint8_t* v = vr->vr == EVR_UI && length <= 256 ? Bytes(value, length) : nullptr;
            if (v == nullptr)
                return false;
            syntaxUid.assign(reinterpret_cast<const char*>(v), length);
            while (!syntaxUid.empty() && (syntaxUid.back() == '\0' || syntaxUid.back() == ' '))
                syntaxUid.pop_back();
        }
        offset = value + length;
    }
    // A group length that disagrees with the elements: the toolkit knows how to read such files.
    return !syntaxUid.empty() && (groupEnd == 0 || groupEnd == offset);
}

bool DcmScanFileReader::ZeroRunAt(std::uint64_t offset)
{
    const std::uint8_t* p = Bytes(offset, kZeroRun);
    return p != nullptr && std::all_of(p, p + kZeroRun, [](std::uint8_t b) { return b == 0; });
}

bool DcmScanFileReader::SyntaxFromUid(const std::string& uid, E_TransferSyntax& syntax)
{
    auto it = syntaxes.find(uid);
    if (it == syntaxes.end()) {
        const DcmXfer xfer(uid.c_str());
        E_TransferSyntax value = xfer.getXfer();
        // Big endian and deflated datasets are rare on media: the toolkit reads them.
        if (xfer.getByteOrder() != EBO_LittleEndian || xfer.getStreamCompression() != ESC_none)
            value = EXS_Unknown;
        // A medium names a handful of syntaxes; one of many odd names is not kept.
        if (syntaxes.size() >= kMaxSyntaxes) {
            syntax = value;
            return syntax != EXS_Unknown;
        }
        it = syntaxes.emplace(uid, value).first;
    }
    syntax = it->second;
    return syntax != EXS_Unknown;
}

DcmScanFileReader::ImplicitKind DcmScanFileReader::ImplicitKindOf(const DcmTagKey& tag)
{
    const std::uint32_t key = (static_cast<std::uint32_t>(tag.getGroup()) << 16) | tag.getElement();
    const auto known = implicitKinds.find(key);
    if (known != implicitKinds.end())
        return known->second;
    const DcmEVR vr = DcmTag(tag).getEVR();
    const ImplicitKind kind = vr == EVR_SQ                           ? ImplicitKind::Sequence
                              : vr == EVR_UNKNOWN || vr == EVR_UN ? ImplicitKind::Unknown
                                                                  : ImplicitKind::Other;
    // A medium uses a few hundred attributes; a file of odd ones is not allowed to grow this.
    if (implicitKinds.size() < kMaxImplicitKinds)
        implicitKinds.emplace(key, kind);
    return kind;
}

const std::uint8_t* DcmScanFileReader::TagAndLength(std::uint64_t offset, std::uint64_t end)
{
    if (offset > end || end - offset < 8)
        return nullptr;
    return Bytes(offset, 8);
}

bool DcmScanFileReader::ParseElements(std::uint64_t& offset, std::uint64_t end, bool explicitVr, bool untilDelimiter,
                                      int depth)
{
    const bool topLevel = depth == 0;
    DcmTagKey previous;
    bool havePrevious = false;
    for (;;) {
        // The dataset ends with the file; an item ends where its length says.
        if (!untilDelimiter && (end == kUnknownEnd ? AtEnd(offset) : offset == end))
            return true;
        const std::uint8_t* p = TagAndLength(offset, end);
        if (p == nullptr)
            return false;
        const DcmTagKey tag(Le16(p), Le16(p + 2));
        if (tag.getGroup() == 0xfffe) {
            // Only the delimiter that ends an item of undefined length belongs here.
            if (untilDelimiter && tag.getElement() == 0xe00d && Le32(p + 4) == 0) {
                offset += 8;
                return true;
            }
            return false;
        }
        if (topLevel && (tag.getGroup() == 0x0000 || tag.getGroup() == 0x0002)) {
            if (Le32(p) == 0 && Le32(p + 4) == 0 && ZeroRunAt(offset))
                out->refusal = kZeroRefusal; // the rest of a file filled with zeros, say
            return false;
        }
        // Out of order or repeated: the toolkit sorts and keeps its own way, so the values are its
        // to give.
        if (topLevel) {
            if (havePrevious && !(previous < tag))
                return false;
            previous = tag;
            havePrevious = true;
        }

        const VrInfo* vr = nullptr;
        std::uint32_t length = 0;
        std::uint64_t value = 0;
        if (explicitVr) {
            vr = FindVr(p + 4);
            if (vr == nullptr)
                return false;
            if (vr->longLength) {
                if (end - offset < 12 || (p = Bytes(offset, 12)) == nullptr)
                    return false;
                length = Le32(p + 8);
                value = offset + 12;
            } else {
                length = Le16(p + 6);
                value = offset + 8;
            }
        } else {
            length = Le32(p + 4);
            value = offset + 8;
        }

        offset = value;
        if (length == kUndefinedLength) {
            const bool pixelData = tag == DCM_PixelData;
            bool parsed = false;
            // In implicit VR the toolkit takes an undefined length only where it reads a
            // sequence: never for an attribute its dictionary gives another VR (a private creator).
            if (!explicitVr && !pixelData && ImplicitKindOf(tag) == ImplicitKind::Other)
                return false;
            if (!explicitVr)
                parsed = ParseItems(offset, end, false, false, pixelData, depth);
            else if (vr->vr == EVR_SQ)
                parsed = ParseItems(offset, end, false, true, false, depth);
            else if (vr->vr == EVR_UN) // an undefined length UN holds implicit VR items
                parsed = ParseItems(offset, end, false, false, false, depth);
            else if (pixelData && (vr->vr == EVR_OB || vr->vr == EVR_OW))
                parsed = ParseItems(offset, end, false, true, true, depth);
            if (!parsed) {
                if (topLevel && tag == DCM_DirectoryRecordSequence)
                    out->refusal = kRecordRefusal;
                return false;
            }
        } else {
            if (length > end - value)
                return false; // beyond the file or its item: truncated or damaged
            // Native pixel data under a compressed syntax: the toolkit refuses the file.
            if (topLevel && encapsulated && tag == DCM_PixelData)
                return false;
            const std::uint64_t valueEnd = value + length;
            // Nested items are checked too, wherever the toolkit would read the value as a
            // sequence: by the VR in explicit VR, by the dictionary in implicit VR. An attribute
            // the dictionary does not know is taken for a sequence when its value starts like one.
            bool sequence = false;
            if (length > 0 && explicitVr) {
                sequence = vr->vr == EVR_SQ;
            } else if (length > 0) {
                const ImplicitKind kind = ImplicitKindOf(tag);
                const std::uint8_t* first = kind == ImplicitKind::Unknown && length >= 8 ? Bytes(value, 8) : nullptr;
                sequence = kind == ImplicitKind::Sequence || (first != nullptr && Le16(first) == 0xfffe);
            }
            if (sequence && !ParseItems(offset, valueEnd, true, explicitVr, false, depth)) {
                if (topLevel && tag == DCM_DirectoryRecordSequence)
                    out->refusal = kRecordRefusal;
                return false;
            }
            if (tag == DCM_DirectoryRecordType && (!explicitVr || vr->vr == EVR_CS)) {
                const std::uint8_t* type = length > 0 && length <= kMaxRecordType ? Bytes(value, length) : nullptr;
                if (length > 0 && (type == nullptr || !FitsCodeString(type, length))) {
                    out->refusal = kRecordRefusal;
                    return false;
                }
            }
            offset = valueEnd;
        }

        if (!topLevel)
            continue;
        const auto w = std::lower_bound(wanted.begin(), wanted.end(), tag,
                                        [](const Wanted& a, const DcmTagKey& key) { return a.tag < key; });
        if (w == wanted.end() || w->tag != tag)
            continue;
        const VrInfo* valueVr = explicitVr ? vr : FindVr(w->dictionaryVr);
        // Only plain text is built here; twice the same attribute is left to the toolkit too.
        // An odd length is left too: the toolkit reads such a value its own way.
        if (valueVr == nullptr || !valueVr->text || length == kUndefinedLength || length > kMaxWantedLength ||
            (length & 1u) != 0 ||
            std::any_of(out->found.begin(), out->found.end(), [&](const Found& f) { return f.tag == tag; }))
            return false;
        // Copied now, while the window still holds it.
        const std::uint8_t* bytes = length > 0 ? Bytes(value, length) : nullptr;
        if (length > 0 && bytes == nullptr)
            return false;
        out->found.push_back({tag, valueVr->vr, out->values.size(), length});
        out->values.append(reinterpret_cast<const char*>(bytes), length);
    }
}

bool DcmScanFileReader::ParseItems(std::uint64_t& offset, std::uint64_t end, bool definedLength, bool explicitVr,
                                   bool fragments, int depth)
{
    if (depth >= kMaxDepth)
        return false;
    for (;;) {
        if (definedLength && offset == end)
            return true;
        const std::uint8_t* p = TagAndLength(offset, end);
        if (p == nullptr)
            return false;
        const DcmTagKey tag(Le16(p), Le16(p + 2));
        const std::uint32_t length = Le32(p + 4);
        offset += 8;
        if (tag == DCM_SequenceDelimitationItem)
            return !definedLength && length == 0;
        if (tag != DCM_Item)
            return false;
        if (length == kUndefinedLength) {
            if (fragments || !ParseElements(offset, end, explicitVr, true, depth + 1))
                return false;
            continue;
        }
        if (length > end - offset)
            return false;
        const std::uint64_t itemEnd = offset + length;
        if (!fragments && !ParseElements(offset, itemEnd, explicitVr, false, depth + 1))
            return false;
        offset = itemEnd;
    }
}

bool DcmScanFileReader::Build(const Parsed& parsed, DcmItem& dataset)
{
    for (const Found& f : parsed.found) {
        DcmElement* element = nullptr;
        if (DcmItem::newDicomElementWithVR(element, DcmTag(f.tag, DcmVR(f.vr))).bad() || element == nullptr)
            return false;
        if (element->putString(parsed.values.data() + f.offset, f.length).bad() ||
            dataset.insert(element, OFFalse, OFFalse).bad()) {
            delete element;
            return false;
        }
    }
    return true;
}

DcmScanOpenedFile::DcmScanOpenedFile(const char* path)
{
    m_fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        m_error = std::strerror(errno);
        return;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = "not a regular file";
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Opening this name opens the same file again, whatever has become of the path since.
    m_toolkitName = "/proc/self/fd/" + std::to_string(m_fd);
}

DcmScanOpenedFile::~DcmScanOpenedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DcmScanOpenedFile::Load(DcmFileFormat& file, std::uint32_t maxReadLength, bool metaOnly, std::string& reason)
{
    if (!IsOpen()) {
        reason = m_error;
        return false;
    }
    try {
        const OFCondition loaded = file.loadFile(OFFilename(m_toolkitName.c_str()), EXS_Unknown, EGL_withoutGL,
                                                 maxReadLength, metaOnly ? ERM_metaOnly : ERM_autoDetect);
        if (loaded.good())
            return true;
        reason = loaded.text();
    } catch (const std::exception& e) {
        reason = std::string("damaged file: ") + e.what();
    } catch (...) {
        reason = "damaged file";
    }
    return false;
}
