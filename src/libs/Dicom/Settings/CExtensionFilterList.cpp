/*
 * Keeps the editable list of skipped extensions in one vector in insertion order, filled with
 * twenty built-in pairs by the constructor and by SetDefaults. Add and Contains ignore letter
 * case, while Remove matches exact case, so a list holding ".exe" refuses Add(".EXE") and also
 * returns false for Remove(".EXE").
 */
#include "CExtensionFilterList.h"

#include <algorithm>

namespace {

// One built-in pair as UTF-16 literals, turned into QStrings only when SetDefaults fills the list.
struct DefaultFilter {
    const char16_t* extension;
    const char16_t* description;
};

constexpr DefaultFilter kDefaults[] = {
    {u".exe", u"Applications"},        {u".html", u"Internet files"},
    {u".htm", u"Internet files"},      {u".pdf", u"Adobe document"},
    {u".jpg", u"JPEG image"},          {u".bmp", u"Bitmap image"},
    {u".tif", u"TIFF image"},          {u".dll", u"Dynamic link library"},
    {u".cab", u"Cabinet file"},        {u".jar", u"Java applet"},
    {u".gif", u"GIF image"},           {u".js", u"Java script files"},
    {u".css", u"CSS style sheets"},    {u".txt", u"Text files"},
    {u".png", u"PNG files"},           {u".bat", u"Batch files"},
    {u".ini", u"Configuration files"}, {u".log", u"Log files"},
    {u".cfg", u"Configuration files"}, {u".conf", u"Configuration files"},
};

} // namespace

CExtensionFilterList::CExtensionFilterList()
{
    SetDefaults();
}

bool CExtensionFilterList::SetDefaults()
{
    filters.clear();
    // Appends straight to the vector, without Add's duplicate check; the built-in extensions all
    // differ, while their descriptions repeat.
    for (const DefaultFilter& entry : kDefaults)
        filters.emplace_back(QString::fromUtf16(entry.extension), QString::fromUtf16(entry.description));
    return true;
}

qsizetype CExtensionFilterList::Add(const CExtensionFilter& filter)
{
    // The existing entry stays as it is and nothing is appended.
    if (Contains(filter.extension))
        return -1;
    filters.push_back(filter);
    return GetSize() - 1;
}

bool CExtensionFilterList::Remove(const QString& extension)
{
    const auto it = std::find_if(filters.begin(), filters.end(),
                                 [&](const CExtensionFilter& f) { return f.extension == extension; });
    if (it == filters.end())
        return false;
    filters.erase(it);
    return true;
}

bool CExtensionFilterList::GetFilter(qsizetype index, CExtensionFilter& filter) const
{
    if (index < 0 || index >= GetSize())
        return false;
    filter = filters[static_cast<size_t>(index)];
    return true;
}

bool CExtensionFilterList::Contains(const QString& extension) const
{
    return std::any_of(filters.begin(), filters.end(), [&](const CExtensionFilter& f) {
        return f.extension.compare(extension, Qt::CaseInsensitive) == 0;
    });
}
