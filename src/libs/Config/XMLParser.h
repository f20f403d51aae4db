#pragma once
// Access to the configuration document by short paths of element names: a section below the
// root element, optionally one child, a list and an item chosen by position. Every value is
// an attribute. Names and values are 8-bit texts; values are UTF-8.
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>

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
    // Writes the document; false when the file cannot be written.
    bool Save(const char* path);

    // Null when the root, an element on the path, the item or the attribute is missing, or
    // an index is negative. The text belongs to the document.
    const char* GetValue(const char* section, const char* key) const;
    const char* GetValue(const char* section, const char* child, const char* key) const;
    const char* GetListValue(const char* section, const char* list, int index, const char* key) const;
    const char* GetListValue(const char* section, const char* child, const char* list, int index,
                             const char* key) const;
    const char* GetListValue(const char* section, const char* list, int index, int subIndex,
                             const char* key) const;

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
    static const char* Attribute(tinyxml2::XMLNode* node, const char* key);
    static void SetAttribute(tinyxml2::XMLNode* node, const char* key, const char* value);

    struct ListCursor {
        int index = 0;
        tinyxml2::XMLNode* node = nullptr;
    };

    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    std::string m_rootName = "TARNWICK";
    // The item found last in each list. Lists are read and written item after item, and items
    // are only ever appended, so the next position is reached from here, not from the start.
    mutable std::unordered_map<const tinyxml2::XMLElement*, ListCursor> m_cursors;
};

// Readers: attribute text (may be null) to a value; they never fail.
// UTF-8 to wide; null gives the default, invalid UTF-8 or more than 511 UTF-16 units "".
QString XmlGetString(const char* text, const QString& defaultValue);
// 1/Y/YES/T/TRUE/ON and 0/N/NO/F/FALSE/OFF, any case; anything else the default.
bool XmlGetBool(const char* text, bool defaultValue);
// Leading decimal integer (white space and one sign allowed, no digits reads as 0); outside
// [minimum, maximum] the default. A missing, empty or too long text gives the default.
int XmlGetInt(const char* text, int defaultValue, int minimum, int maximum);
// The same on the raw 8-bit text, without length limit.
int XmlGetIntA(const char* text, int defaultValue, int minimum, int maximum);
// Leading decimal number (none reads as 0.0); outside the range, or not a number, the default.
double XmlGetDouble(const char* text, double defaultValue, double minimum, double maximum);

// Writers.
std::string XmlFormatInt(int value);
// Lower-case hexadecimal without prefix or leading zeros: 0x0008 gives "8".
std::string XmlFormatHex(unsigned short value);
// Six decimals: 66.0 gives "66.000000".
std::string XmlFormatDouble(double value);
const char* XmlFormatBool(bool value);

// A wide text as UTF-8 for an attribute; Get() is null when the UTF-8 form needs more than
// 511 bytes (or the text holds a lone surrogate), and the setters then write nothing.
class XmlText {
public:
    explicit XmlText(const QString& text);
    const char* Get() const { return m_valid ? m_buffer : nullptr; }

private:
    char m_buffer[512];
    bool m_valid = false;
};
