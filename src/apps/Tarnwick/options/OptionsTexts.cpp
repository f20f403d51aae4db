/*
 * Looks up a window text by key in the given language, or in one shared built-in language when
 * none was given.
 */
#include "options/OptionsTexts.h"

#include "Language/TarnwickLanguage.h"

namespace tarnwick::app {

QString OptionsTexts::operator()(const char* key) const
{
    const QString name = QString::fromLatin1(key);
    if (m_language)
        return m_language->GetText(name);
    // Built once, on the first call without a language, and reused by every later one.
    static const CTarnwickLanguage builtIn;
    return builtIn.GetText(name);
}

} // namespace tarnwick::app
