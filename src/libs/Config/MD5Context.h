#pragma once
// One MD5 computation (RFC 1321).
#include <cstdint>

class MD5Context {
public:
    MD5Context() { Init(); }

    void Init();
    // A length of 0 or less changes nothing.
    void Update(const unsigned char* bytes, long long length);
    // Pads, adds the bit count and writes the 16-byte digest.
    void Final(unsigned char digest[16]);
    void Transform(const unsigned char block[64]);

    uint32_t bits[2];  // message bits so far, low word first
    uint32_t state[4]; // A, B, C, D
    unsigned char buffer[64];
};
