#pragma once
// Texts of the option windows by key: from the program's language, or the built-in texts when a
// window was given none.
#include <QString>

#include "Language/TarnwickLanguage.h"

namespace tarnwick::app {

class OptionsTexts {
public:
    explicit OptionsTexts(const CLanguage* language) : m_language(language) {}
    QString operator()(const char* key) const;

private:
    const CLanguage* m_language;
};

} // namespace tarnwick::app
