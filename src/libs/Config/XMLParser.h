#pragma once
// Access to the configuration document by short paths of element names: a section below the
// root element, optionally one child, a list and an item chosen by position. Every value is
// an attribute. Names and values are 8-bit texts; values are UTF-8.
#include <QByteArray>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
class XMLNode;
} // namespace tinyxml2

class XMLParser {
public:
    XMLParser();
    virtual ~XMLParser();
    XMLParser(const XMLParser&) = delete;
    XMLParser& operator=(const XMLParser&) = delete;

    // Replaces the document by the file's. True only when the file was read and parsed and
    // holds the root element. A UTF-8 byte-order mark is accepted and kept for saving.
    bool Load(const char* path);
    // Why the last Load answered false: the file is missing, cannot be read, is not
    // well-formed XML (TinyXML-2's line and reason), or lacks the root element.
    enum class LoadError { None, Missing, Unreadable, Malformed, NoRoot };
    LoadError GetLoadError() const { return m_loadError; }
    // The line of a Malformed file's fault (0 when there is none) and the reason in words.
    int GetErrorLine() const { return m_errorLine; }
    const std::string& GetErrorReason() const { return m_errorReason; }
    // Writes the document; false when the file cannot be written. It is written into a new
    // file beside path, "<path>.tmp-" and six random characters, letter and digit in turn
    // ("q7Zk2A" is not one, "q7Z2k4" is), with mode 0600 whatever the umask, renamed over path
    // when complete; a program killed meanwhile leaves that file behind.
    bool Save(const char* path);
    // Whether name (without folder) has the shape of a temporary file Save writes for the file
    // named target (without folder): a name no other program or user is expected to give (a
    // word such as "tmp-backup" never has it).
    static bool IsSaveTemporaryName(const std::string& target, const std::string& name);
    // Whether the file at path is one Save may have left for the file named target: the name's
    // shape, and a regular file (not a link) of the process's user with mode 0600, as Save
    // creates it.
    static bool IsSaveTemporaryFile(const std::string& target, const std::string& path);

    // Null when the root, an element on the path, the item or the attribute is missing, or
    // an index is negative. The text belongs to the document.
    const char* GetValue(const char* section, const char* key) const;
    const char* GetValue(const char* section, const char* child, const char* key) const;
    const char* GetListValue(const char* section, const char* list, int index, const char* key) const;
    const char* GetListValue(const char* section, const char* child, const char* list, int index,
                             const char* key) const;
    const char* GetListValue(const char* section, const char* list, int index, int subIndex,
                             const char* key) const;

    // Where the value the last getter returned lies in the file, as
    // `line 12, element <station>, attribute "port"`; empty when it returned null.
    std::string DescribeLastValue() const;

    // Where an item (or, with subIndex, a sub-item) of a list lies, as `line 12, element
    // <station>`; empty when it is missing or no element (a comment counts as an item).
    std::string DescribeItem(const char* section, const char* child, const char* list, int index,
                             int subIndex = -1) const;
    // The elements that no path reaches because an element of the same name comes before them:
    // a second root, section or child of a section, and a second child of one of the elements
    // named in containers (pairs of section and child); each as `line 40, element <stationlist>`.
    std::vector<std::string> DescribeRepeatedElements(
        const std::vector<std::pair<const char*, const char*>>& containers) const;

    // Number of child nodes (comments included); 0 when the path is missing.
    int GetCount(const char* section, const char* list) const;
    int GetCount(const char* section, const char* child, const char* list) const;
    int GetCount(const char* section, const char* list, int index) const;

    // Creates the root, the section and the child where missing, then sets the attribute.
    // Nothing happens when an argument is null.
    void SetValue(const char* section, const char* key, const char* value);
    void SetValue(const char* section, const char* child, const char* key, const char* value);
    // Only on items that exist; nothing when the path, the item or the value is missing.
    void SetListValue(const char* section, const char* list, int index, const char* key,
                      const char* value);
    void SetListValue(const char* section, const char* child, const char* list, int index,
                      const char* key, const char* value);
    void SetListValue(const char* section, const char* list, int index, int subIndex,
                      const char* key, const char* value);

    // Appends a new empty element as the list's last item, creating the path where missing.
    void AddListItem(const char* section, const char* list, const char* itemName);
    void AddListItem(const char* section, const char* child, const char* list, const char* itemName);
    // Appends a new empty sub-item to an existing item; nothing when the item is missing.
    void AddListItem(const char* section, const char* list, int index, const char* itemName);

private:
    tinyxml2::XMLElement* Root() const;
    tinyxml2::XMLElement* Find(const char* section, const char* child, const char* list) const;
    tinyxml2::XMLElement* Create(const char* section, const char* child, const char* list);
    tinyxml2::XMLNode* Item(tinyxml2::XMLElement* list, int index) const;
    // The attribute's text; remembers where it was found for DescribeLastValue.
    const char* Attribute(tinyxml2::XMLNode* node, const char* key) const;
    static void SetAttribute(tinyxml2::XMLNode* node, const char* key, const char* value);

    struct ListCursor {
        int index = 0;
        tinyxml2::XMLNode* node = nullptr;
    };

    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    std::string m_rootName = "TARNWICK";
    LoadError m_loadError = LoadError::None;
    int m_errorLine = 0;
    std::string m_errorReason;
    mutable const tinyxml2::XMLElement* m_lastElement = nullptr;
    mutable std::string m_lastKey;
    // The item found last in each list. Lists are read and written item after item, and items
    // are only ever appended, so the next position is reached from here, not from the start.
    mutable std::unordered_map<const tinyxml2::XMLElement*, ListCursor> m_cursors;
};

// Readers: attribute text (may be null) to a value; they never fail.
// UTF-8 to wide, whole; null gives the default, invalid UTF-8 "".
QString XmlGetString(const char* text, const QString& defaultValue);
// 1/Y/YES/T/TRUE/ON and 0/N/NO/F/FALSE/OFF, any case; anything else the default.
bool XmlGetBool(const char* text, bool defaultValue);
// A decimal integer that is the whole text (white space around it and one sign allowed);
// anything else ("113O1" is not 113), or a value outside [minimum, maximum], gives the
// default. A missing, empty or too long text gives the default.
int XmlGetInt(const char* text, int defaultValue, int minimum, int maximum);
// The same on the raw 8-bit text, without length limit.
int XmlGetIntA(const char* text, int defaultValue, int minimum, int maximum);
// A decimal number that is the whole text; anything else, or outside the range, the default.
double XmlGetDouble(const char* text, double defaultValue, double minimum, double maximum);

// Why a reader above takes or refuses a text, so that the loader can say which value of the
// file it did not take: Missing (null or empty: the default, nothing to say), NotAValue (not
// a number, or not one of the bool words), OutOfRange.
enum class XmlValueCheck { Taken, Missing, NotAValue, OutOfRange };
XmlValueCheck XmlCheckBool(const char* text);
XmlValueCheck XmlCheckInt(const char* text, int minimum, int maximum);
XmlValueCheck XmlCheckDouble(const char* text, double minimum, double maximum);

// Writers.
std::string XmlFormatInt(int value);
// Lower-case hexadecimal without prefix or leading zeros: 0x0008 gives "8".
std::string XmlFormatHex(unsigned short value);
// Six decimals: 66.0 gives "66.000000".
std::string XmlFormatDouble(double value);
const char* XmlFormatBool(bool value);

// A wide text as UTF-8 for an attribute, whole; Get() is null only when the text holds a lone
// surrogate, and the setters then write nothing.
class XmlText {
public:
    explicit XmlText(const QString& text);
    const char* Get() const { return m_valid ? m_text.constData() : nullptr; }

private:
    QByteArray m_text;
    bool m_valid = false;
};
