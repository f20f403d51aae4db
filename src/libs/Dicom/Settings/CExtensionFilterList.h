#pragma once
// The file extensions that the media scan skips, with a description each.
#include <QString>

#include <algorithm>
#include <vector>

class CExtensionFilter {
public:
    CExtensionFilter() = default;
    CExtensionFilter(const QString& ext, const QString& text) : extension(ext), description(text) {}
    bool operator==(const CExtensionFilter& other) const = default;

    const QString& GetExtension() const { return extension; }
    void SetExtension(const QString& value) { extension = value; }
    const QString& GetDescription() const { return description; }
    void SetDescription(const QString& value) { description = value; }

    // Whether the extension holds white space anywhere (".css X", " .exe"): no extension the
    // scan would ever match as the user meant it; the dialog and the settings file refuse it.
    static bool HasWhiteSpace(const QString& extension)
    {
        return std::any_of(extension.begin(), extension.end(), [](QChar c) { return c.isSpace(); });
    }

    // With its leading dot, e.g. ".exe".
    QString extension;
    QString description;
};

class CExtensionFilterList {
public:
    // The twenty defaults.
    CExtensionFilterList();
    CExtensionFilterList(const CExtensionFilterList&) = default;
    CExtensionFilterList& operator=(const CExtensionFilterList&) = default;
    virtual ~CExtensionFilterList() = default;

    // Replaces every entry by the twenty defaults.
    bool SetDefaults();
    // Appends and returns the index; -1 when the extension is listed (letter case ignored).
    qsizetype Add(const CExtensionFilter& filter);
    // Removes the first entry with exactly that extension (letter case included).
    bool Remove(const QString& extension);
    bool GetFilter(qsizetype index, CExtensionFilter& filter) const;
    // Whether the extension is listed, letter case ignored.
    bool Contains(const QString& extension) const;

    qsizetype GetSize() const { return static_cast<qsizetype>(filters.size()); }
    const CExtensionFilter& operator[](qsizetype index) const { return filters[static_cast<size_t>(index)]; }
    const std::vector<CExtensionFilter>& GetFilters() const { return filters; }
    void RemoveAll() { filters.clear(); }

    std::vector<CExtensionFilter> filters;
};
