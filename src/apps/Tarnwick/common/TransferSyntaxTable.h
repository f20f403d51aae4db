#pragma once
// The short lists the user picks from: transfer syntaxes a station may prefer, and common tags.
#include <dcmtk/dcmdata/dctagkey.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QString>

#include <array>

namespace tarnwick::app {

struct TransferSyntaxChoice {
    int transferSyntax; // the toolkit's E_TransferSyntax value; -1 keeps the instance's own
    const char* name;
};

inline constexpr std::array<TransferSyntaxChoice, 7> kTransferSyntaxChoices{{
    {-1, "Same as original"},
    {0, "Implicit VR Little Endian"},
    {2, "Explicit VR Little Endian"},
    {3, "Explicit VR Big Endian"},
    {21, "JPEG (Lossless)"},
    {22, "RLE (Lossless)"},
    {26, "JPEG 2000 (Lossless)"},
}};

// The numbers are those stored in configuration files; the build stops if the toolkit ever
// numbers its syntaxes otherwise.
static_assert(EXS_LittleEndianImplicit == 0 && EXS_LittleEndianExplicit == 2 && EXS_BigEndianExplicit == 3 &&
              EXS_JPEGProcess14SV1 == 21 && EXS_RLELossless == 22 && EXS_JPEG2000LosslessOnly == 26);

// The name of the first entry with that value; null when the value is not in the table.
inline const char* TransferSyntaxChoiceName(int transferSyntax)
{
    for (const TransferSyntaxChoice& choice : kTransferSyntaxChoices)
        if (choice.transferSyntax == transferSyntax)
            return choice.name;
    return nullptr;
}

struct CommonTag {
    Uint16 group;
    Uint16 element;
    const char* name;
};

inline constexpr std::array<CommonTag, 10> kCommonTags{{
    {0x0008, 0x0050, "Accession Number"},
    {0x0008, 0x0080, "Institution Name"},
    {0x0008, 0x0070, "Manufacturer"},
    {0x0008, 0x0060, "Modality"},
    {0x0010, 0x0020, "Patient ID"},
    {0x0010, 0x0010, "Patients Name"},
    {0x0008, 0x1050, "Performing Physicians Name"},
    {0x0008, 0x0090, "Referring Physicians Name"},
    {0x0008, 0x0005, "Specific Character Set"},
    {0x0018, 0x0050, "Slice Thickness"},
}};

} // namespace tarnwick::app
