/*
 * Implements copying, comparison and description of one configured remote station. The AE title
 * lives in a fixed 17-byte array that every write fills through the bounded copy, so the field
 * stays zero-terminated after each constructor, assignment and setter.
 */
#include "DcmStation.h"

#include "Dicom/Model/DcmUtilities.h"

#include <cstring>

namespace {

// A null conversion result gives the empty text, so a null pointer never reaches the std::string
// constructor.
std::string ToUtf8(const QString& text)
{
    const WideToChar converted(text);
    return converted.Get() ? std::string(converted.Get()) : std::string();
}

} // namespace

// Zeroes all 17 bytes first, so any bytes past the copied length are zero and the result is
// terminated. strnlen stops after 16 bytes, so a 20-byte source keeps its first 16 bytes and byte
// 16 stays zero. A null source leaves the field empty.
void CopyAeTitle(char (&target)[DcmStation::kAeTitleSize], const char* source)
{
    std::memset(target, 0, sizeof(target));
    if (source == nullptr)
        return;
    const size_t length = strnlen(source, DcmStation::kAeTitleSize - 1);
    std::memcpy(target, source, length);
}

DcmStation::DcmStation()
{
    // The array has no member initialiser, so it is zeroed here.
    CopyAeTitle(aeTitle, "");
}

DcmStation::DcmStation(const DcmStation& other)
{
    *this = other;
}

DcmStation& DcmStation::operator=(const DcmStation& other)
{
    if (this == &other)
        return *this;
    alias = other.alias;
    // An array cannot be assigned, so it goes through the bounded copy.
    CopyAeTitle(aeTitle, other.aeTitle);
    host = other.host;
    port = other.port;
    transferSyntax = other.transferSyntax;
    isStorageScp = other.isStorageScp;
    isQueryScp = other.isQueryScp;
    isWorklistScp = other.isWorklistScp;
    isMppsScp = other.isMppsScp;
    isCommitmentScp = other.isCommitmentScp;
    return *this;
}

void DcmStation::SetAeTitle(const char* value)
{
    CopyAeTitle(aeTitle, value);
}

bool DcmStation::operator==(const DcmStation& other) const
{
    // strcmp stops at the terminator, so bytes after it never affect equality.
    return alias == other.alias && host == other.host && port == other.port &&
           transferSyntax == other.transferSyntax && isStorageScp == other.isStorageScp &&
           isQueryScp == other.isQueryScp && isWorklistScp == other.isWorklistScp &&
           isMppsScp == other.isMppsScp && isCommitmentScp == other.isCommitmentScp &&
           std::strcmp(aeTitle, other.aeTitle) == 0;
}

std::string DcmStation::GetDescription(bool withDetails) const
{
    // With details, alias "PACS", host "archive", port 104 and AE title "STORESCP" give "PACS,
    // host: archive, port: 104, aet: STORESCP".
    std::string text = ToUtf8(alias);
    if (withDetails) {
        text += ", host: ";
        text += ToUtf8(host);
        text += ", port: ";
        text += std::to_string(static_cast<unsigned>(port));
        text += ", aet: ";
        text += aeTitle;
    }
    return text;
}
