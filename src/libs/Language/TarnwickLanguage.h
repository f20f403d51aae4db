#pragma once
// The program's language table: reads language files through TextFile and carries the built-in
// English texts (each ending with '*', so an untranslated text is easy to spot).
//
// Language file: any name, encoding told by its byte-order mark (UTF-8, UTF-16 LE/BE), else
// Windows-1252. A header line "[Name]" names the language; text lines are key=text; lines that
// start with ';' or '#' are comments.
#include "Language.h"

class CTarnwickLanguage : public CLanguage {
public:
    CTarnwickLanguage() = default;
    CTarnwickLanguage(const CTarnwickLanguage&) = default;
    CTarnwickLanguage& operator=(const CTarnwickLanguage&) = default;
    ~CTarnwickLanguage() override = default;

    bool LoadLanguage(const QString& name) override;
    bool ReadLanguageName(const QString& path, QString& name) override;
    QString GetDefaultText(const QString& key) const override;
};
