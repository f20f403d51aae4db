#pragma once
// Texts from a medium, the database or a peer as the window shows them: always plain text (Qt
// takes a tool tip that looks like markup as markup, and `<img src=…>` makes it open the file),
// and never longer than a person can read, so that a name of megabytes is not laid out on every
// paint.
#include <QString>
#include <QStringList>

namespace tarnwick::app {

// The most characters of one outside text a cell, a tree line or a tool tip shows.
inline constexpr int kShownTextLimit = 256;

// The text cut to limit characters with "…" appended when it is longer (never inside a
// surrogate pair); otherwise unchanged.
QString ShownText(const QString& text, int limit = kShownTextLimit);

// A tool tip showing text as it is: cut as ShownText, then turned into markup that shows the
// text literally (line breaks kept). Empty for an empty text.
QString PlainToolTip(const QString& text);

// The words that name a medium to the user: format is the language's text with %1 (the number)
// and %2 (its patients' names, joined; the first few, then how many more).
QString DescribeMedium(const QString& format, int mediaId, const QStringList& patientNames);

} // namespace tarnwick::app
