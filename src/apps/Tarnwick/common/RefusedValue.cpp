#include "common/RefusedValue.h"

#include "Dicom/Model/DcmUnicodeItem.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dctag.h>

namespace tarnwick::app {

QString RefusedValueText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                         const QString& value)
{
    const qsizetype at = UnwritableCharacterAt(tag, value);
    if (at < 0)
        return {};
    static const CTarnwickLanguage builtIn;
    const CLanguage& texts = language != nullptr ? *language : builtIn;
    // The character by its code; a lone surrogate has no glyph to show beside it.
    const QChar c = value.at(at);
    QString character = QStringLiteral("U+%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
    if (!c.isSurrogate())
        character = QLatin1Char('"') + c + QStringLiteral("\" (") + character + QLatin1Char(')');
    const bool text = IsCharsetVR(DcmTag(tag).getEVR());
    return texts.GetText(text ? QStringLiteral("value_refused_nocharset") : QStringLiteral("value_refused_notlatin"))
        .arg(label, character, QString::number(at + 1));
}

} // namespace tarnwick::app
