#pragma once
// Conversion between wide text and the bytes of one DICOM character set, named by the term
// of a designation ("ISO_IR 100", "ISO_IR 87", ...). The code pages go through glibc iconv;
// the Japanese sets (JIS X 0201, JIS X 0208, JIS X 0212) through the program's own tables,
// because the system converters do not handle them the way DICOM stores them.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/oftypes.h>

#include <QString>
#include <stdexcept>
#include <string>

class CCharsetConversionException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown for a term without a table and for bytes that cannot be decoded.
class CCharsetConversionExceptionNoTable : public CCharsetConversionException {
public:
    using CCharsetConversionException::CCharsetConversionException;
};

class CCharsetConversion {
public:
    CCharsetConversion() = default;
    ~CCharsetConversion();
    // Copies take the selection, not the open system converter.
    CCharsetConversion(const CCharsetConversion& other);
    CCharsetConversion& operator=(const CCharsetConversion& other);

    // Selects the set; throws CCharsetConversionExceptionNoTable ("The requested ISO table
    // doesn't exist") for an unknown term and leaves the converter reset.
    void SetCharacterSet(const std::string& term);
    void Reset();
    const std::string& GetTerm() const { return m_term; }

    // The bytes of text in the selected set; empty when the text is empty or any character
    // of it is not representable (no substitutes, no default character).
    std::string FromUnicode(const QString& text) const;

    // The text of bytes in the selected set. Bytes invalid in the set throw
    // CCharsetConversionExceptionNoTable, except for the lenient sets (UTF-8, GB18030 and
    // JIS X 0201) and unmapped JIS cells, which give U+FFFD.
    QString ToUnicode(const std::string& bytes) const;
    // The same, but replacing nothing: every undecodable byte or cell throws. For values that
    // are rewritten, so a replacement character never takes the place of data for good.
    QString ToUnicodeStrict(const std::string& bytes) const;
    // The same for display: whatever cannot be decoded in any set (an invalid byte, an empty
    // cell, the odd last byte of a two-byte set) gives U+FFFD and the rest is decoded.
    QString ToUnicodeReplacing(const std::string& bytes) const;

    // One JIS X 0208 code (first byte * 256 + second byte) as a UTF-16 code unit; 0 when the
    // cell holds no character.
    static char16_t JisToUnicode(Uint16 code);
    static char16_t Jis0212ToUnicode(Uint16 code);

    enum class Kind { None, Iconv, JisX0201Katakana, JisX0201Roman, JisX0208, JisX0212 };

private:
    enum class Undecodable { Lenient, Throw, Replace };
    QString Decode(const std::string& bytes, Undecodable mode) const;
    std::string Encode(const QString& source) const;

    std::string m_term;
    Kind m_kind = Kind::None;
    const char* m_iconvName = nullptr;
    bool m_noFlags = false;
    // The system converter for encoding, opened on first use: values are encoded one
    // character at a time while the encoder looks for the set that holds each.
    mutable void* m_encoder = nullptr;
};

// "message (code: system text)\n" for a system error number.
std::string FormatSystemError(const char* message, int errorCode);
