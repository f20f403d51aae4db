#pragma once
// What the DICOM options dialog decides, apart from its widgets.
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace tarnwick::app {

// The maximum PDU size the association proposes must lie in kMaxPduMin .. kDicomNumberMax; its
// field takes 0 .. kDicomNumberMax.
constexpr int kDicomNumberMax = 131072;
constexpr int kMaxPduMin = 4096;
// The timeouts (seconds) lie in 0 .. kDicomTimeoutMax, what the configuration file takes back:
// a longer one would be lost at the next start.
constexpr int kDicomTimeoutMax = 10000;

// An AE title is at most 16 characters of ASCII without backslash and control characters, so its
// bytes are its characters and the 16-byte field never cuts one in half.
QRegularExpression AeTitlePattern();

// Whether OK may take the input: an AE title that is not only spaces and a maximum PDU size in
// range (no value while the field is empty). The AE title the settings hold (storedAeTitle) is
// taken as it is: the rule applies to what the user types.
bool DicomOptionsAcceptable(const QString& aeTitle, std::optional<int> maxPdu, const QString& storedAeTitle = {});

} // namespace tarnwick::app
