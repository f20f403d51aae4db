/*
 * Reads and writes a configuration kept as attributes in one XML document under a root element
 * named by m_rootName, using tinyxml2. Values are found along a path of section, optional child
 * and optional list element. A list's items are picked by index through a per-list cursor, which
 * makes walking a list in order cheap. Load resets every piece of state and records why a file
 * failed; Save writes an exclusive temporary file beside the target and renames it over the
 * target. The free functions check attribute text strictly as bool, integer or double within a
 * range, and format values without regard to the locale.
 */
#include "XMLParser.h"

#include "Dicom/Model/DcmUtilities.h"

#include <tinyxml2.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// Between the target's name and the six random characters: marks the save's temporary file, so
// that the clean-up after a killed save never takes a copy the user keeps beside the file.
constexpr const char* kSaveTemporaryMark = ".tmp-";
// Three letters and three digits, taken in turn, give 52^3 * 10^3 possible names.
constexpr std::size_t kSaveTemporaryRandom = 6;

// Only ASCII is tested, so the answer never depends on the locale, as isalpha's might.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Letter and digit in turn: a shape no word has, so that a copy named "tarnwick.xml.tmp-backup"
// is never taken for the save's file.
bool IsSaveRandomPart(const char* part)
{
    // Reads exactly six characters; the caller has already checked the length. A character of the
    // wrong kind, including the terminating NUL, fails at once.
    for (std::size_t i = 0; i < kSaveTemporaryRandom; ++i)
        if (i % 2 == 0 ? !IsAsciiLetter(part[i]) : !(part[i] >= '0' && part[i] <= '9'))
            return false;
    return true;
}

// A new file at "<path>.tmp-" and six random characters of that shape, created exclusively with
// mode 0600 (set again after the open, which the umask may have narrowed); -1 when none can be
// created. temporary receives its name.
int CreateSaveTemporary(const char* path, std::string& temporary)
{
    // sizeof - 1 leaves out the terminating NUL, so the index runs from 0 to 51.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Only a name collision (EEXIST) leads to another try. Any other failure returns at once, with
    // errno left as open set it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = std::string(path) + kSaveTemporaryMark;
        for (std::size_t i = 0; i < kSaveTemporaryRandom; ++i)
            temporary += i % 2 == 0 ? kLetters[arc4random_uniform(sizeof kLetters - 1)]
                                    : static_cast<char>('0' + arc4random_uniform(10));
        // O_EXCL never opens a file that already exists at that name, and it does not follow a
        // symbolic link there. O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A temporary file whose mode cannot be set is removed, so it does not remain beside the
        // target.
        if (::fchmod(fd, 0600) != 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return -1;
        }
        return fd;
    }
    // When all 100 names were taken, errno still reports the cause.
    errno = EEXIST;
    return -1;
}

// Wide texts longer than this do not fit the 512-character buffer of the readers.
constexpr int kTextBufferSize = 512;

// Only the first child with that name counts; later siblings of the same name are never read.
// DescribeRepeatedElements reports them.
XMLElement* FindChild(XMLNode* parent, const char* name)
{
    if (parent == nullptr || name == nullptr)
        return nullptr;
    return parent->FirstChildElement(name);
}

// A missing element is appended as the parent's last child. It is created by the document, which
// owns it.
XMLElement* FindOrCreateChild(XMLDocument& document, XMLNode* parent, const char* name)
{
    if (XMLElement* found = FindChild(parent, name))
        return found;
    XMLElement* element = document.NewElement(name);
    parent->InsertEndChild(element);
    return element;
}

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The NUL terminator is not white space, so the scan stops at the end of the text.
const char* SkipSpace(const char* p)
{
    while (IsAsciiSpace(*p))
        ++p;
    return p;
}

// A decimal integer that is the whole text (white space around it and one sign allowed);
// nullopt when the text is anything else ("113O1", "12abc", "--1") or the value overflows.
std::optional<long long> ParseInteger(const char* text)
{
    // Only one sign is allowed: in "--1" the second '-' fails the digit test.
    const char* p = SkipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!IsDigit(*p))
        return std::nullopt;
    long long value = 0;
    // The check after each digit keeps the value from overflowing long long, because the most it
    // can reach is about 1.1e13. "2147483648" still parses and is then rejected by the range
    // check.
    constexpr long long kLimit = 1LL << 40; // far outside every 32-bit range
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > kLimit)
            return std::nullopt;
    }
    if (*SkipSpace(p) != 0)
        return std::nullopt;
    return negative ? -value : value;
}

// A decimal number (digits, point, exponent) that is the whole text, white space around it
// allowed; nullopt when the text is anything else or the value does not fit a double.
std::optional<double> ParseDouble(const char* text)
{
    const char* p = SkipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The sign is removed and applied afterwards because from_chars does not accept a leading '+'.
    const char* start = p;
    bool digits = false;
    while (IsDigit(*p)) {
        ++p;
        digits = true;
    }
    // "5." and ".5" are accepted; "." alone fails because no digit was seen.
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return std::nullopt;
    // An exponent needs at least one digit: "1e" is rejected instead of being read as 1.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (!IsDigit(*q))
            return std::nullopt;
        while (IsDigit(*q))
            ++q;
        p = q;
    }
    if (*SkipSpace(p) != 0)
        return std::nullopt;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(start, p, value, std::chars_format::general);
    // Rejects a value too large for a double, such as "1e400", whether from_chars reports it as
    // out of range or as infinity.
    if (ec != std::errc() || ptr != p || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

// The text as the readers accept it: valid UTF-8 of at most 511 UTF-16 units.
bool IsReadableText(const char* text)
{
    // The conversion serves only as a test; the converted text is thrown away.
    char16_t buffer[kTextBufferSize];
    return Utf8ToWide(text, buffer, kTextBufferSize) != nullptr;
}

} // namespace

XMLParser::XMLParser() : m_document(std::make_unique<XMLDocument>()) {}

XMLParser::~XMLParser() = default;

bool XMLParser::Load(const char* path)
{
    // Every piece of state is reset first. The cursors point at nodes of the document that is
    // about to be destroyed, and a failed load must leave an empty document with no old error.
    m_cursors.clear();
    m_lastElement = nullptr;
    m_document = std::make_unique<XMLDocument>();
    m_loadError = LoadError::None;
    m_errorLine = 0;
    m_errorReason.clear();
    if (path == nullptr) {
        m_loadError = LoadError::Missing;
        m_errorReason = "no path";
        return false;
    }
    // TinyXML-2 says "file not found" for every file it cannot open; the system says why.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        const int error = errno;
        // Only a file that does not exist counts as missing. Denied access and other errors count
        // as unreadable.
        m_loadError = error == ENOENT ? LoadError::Missing : LoadError::Unreadable;
        m_errorReason = std::strerror(error);
        return false;
    }
    const tinyxml2::XMLError result = m_document->LoadFile(file);
    std::fclose(file);
    if (result != tinyxml2::XML_SUCCESS) {
        m_loadError = LoadError::Malformed;
        m_errorLine = m_document->ErrorLineNum();
        m_errorReason = m_document->ErrorStr() != nullptr ? m_document->ErrorStr() : "not well-formed XML";
        // Whatever was parsed before the error is not to be read.
        m_document = std::make_unique<XMLDocument>();
        return false;
    }
    // A file whose only top-level element has another name fails here, even though the XML is
    // well-formed.
    if (Root() == nullptr) {
        m_loadError = LoadError::NoRoot;
        m_errorReason = "no root element <" + m_rootName + ">";
        return false;
    }
    return true;
}

// Empty when the last Attribute call found no value.
std::string XMLParser::DescribeLastValue() const
{
    if (m_lastElement == nullptr)
        return {};
    return "line " + std::to_string(m_lastElement->GetLineNum()) + ", element <" + m_lastElement->Name() +
           ">, attribute \"" + m_lastKey + "\"";
}

// The name must be exactly the prefix plus six characters. With target "a.xml", "a.xml.tmp-Q4r7Z1"
// matches and "a.xml.tmp-Q4r7Z1.bak" does not. An empty target never matches.
bool XMLParser::IsSaveTemporaryName(const std::string& target, const std::string& name)
{
    const std::string prefix = target + kSaveTemporaryMark;
    return !target.empty() && name.size() == prefix.size() + kSaveTemporaryRandom &&
           name.compare(0, prefix.size(), prefix) == 0 && IsSaveRandomPart(name.c_str() + prefix.size());
}

// Only the last component of path is compared with target. The file must also look as
// CreateSaveTemporary leaves it.
bool XMLParser::IsSaveTemporaryFile(const std::string& target, const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (!IsSaveTemporaryName(target, slash == std::string::npos ? path : path.substr(slash + 1)))
        return false;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link is never taken. The owner must be the
    // effective user and the mode exactly 0600.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0600;
}

bool XMLParser::Save(const char* path)
{
    if (!m_document || path == nullptr || *path == 0)
        return false;
    // Written beside the target and renamed over it: a failed write (full disk, lost
    // medium) leaves the previous file whole instead of a truncated one.
    std::string temporary;
    const int fd = CreateSaveTemporary(path, temporary);
    if (fd < 0)
        return false;
    // From here on the stream owns fd and fclose closes it; if fdopen fails, fd is closed by hand.
    FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    tinyxml2::XMLPrinter printer;
    m_document->Print(&printer);
    // A parser turns every carriage return of a value into a line feed, so the printer's raw
    // ones are written as character references, which read back as they were. A 0x0D byte is
    // never part of a longer UTF-8 sequence.
    std::string text(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\r')
            escaped += "&#13;";
        else
            escaped += c;
    }
    // Each step runs even when an earlier one failed, so the file is always closed. fsync puts the
    // data on disk before the rename lets the target's name point at it.
    bool written = std::fwrite(escaped.data(), 1, escaped.size(), file) == escaped.size();
    written = std::fflush(file) == 0 && written;
    written = fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    // Because the temporary file is in the target's directory, rename replaces the target in one
    // step. On any failure the temporary file is removed and the target is left as it was.
    if (!written || std::rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

XMLElement* XMLParser::Root() const
{
    return m_document ? FindChild(m_document.get(), m_rootName.c_str()) : nullptr;
}

// A null at any level carries through, because FindChild returns null for a null parent. The
// result is null when any level is missing.
XMLElement* XMLParser::Find(const char* section, const char* child, const char* list) const
{
    XMLElement* element = FindChild(Root(), section);
    if (child != nullptr)
        element = FindChild(element, child);
    if (list != nullptr)
        element = FindChild(element, list);
    return element;
}

// Missing levels are built and existing ones are reused, including the root element.
XMLElement* XMLParser::Create(const char* section, const char* child, const char* list)
{
    if (!m_document || section == nullptr)
        return nullptr;
    XMLElement* element = FindOrCreateChild(*m_document, m_document.get(), m_rootName.c_str());
    element = FindOrCreateChild(*m_document, element, section);
    if (child != nullptr)
        element = FindOrCreateChild(*m_document, element, child);
    if (list != nullptr)
        element = FindOrCreateChild(*m_document, element, list);
    return element;
}

// Each list keeps a cursor holding the last index reached and its node. A request at or after the
// cursor's index continues from there, so reading items 0 to n in order is linear; a request
// before it starts again from the first child. Comments and text nodes count as items. An index
// past the end returns null and leaves the cursor where it was.
XMLNode* XMLParser::Item(XMLElement* list, int index) const
{
    if (list == nullptr || index < 0)
        return nullptr;
    // operator[] creates an empty cursor for a list it has not seen, which then starts from the
    // first child.
    ListCursor& cursor = m_cursors[list];
    int position = 0;
    XMLNode* node = list->FirstChild();
    if (cursor.node != nullptr && cursor.index <= index) {
        position = cursor.index;
        node = cursor.node;
    }
    for (; position < index && node != nullptr; ++position)
        node = node->NextSibling();
    if (node != nullptr)
        cursor = {position, node};
    return node;
}

const char* XMLParser::Attribute(XMLNode* node, const char* key) const
{
    // Cleared first, so that a failed lookup leaves no stale description for DescribeLastValue.
    m_lastElement = nullptr;
    if (node == nullptr || key == nullptr)
        return nullptr;
    // Comments and text between the items count as items but have no attributes.
    const XMLElement* element = node->ToElement();
    const char* value = element != nullptr ? element->Attribute(key) : nullptr;
    if (value != nullptr) {
        m_lastElement = element;
        m_lastKey = key;
    }
    return value;
}

void XMLParser::SetAttribute(XMLNode* node, const char* key, const char* value)
{
    if (node == nullptr || key == nullptr || value == nullptr)
        return;
    if (XMLElement* element = node->ToElement())
        element->SetAttribute(key, value);
}

std::string XMLParser::DescribeItem(const char* section, const char* child, const char* list, int index,
                                    int subIndex) const
{
    if (list == nullptr)
        return {};
    XMLNode* node = Item(Find(section, child, list), index);
    // A negative subIndex describes the list item itself; otherwise the entry is the item's own
    // child at subIndex.
    if (subIndex >= 0)
        node = Item(node != nullptr ? node->ToElement() : nullptr, subIndex);
    const XMLElement* element = node != nullptr ? node->ToElement() : nullptr;
    if (element == nullptr)
        return {};
    return "line " + std::to_string(element->GetLineNum()) + ", element <" + element->Name() + ">";
}

std::vector<std::string> XMLParser::DescribeRepeatedElements(
    const std::vector<std::pair<const char*, const char*>>& containers) const
{
    std::vector<std::string> found;
    // The lambda receives itself as self because it cannot name itself. The first element with a
    // name is kept and each later one is reported. deeper is true only for the root, so the search
    // goes down to the sections' children, and never into a repeated element.
    const auto repeated = [&found](const XMLNode* parent, bool deeper, const auto& self) -> void {
        if (parent == nullptr)
            return;
        std::set<std::string> names;
        for (const XMLElement* e = parent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (!names.insert(e->Name()).second)
                found.push_back("line " + std::to_string(e->GetLineNum()) + ", element <" + e->Name() + ">");
            else if (deeper)
                self(e, false, self);
        }
    };
    if (!m_document)
        return found;
    // A second root element; then the sections and their children below the first one.
    for (const XMLElement* e = m_document->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        if (e != Root() && m_rootName == e->Name())
            found.push_back("line " + std::to_string(e->GetLineNum()) + ", element <" + e->Name() + ">");
    repeated(Root(), true, repeated);
    for (const auto& [section, child] : containers)
        repeated(Find(section, child, nullptr), false, repeated);
    return found;
}

const char* XMLParser::GetValue(const char* section, const char* key) const
{
    return Attribute(Find(section, nullptr, nullptr), key);
}

const char* XMLParser::GetValue(const char* section, const char* child, const char* key) const
{
    // A null child gives no value instead of reading the section itself.
    if (child == nullptr)
        return nullptr;
    return Attribute(Find(section, child, nullptr), key);
}

const char* XMLParser::GetListValue(const char* section, const char* list, int index,
                                    const char* key) const
{
    if (list == nullptr)
        return nullptr;
    return Attribute(Item(Find(section, nullptr, list), index), key);
}

const char* XMLParser::GetListValue(const char* section, const char* child, const char* list,
                                    int index, const char* key) const
{
    if (child == nullptr || list == nullptr)
        return nullptr;
    return Attribute(Item(Find(section, child, list), index), key);
}

const char* XMLParser::GetListValue(const char* section, const char* list, int index,
                                    int subIndex, const char* key) const
{
    if (list == nullptr)
        return nullptr;
    XMLNode* item = Item(Find(section, nullptr, list), index);
    XMLElement* itemElement = item != nullptr ? item->ToElement() : nullptr;
    // A missing or non-element item makes Item return null, and Attribute then returns null.
    return Attribute(Item(itemElement, subIndex), key);
}

namespace {
// Counts every child node, comments and text included, so that counts match Item's indices.
int CountChildren(const XMLNode* node)
{
    int count = 0;
    for (const XMLNode* child = node != nullptr ? node->FirstChild() : nullptr; child != nullptr;
         child = child->NextSibling())
        ++count;
    return count;
}
} // namespace

int XMLParser::GetCount(const char* section, const char* list) const
{
    if (list == nullptr)
        return 0;
    return CountChildren(Find(section, nullptr, list));
}

int XMLParser::GetCount(const char* section, const char* child, const char* list) const
{
    if (child == nullptr || list == nullptr)
        return 0;
    return CountChildren(Find(section, child, list));
}

int XMLParser::GetCount(const char* section, const char* list, int index) const
{
    if (list == nullptr)
        return 0;
    XMLNode* item = Item(Find(section, nullptr, list), index);
    // An item that is a comment or text has no children to count.
    return item != nullptr && item->ToElement() != nullptr ? CountChildren(item) : 0;
}

void XMLParser::SetValue(const char* section, const char* key, const char* value)
{
    if (section == nullptr || key == nullptr || value == nullptr)
        return;
    SetAttribute(Create(section, nullptr, nullptr), key, value);
}

void XMLParser::SetValue(const char* section, const char* child, const char* key, const char* value)
{
    if (section == nullptr || child == nullptr || key == nullptr || value == nullptr)
        return;
    SetAttribute(Create(section, child, nullptr), key, value);
}

void XMLParser::SetListValue(const char* section, const char* list, int index, const char* key,
                             const char* value)
{
    if (list == nullptr)
        return;
    // Never creates an item: an index past the end changes nothing. Items are added with
    // AddListItem first.
    SetAttribute(Item(Find(section, nullptr, list), index), key, value);
}

void XMLParser::SetListValue(const char* section, const char* child, const char* list, int index,
                             const char* key, const char* value)
{
    if (child == nullptr || list == nullptr)
        return;
    SetAttribute(Item(Find(section, child, list), index), key, value);
}

void XMLParser::SetListValue(const char* section, const char* list, int index, int subIndex,
                             const char* key, const char* value)
{
    if (list == nullptr)
        return;
    XMLNode* item = Item(Find(section, nullptr, list), index);
    XMLElement* itemElement = item != nullptr ? item->ToElement() : nullptr;
    SetAttribute(Item(itemElement, subIndex), key, value);
}

void XMLParser::AddListItem(const char* section, const char* list, const char* itemName)
{
    if (section == nullptr || list == nullptr || itemName == nullptr)
        return;
    XMLElement* listElement = Create(section, nullptr, list);
    // The new item goes at the end, so an existing cursor for this list still names the same
    // index.
    listElement->InsertEndChild(m_document->NewElement(itemName));
}

void XMLParser::AddListItem(const char* section, const char* child, const char* list,
                            const char* itemName)
{
    if (section == nullptr || child == nullptr || list == nullptr || itemName == nullptr)
        return;
    XMLElement* listElement = Create(section, child, list);
    listElement->InsertEndChild(m_document->NewElement(itemName));
}

void XMLParser::AddListItem(const char* section, const char* list, int index, const char* itemName)
{
    if (list == nullptr || itemName == nullptr)
        return;
    XMLNode* item = Item(Find(section, nullptr, list), index);
    // A nested item is added only when index names an element.
    if (XMLElement* itemElement = item != nullptr ? item->ToElement() : nullptr)
        itemElement->InsertEndChild(m_document->NewElement(itemName));
}

QString XmlGetString(const char* text, const QString& defaultValue)
{
    if (text == nullptr)
        return defaultValue;
    // Whole, whatever its length: a value the user entered must come back as entered.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Invalid UTF-8 gives an empty string, not defaultValue; only a missing attribute gives the
    // default.
    QString decoded = decoder.decode(QByteArrayView(text, static_cast<qsizetype>(std::strlen(text))));
    return decoder.hasError() ? QString() : decoded;
}

namespace {
// The word of a bool attribute; nullopt when it is none of the words.
std::optional<bool> ParseBool(const char* text)
{
    // Invalid UTF-8 or text longer than 511 units is no word at all.
    if (!IsReadableText(text))
        return std::nullopt;
    // The comparison ignores letter case, so "yes", "Yes" and "YES" all give true.
    const QString word = QString::fromUtf8(text).toUpper();
    for (const char* yes : {"1", "Y", "YES", "T", "TRUE", "ON"})
        if (word == QLatin1String(yes))
            return true;
    for (const char* no : {"0", "N", "NO", "F", "FALSE", "OFF"})
        if (word == QLatin1String(no))
            return false;
    return std::nullopt;
}
} // namespace

XmlValueCheck XmlCheckBool(const char* text)
{
    // An empty attribute counts as missing, not as a bad value.
    if (text == nullptr || *text == 0)
        return XmlValueCheck::Missing;
    return ParseBool(text) ? XmlValueCheck::Taken : XmlValueCheck::NotAValue;
}

XmlValueCheck XmlCheckInt(const char* text, int minimum, int maximum)
{
    if (text == nullptr || *text == 0)
        return XmlValueCheck::Missing;
    const std::optional<long long> value = ParseInteger(text);
    if (!value)
        return XmlValueCheck::NotAValue;
    // The comparison is done in long long, so 3000000000 is OutOfRange instead of wrapping into
    // int.
    return *value < minimum || *value > maximum ? XmlValueCheck::OutOfRange : XmlValueCheck::Taken;
}

XmlValueCheck XmlCheckDouble(const char* text, double minimum, double maximum)
{
    if (text == nullptr || *text == 0)
        return XmlValueCheck::Missing;
    const std::optional<double> value = ParseDouble(text);
    if (!value)
        return XmlValueCheck::NotAValue;
    return *value < minimum || *value > maximum ? XmlValueCheck::OutOfRange : XmlValueCheck::Taken;
}

bool XmlGetBool(const char* text, bool defaultValue)
{
    if (text == nullptr || *text == 0)
        return defaultValue;
    return ParseBool(text).value_or(defaultValue);
}

int XmlGetIntA(const char* text, int defaultValue, int minimum, int maximum)
{
    // The integer is parsed again after the check. The cast cannot change the value, because it
    // lies between two ints.
    if (XmlCheckInt(text, minimum, maximum) != XmlValueCheck::Taken)
        return defaultValue;
    return static_cast<int>(*ParseInteger(text));
}

int XmlGetInt(const char* text, int defaultValue, int minimum, int maximum)
{
    // Also rejects invalid UTF-8 and text longer than 511 units, which XmlGetIntA does not test.
    if (text == nullptr || *text == 0 || !IsReadableText(text))
        return defaultValue;
    return XmlGetIntA(text, defaultValue, minimum, maximum);
}

double XmlGetDouble(const char* text, double defaultValue, double minimum, double maximum)
{
    if (text == nullptr || *text == 0 || !IsReadableText(text))
        return defaultValue;
    if (XmlCheckDouble(text, minimum, maximum) != XmlValueCheck::Taken)
        return defaultValue;
    return *ParseDouble(text);
}

std::string XmlFormatInt(int value) { return std::to_string(value); }

std::string XmlFormatHex(unsigned short value)
{
    char buffer[8];
    // Lower-case hexadecimal with no prefix: 65535 becomes "ffff". Four digits always fit the
    // buffer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned>(value), 16);
    return std::string(buffer, end);
}

std::string XmlFormatDouble(double value)
{
    // to_chars, not printf: the user's locale must not turn the point into a comma.
    char buffer[512];
    // Always six decimals in fixed notation, so 0.5 is written as "0.500000". The buffer holds the
    // largest finite double in this form, which is about 316 characters.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (ec != std::errc())
        return "0.000000";
    return std::string(buffer, end);
}

// ParseBool reads both words back.
const char* XmlFormatBool(bool value) { return value ? "true" : "false"; }

XmlText::XmlText(const QString& text)
{
    // A lone surrogate sets hasError, so m_valid is false for text that cannot be encoded.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    m_text = encoder.encode(text);
    m_valid = !encoder.hasError();
}
