// Incremental SHA-256 digest (FIPS 180-4). One context serves one message:
// construct or init(), update() as often as needed, finalize() once.
// Digests are exact for messages shorter than 4 GiB (the byte count is 32 bits).
#pragma once

#include <cstddef>
#include <cstdint>

class Sha256 {
public:
    static constexpr std::size_t DigestSize = 32;

    Sha256();

    void init();
    void update(const void* bytes, std::uint32_t length);
    void finalize(std::uint8_t digest[DigestSize]);

private:
    void transform();

    std::uint8_t block[64];
    std::uint32_t blockFill;
    std::uint32_t byteCount;
    std::uint32_t state[8];
};

// Zeroes a 64-byte block.
void zeroSha256Block(std::uint8_t block[64]);
