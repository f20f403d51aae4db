#pragma once
// The language table: every text the user sees is looked up here by key. A language file in the
// language folder may override any text; keys it does not define fall back to the built-in
// English defaults of the concrete table (CTarnwickLanguage).
//
// The object is not locked. Each thread works on its own copy (copies are independent values).
#include <QString>

#include <vector>

class CLanguage {
public:
    // One language file found by the folder scan.
    struct sLanguage {
        QString name; // from the file's bracketed header line
        QString path; // full path of the file
    };

    // One loaded key/text pair.
    struct sLangField {
        QString key;  // blanks, tabs and carriage returns removed
        QString text; // "\n" and "\t" escapes expanded
    };

    // Position in the list of available languages; kEndPosition when the walk is over.
    using Position = qsizetype;
    static constexpr Position kEndPosition = -1;

    CLanguage();
    CLanguage(const CLanguage& other);
    // Copies folder, current language, available languages and loaded texts; not the error text.
    CLanguage& operator=(const CLanguage& other);
    virtual ~CLanguage();

    // Makes folder (made absolute) the language folder and scans it for language files. A folder
    // that does not exist or cannot be read changes nothing and gives false; otherwise the result
    // is the scan's.
    bool SetLanguageFolder(const QString& folder);

    // Appends every file of folder that names a language to the available languages (sorted by
    // file name). True when at least one language is available afterwards.
    bool ScanLanguageFolder(const QString& folder);

    // Loads the texts of the first available language whose name equals name (case-sensitive).
    // The loaded texts are emptied first, so a failure leaves the defaults in force.
    virtual bool LoadLanguage(const QString& name) = 0;

    // Reads the language name from the header line of the file at path.
    virtual bool ReadLanguageName(const QString& path, QString& name) = 0;

    // The built-in text of key; "unknown*" for a key without one.
    virtual QString GetDefaultText(const QString& key) const = 0;

    // The text of the first loaded pair whose key equals key ignoring case, else the default.
    // Reads only; never fails.
    QString GetText(const QString& key) const;

    QString GetCurrentLanguage() const { return m_currentLanguage; }
    QString GetLanguageFolder() const { return m_languageFolder; }
    // The reason of the last failure; a success does not clear it.
    QString GetErrorText() const { return m_errorText; }

    // Walks the available languages in scan order.
    Position GetFirstLanguagePosition() const;
    QString GetNextLanguage(Position& position) const;

protected:
    QString m_currentLanguage;
    QString m_languageFolder;
    std::vector<sLanguage> m_languages;
    std::vector<sLangField> m_texts;
    QString m_errorText;
};

// The system's text for an error number (errno); empty when the system has none.
QString GetSystemErrorText(int errorNumber);
