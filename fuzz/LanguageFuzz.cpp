// Language files: the input is one file of the language folder, in whatever encoding its
// first bytes claim. Scanning the folder, loading the language it names and looking texts up
// must work on any bytes.
#include "FuzzSupport.h"

#include "Language/TarnwickLanguage.h"
#include "Language/TextFile.h"

#include <QString>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto folder = fuzzsupport::FreshDir("lang");
    fuzzsupport::WriteFile(folder / "input.lng", data, size);

    // Line by line, as every reader of text files does.
    TextFile file;
    if (file.Open(QString::fromStdString((folder / "input.lng").string())) == 0) {
        QString line;
        int lines = 0;
        while (file.ReadLine(line) == 0) {
            FUZZ_CHECK(!line.contains(QChar(u'\n')), "a line holds its line feed");
            FUZZ_CHECK(++lines <= static_cast<int>(size) + 1, "more lines than bytes");
        }
        file.Close();
    }

    CTarnwickLanguage language;
    if (!language.SetLanguageFolder(QString::fromStdString(folder.string())))
        return 0;
    CLanguage::Position position = language.GetFirstLanguagePosition();
    while (position != CLanguage::kEndPosition) {
        const QString name = language.GetNextLanguage(position);
        if (!language.LoadLanguage(name))
            continue;
        FUZZ_CHECK(language.GetCurrentLanguage() == name, "loaded language is not the one asked for");
        for (const char* key : {"process_questions_usedicomdir", "no such key", ""})
            language.GetText(QString::fromLatin1(key));
        const CTarnwickLanguage copy = language;
        FUZZ_CHECK(copy.GetText(QStringLiteral("process_questions_usedicomdir")) ==
                       language.GetText(QStringLiteral("process_questions_usedicomdir")),
                   "a copy gives other texts");
    }
    return 0;
}
