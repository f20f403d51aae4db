/*
 * Checks MD5Context against the RFC 1321 reference digests, and checks that splitting the input
 * over several Update calls, or passing zero or negative lengths, does not change the digest. Most
 * checks go through Hex, which feeds a string to one context and renders the 16-byte result as 32
 * lowercase hex characters. The OptionsPassword tests compare the password digest with Hex over
 * the same UTF-8 bytes. They then cover how the stored form, the required flag and matching treat
 * empty and unconvertible passwords.
 */
#include "MD5Context.h"
#include "OptionsPassword.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Calls Update once per chunk length, at running offsets, then once more for whatever is left, so
// the chunk lengths must not add up to more than message.size(). For example, 200 bytes with {55,
// 1, 8} updates 55 bytes at offset 0, 1 at 55 and 8 at 56, then the last 136 from offset 64.
std::string Hex(const std::string& message, const std::vector<size_t>& chunks = {})
{
    MD5Context context;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    size_t offset = 0;
    for (size_t chunk : chunks) {
        context.Update(bytes + offset, static_cast<long long>(chunk));
        offset += chunk;
    }
    // Runs even when the chunks used up the whole message, passing length 0, which
    // NegativeOrZeroLengthChangesNothing shows adds nothing.
    context.Update(bytes + offset, static_cast<long long>(message.size() - offset));
    unsigned char digest[16];
    context.Final(digest);
    std::string text;
    // Holds the two hex digits plus the terminating NUL that snprintf always writes.
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

// The test suite of RFC 1321, appendix A.5.
TEST(MD5ContextTest, Rfc1321Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : cases)
        EXPECT_EQ(Hex(message), digest) << '"' << message << '"';
}

TEST(MD5ContextTest, SplitUpdatesGiveTheSameDigest)
{
    const std::string message(200, 'x');
    const std::string whole = Hex(message);
    // 63, 64 and 65 put the split just before, on and after the 64-byte block edge. {0, 120, 64}
    // includes a zero-length call and leaves 16 bytes for the final Update.
    for (const std::vector<size_t>& chunks : std::vector<std::vector<size_t>>{
             {1}, {63}, {64}, {65}, {1, 1, 62, 1}, {55, 1, 8}, {0, 120, 64}}) {
        EXPECT_EQ(Hex(message, chunks), whole);
    }
    // Block boundary lengths around the padding switch.
    EXPECT_EQ(Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    // With 55 bytes, the 0x80 pad byte and the 8-byte length fill one 64-byte block exactly (55 +
    // 1 + 8 = 64). With 56 they spill into a second block, and 64 bytes of input need a whole
    // extra padding block.
    EXPECT_EQ(Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(MD5ContextTest, NegativeOrZeroLengthChangesNothing)
{
    MD5Context context;
    const unsigned char byte = 'a';
    // Neither call may feed any bytes, so the result must be the empty-message digest, checked
    // here by its first and last byte.
    context.Update(&byte, 0);
    context.Update(&byte, -5);
    unsigned char digest[16];
    context.Final(digest);
    EXPECT_EQ(digest[0], 0xd4);
    EXPECT_EQ(digest[15], 0x7e);
}

TEST(OptionsPasswordTest, DigestIsOverUtf8Bytes)
{
    // "Grüße" in UTF-8 is 47 72 c3 bc c3 9f 65.
    const QString password = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e");
    const std::string bytes = "Gr\xc3\xbc\xc3\x9f" "e";
    // An engaged optional means the password could be turned into UTF-8; the digest must equal MD5
    // over exactly those bytes.
    const std::optional<QString> digest = OptionsPassword::Digest(password);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->toStdString(), Hex(bytes));
    EXPECT_EQ(digest->size(), 32);
    EXPECT_EQ(*digest, digest->toLower());

    // The stored form of a non-empty password marks the options as protected and matches only that
    // exact password.
    const std::optional<QString> stored = OptionsPassword::StoredForm(password);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(OptionsPassword::IsRequired(*stored));
    EXPECT_TRUE(OptionsPassword::Matches(*stored, password));
    EXPECT_FALSE(OptionsPassword::Matches(*stored, QString::fromUtf8("Grusse")));
    // Uppercasing the stored lowercase digest makes it fail to match, so the comparison depends on
    // letter case.
    EXPECT_FALSE(OptionsPassword::Matches(stored->toUpper(), password));
}

TEST(OptionsPasswordTest, UnconvertiblePasswordIsRefused)
{
    // A high surrogate with no low one after it has no UTF-8 form, so Digest gives an empty
    // optional. StoredForm refuses it too, even when valid characters come first.
    const QString loneSurrogate(QChar(char16_t(0xd800)));
    EXPECT_FALSE(OptionsPassword::Digest(loneSurrogate));
    EXPECT_FALSE(OptionsPassword::StoredForm(QStringLiteral("ab") + loneSurrogate));
    // A pair is fine: U+1F600 is f0 9f 98 80.
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");
    ASSERT_TRUE(OptionsPassword::Digest(pair));
    EXPECT_EQ(OptionsPassword::Digest(pair)->toStdString(), Hex("\xf0\x9f\x98\x80"));
}

TEST(OptionsPasswordTest, EmptyPasswordAndEmptyEntry)
{
    // Setting an empty password removes the protection.
    EXPECT_EQ(OptionsPassword::StoredForm(QString()), QString());
    EXPECT_FALSE(OptionsPassword::IsRequired(QString()));
    // With nothing stored, IsRequired is false and Matches accepts any entry.
    EXPECT_TRUE(OptionsPassword::Matches(QString(), QStringLiteral("anything")));
    // A file holding the digest of "" still never opens on an empty entry.
    const QString digestOfEmpty = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_FALSE(OptionsPassword::Matches(digestOfEmpty, QString()));
    // Nor does an entry that cannot be converted.
    EXPECT_FALSE(OptionsPassword::Matches(digestOfEmpty, QString(QChar(char16_t(0xdc00)))));
}

} // namespace
