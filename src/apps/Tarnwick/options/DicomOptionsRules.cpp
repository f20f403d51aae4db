/*
 * Decides whether the DICOM options dialog may accept its AE title and maximum PDU size.
 */
#include "options/DicomOptionsRules.h"

namespace tarnwick::app {

QRegularExpression AeTitlePattern()
{
    return QRegularExpression(QStringLiteral("[\\x20-\\x5b\\x5d-\\x7e]{0,16}"));
}

bool DicomOptionsAcceptable(const QString& aeTitle, std::optional<int> maxPdu, const QString& storedAeTitle)
{
    const bool kept = !storedAeTitle.isEmpty() && aeTitle == storedAeTitle;
    // The pattern matches from position 0, so a full-length match proves every character is
    // allowed; 17 allowed characters match only 16 and are rejected.
    return (kept || (!aeTitle.trimmed().isEmpty() && AeTitlePattern().match(aeTitle).capturedLength() == aeTitle.size())) &&
           maxPdu.has_value() && *maxPdu >= kMaxPduMin && *maxPdu <= kDicomNumberMax;
}

} // namespace tarnwick::app
