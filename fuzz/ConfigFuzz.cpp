// Configuration load and save: any file the program loads it saves again, and loading what it
// saved and saving once more gives the same file (save and load are each other's inverse).
#include "FuzzSupport.h"

#include "Config/CTarnwickConfiguration.h"

#include <QString>

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::QuietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto dir = fuzzsupport::ScratchDir();
    const QString input = QString::fromStdString((dir / "input.xml").string());
    const QString first = QString::fromStdString((dir / "first.xml").string());
    const QString second = QString::fromStdString((dir / "second.xml").string());
    fuzzsupport::WriteFile(dir / "input.xml", data, size);

    CTarnwickConfiguration loaded;
    if (!loaded.Load(input))
        return 0;
    FUZZ_CHECK(loaded.Save(first), "a loaded configuration cannot be saved");
    CTarnwickConfiguration again;
    FUZZ_CHECK(again.Load(first), "the saved configuration does not load");
    FUZZ_CHECK(again.Save(second), "the reloaded configuration cannot be saved");
    const std::string firstText = fuzzsupport::ReadFile(dir / "first.xml");
    const std::string secondText = fuzzsupport::ReadFile(dir / "second.xml");
    FUZZ_CHECK(firstText == secondText, "load and save changed the configuration:\n" + firstText + "\n---\n" + secondText);
    return 0;
}
