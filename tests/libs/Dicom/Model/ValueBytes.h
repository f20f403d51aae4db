#pragma once
// The raw bytes of values, as the character-set tests compare them.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <string>

namespace valuebytes {

// "41 1B 24" for the bytes A ESC $: readable in a failed expectation.
inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The value of tag in item as its bytes stand, empty when it is absent.
inline std::string Raw(DcmItem& item, const DcmTagKey& tag)
{
    const char* value = nullptr;
    Uint32 length = 0;
    if (item.findAndGetString(tag, value, length).bad() || !value)
        return {};
    return std::string(value, length);
}

} // namespace valuebytes
