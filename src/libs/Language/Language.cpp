/*
 * Keeps a folder of language files, the list of files a language name could be read from, and the
 * loaded texts. SetLanguageFolder checks the folder, then rebuilds the list by scanning it.
 * GetFirstLanguagePosition and GetNextLanguage walk that list. GetText looks a key up without
 * regard to case and falls back to GetDefaultText.
 */
#include "Language.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

CLanguage::CLanguage() : m_languageFolder(QStringLiteral("./lang")) {}

CLanguage::CLanguage(const CLanguage& other)
    : m_currentLanguage(other.m_currentLanguage),
      m_languageFolder(other.m_languageFolder),
      m_languages(other.m_languages),
      m_texts(other.m_texts)
{
}

CLanguage& CLanguage::operator=(const CLanguage& other)
{
    if (this != &other) {
        m_languageFolder = other.m_languageFolder;
        m_currentLanguage = other.m_currentLanguage;
        m_languages = other.m_languages;
        m_texts = other.m_texts;
    }
    return *this;
}

CLanguage::~CLanguage() = default;

bool CLanguage::SetLanguageFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder);
    // A directory must be executable to be entered; without that its entries cannot be listed.
    if (!info.exists() || !info.isDir() || !info.isReadable() || !info.isExecutable())
        return false;
    m_languageFolder = info.absoluteFilePath();
    // Cleared first so the languages of an earlier folder never mix with the new ones.
    m_languages.clear();
    return ScanLanguageFolder(m_languageFolder);
}

bool CLanguage::ScanLanguageFolder(const QString& folder)
{
    const QDir dir(folder);
    // Hidden files are included and the list is sorted by name, so languages appear in file-name
    // order.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        QString name;
        if (ReadLanguageName(path, name))
            m_languages.push_back({name, path});
    }
    return !m_languages.empty();
}

QString CLanguage::GetText(const QString& key) const
{
    // The first key that matches wins when keys repeat.
    for (const sLangField& field : m_texts) {
        if (field.key.compare(key, Qt::CaseInsensitive) == 0)
            return field.text;
    }
    return GetDefaultText(key);
}

CLanguage::Position CLanguage::GetFirstLanguagePosition() const
{
    return m_languages.empty() ? kEndPosition : 0;
}

// With two languages, position 0 returns the first and moves to 1; position 1 returns the second
// and ends at kEndPosition.
QString CLanguage::GetNextLanguage(Position& position) const
{
    if (position < 0 || static_cast<size_t>(position) >= m_languages.size()) {
        position = kEndPosition;
        return QString();
    }
    const QString name = m_languages[static_cast<size_t>(position)].name;
    ++position;
    if (static_cast<size_t>(position) >= m_languages.size())
        position = kEndPosition;
    return name;
}

QString GetSystemErrorText(int errorNumber)
{
    char buffer[256] = {};
    const char* text = strerror_r(errorNumber, buffer, sizeof(buffer));
    // A text starting with "Unknown error" counts as no text, so the caller gets an empty string.
    if (text == nullptr || text[0] == '\0' || std::strncmp(text, "Unknown error", 13) == 0)
        return QString();
    return QString::fromUtf8(text);
}
