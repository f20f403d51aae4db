/*
 * Converts text between UTF-8 and UTF-16 with strict validity checks, and adds small helpers for
 * file locations, DIMSE status and UID formatting, a process-wide UID root, wildcard matching and
 * walks over toolkit containers. CharToWide, WideToChar, Utf8ToWide and WideToUtf8 all go through
 * DecodeUtf8 or EncodeUtf8, which reject invalid input as a whole instead of substituting
 * characters. ElementsOf and ItemsOf collect a container's pointers in one pass. RemoveElements
 * builds on ElementsOf, and RemoveEverywhere reaches nested items by recursing from inside
 * RemoveElements' predicate. GenerateUid reads the root only through GetUidRoot, under the same
 * mutex that SetUidRoot takes.
 */
#include "DcmUtilities.h"

#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>

namespace {

// Strict UTF-8 decoding: nullopt on any invalid sequence.
std::optional<QString> DecodeUtf8(const char* text, qsizetype length)
{
    // The whole text is decoded in one call, and hasError reports any invalid sequence, so the
    // caller gets nothing at all rather than replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder.decode(QByteArrayView(text, length));
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

// Strict UTF-8 encoding: nullopt when the text holds a lone surrogate.
std::optional<QByteArray> EncodeUtf8(const char16_t* text, qsizetype length)
{
    // Pairing is checked here first because toUtf8 does not report a lone surrogate; for example,
    // u"\xD800A" gives nullopt.
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 >= length || !QChar::isLowSurrogate(text[i + 1]))
                return std::nullopt;
            // Skips the low half of a valid pair so the next step does not see it as a lone
            // surrogate.
            ++i;
        } else if (QChar::isLowSurrogate(unit)) {
            return std::nullopt;
        }
    }
    return QString(reinterpret_cast<const QChar*>(text), length).toUtf8();
}

// Counts code units up to the terminator; the text must not be null.
qsizetype WideLength(const char16_t* text)
{
    qsizetype n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// Guards g_uidRoot, which SetUidRoot writes and GetUidRoot reads.
std::mutex g_uidRootMutex;
std::string g_uidRoot = SITE_INSTANCE_UID_ROOT;

} // namespace

CharToWide::CharToWide(const char* text)
{
    if (text == nullptr)
        return;
    // On invalid UTF-8 m_buffer stays empty, so m_text points to an empty string, not null; only a
    // null input leaves m_text null.
    if (auto decoded = DecodeUtf8(text, static_cast<qsizetype>(std::strlen(text))))
        m_buffer = decoded->toStdU16String();
    m_text = m_buffer.c_str();
}

CharToWide::CharToWide(const char16_t* text) : m_text(text) {}

WideToChar::WideToChar(const char16_t* text)
{
    // m_null tells a null input apart from an empty result, since Get otherwise returns m_buffer's
    // c_str.
    if (text == nullptr) {
        m_null = true;
        return;
    }
    Convert(text, WideLength(text));
}

WideToChar::WideToChar(const QString& text)
{
    Convert(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

void WideToChar::Convert(const char16_t* text, qsizetype length)
{
    // On failure m_buffer stays empty, so Get gives "".
    if (auto encoded = EncodeUtf8(text, length))
        m_buffer.assign(encoded->constData(), static_cast<size_t>(encoded->size()));
}

char16_t* Utf8ToWide(const char* utf8, char16_t* buffer, int size)
{
    if (utf8 == nullptr || buffer == nullptr || size <= 0)
        return nullptr;
    const auto decoded = DecodeUtf8(utf8, static_cast<qsizetype>(std::strlen(utf8)));
    // The size counts the terminator: a 5-unit result needs size 6 or more.
    if (!decoded || decoded->size() + 1 > size)
        return nullptr;
    std::memcpy(buffer, decoded->utf16(), static_cast<size_t>(decoded->size()) * sizeof(char16_t));
    buffer[decoded->size()] = 0;
    return buffer;
}

char* WideToUtf8(const char16_t* wide, char* buffer, int size)
{
    if (wide == nullptr || buffer == nullptr || size <= 0)
        return nullptr;
    const auto encoded = EncodeUtf8(wide, WideLength(wide));
    // The size is in bytes here: "é" encodes to 2 bytes and needs size 3.
    if (!encoded || encoded->size() + 1 > size)
        return nullptr;
    std::memcpy(buffer, encoded->constData(), static_cast<size_t>(encoded->size()));
    buffer[encoded->size()] = '\0';
    return buffer;
}

QString GetModuleFilePath()
{
    char path[4096];
    // readlink writes no terminator, so the returned length n bounds the text; the one byte held
    // back keeps a full buffer from being taken as a whole path.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return {};
    return QString::fromUtf8(path, n);
}

QString GetModuleFolder()
{
    const QString path = GetModuleFilePath();
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return path;
    // "/usr/bin/app" gives "/usr/bin", while "/app" gives "/" rather than an empty folder.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString GetProgramDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

std::string DimseStatusToText(Uint16 status)
{
    if (status == 0x0000)
        return "0x0000: Success";
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "0x%04x - ", static_cast<unsigned>(status));
    const char* group = "Unknown Status Code";
    // Any 0xBxxx code counts as a warning as well: 0xB007 gives "0xb007 - Warning", with the hex
    // in lower case.
    if (status == 0x0001 || status == 0x0107 || status == 0x0116 || (status & 0xF000) == 0xB000)
        group = "Warning";
    else if (status == 0xFF00 || status == 0xFF01)
        group = "Pending";
    return std::string(prefix) + group;
}

namespace {

template <typename Char>
int ParseHexTagPartImpl(const Char* text)
{
    if (text == nullptr)
        return 0;
    int value = 0;
    // Reading stops at the first non-hex character, the terminator included, so a text shorter
    // than four characters is never read past its end.
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned>(text[i]);
        int digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<int>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<int>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<int>(c - 'a' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

int ParseHexTagPart(const char* text)
{
    return ParseHexTagPartImpl(text);
}

int ParseHexTagPart(const QString& text)
{
    return ParseHexTagPartImpl(reinterpret_cast<const char16_t*>(text.utf16()));
}

std::string TransferSyntaxToText(E_TransferSyntax xfer)
{
    const DcmXfer x(xfer);
    const char* name = x.getXferName();
    const char* uid = x.getXferID();
    return std::string(name ? name : "Unknown Transfer Syntax") + "/" + (uid ? uid : "");
}

std::string UidToText(const char* uid)
{
    if (uid == nullptr)
        uid = "";
    return std::string(dcmFindNameOfUID(uid, "Unknown UID")) + "/" + uid;
}

std::string GenerateUid()
{
    // The root is copied under the lock first, so a concurrent SetUidRoot cannot change it during
    // generation.
    const std::string root = GetUidRoot();
    char buffer[100];
    dcmGenerateUniqueIdentifier(buffer, root.c_str());
    return buffer;
}

void SetUidRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(g_uidRootMutex);
    g_uidRoot = root;
}

std::string GetUidRoot()
{
    std::lock_guard<std::mutex> lock(g_uidRootMutex);
    return g_uidRoot;
}

bool WildcardMatch(const char16_t* value, const char16_t* pattern)
{
    if (value == nullptr || pattern == nullptr)
        return false;
    // Greedy matching with one back-track point (the last star): a later star makes every
    // earlier choice final, so the walk never branches and stays polynomial.
    const char16_t* v = value;
    const char16_t* p = pattern;
    const char16_t* starPattern = nullptr;
    const char16_t* starValue = nullptr;
    // Trace of "abxc" against "a*c": 'a' matches; the star records 'c' and 'b'; 'c' fails on 'b'
    // and on 'x', each time restarting one value character later; it then matches 'c', the value
    // ends with the pattern ends, and the result is true.
    while (*v != 0) {
        if (*p == u'*') {
            while (*p == u'*')
                ++p;
            if (*p == 0)
                return true;
            starPattern = p;
            starValue = v;
        } else if (*p != 0 && (*p == u'?' || *p == *v)) {
            ++p;
            ++v;
        } else if (starPattern != nullptr) {
            // Lets the last star take one more value character and retries the rest of the pattern
            // from just after it.
            p = starPattern;
            v = ++starValue;
        } else {
            return false;
        }
    }
    // Stars left over at the end match an empty run.
    while (*p == u'*')
        ++p;
    return *p == 0;
}

bool WildcardMatch(const QString& value, const QString& pattern)
{
    return WildcardMatch(reinterpret_cast<const char16_t*>(value.utf16()),
                         reinterpret_cast<const char16_t*>(pattern.utf16()));
}

std::vector<DcmElement*> ElementsOf(DcmItem& item)
{
    std::vector<DcmElement*> elements;
    elements.reserve(item.card());
    // Each step starts where the last one left the list's cursor.
    for (DcmObject* object = item.nextInContainer(nullptr); object != nullptr; object = item.nextInContainer(object))
        elements.push_back(static_cast<DcmElement*>(object));
    return elements;
}

std::vector<DcmItem*> ItemsOf(DcmSequenceOfItems& sequence)
{
    std::vector<DcmItem*> items;
    items.reserve(sequence.card());
    for (DcmObject* object = sequence.nextInContainer(nullptr); object != nullptr;
         object = sequence.nextInContainer(object))
        items.push_back(static_cast<DcmItem*>(object));
    return items;
}

int RemoveElements(DcmItem& item, const std::function<bool(DcmElement&)>& drop)
{
    // The list is snapshotted before drop runs, so RemoveEverywhere can recurse inside drop while
    // this level's list is still unchanged.
    const std::vector<DcmElement*> elements = ElementsOf(item);
    std::vector<bool> dropped(elements.size());
    int count = 0;
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (drop(*elements[i])) {
            dropped[i] = true;
            ++count;
        }
    if (count == 0)
        return 0;
    // The toolkit removes an element by walking its list to it, k of n costing k * n. The list
    // is emptied from its front instead (one step each) and the kept elements put back: insert
    // looks from the end, where each belongs, as the list holds its tags in ascending order.
    while (item.card() > 0)
        (void)item.remove(0UL);
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (dropped[i] || item.insert(elements[i]).bad())
            delete elements[i];
    return count;
}

int RemoveEverywhere(DcmItem& item, const std::function<bool(const DcmTagKey&)>& drop)
{
    int nested = 0;
    // Nested removals are counted inside the predicate, and only for kept sequences: a sequence
    // that drop removes returns before its items are walked.
    const int here = RemoveElements(item, [&](DcmElement& element) {
        if (drop(element.getTag()))
            return true;
        // A pixel sequence has a different VR, so only sequences whose children are DcmItem are
        // cast and walked.
        if (element.ident() == EVR_SQ)
            for (DcmItem* child : ItemsOf(static_cast<DcmSequenceOfItems&>(element)))
                nested += RemoveEverywhere(*child, drop);
        return false;
    });
    return here + nested;
}
