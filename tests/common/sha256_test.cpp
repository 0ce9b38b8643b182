#include "common/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string toHex(const std::uint8_t* digest)
{
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < Sha256::DigestSize; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string digestWhole(const std::string& message)
{
    Sha256 sha;
    sha.update(message.data(), static_cast<std::uint32_t>(message.size()));
    std::uint8_t digest[Sha256::DigestSize];
    sha.finalize(digest);
    return toHex(digest);
}

std::string digestInPieces(const std::string& message, std::size_t piece)
{
    Sha256 sha;
    sha.update(message.data(), 0);
    for (std::size_t at = 0; at < message.size(); at += piece) {
        const std::size_t n = std::min(piece, message.size() - at);
        sha.update(message.data() + at, static_cast<std::uint32_t>(n));
        sha.update(message.data() + at + n, 0);
    }
    std::uint8_t digest[Sha256::DigestSize];
    sha.finalize(digest);
    return toHex(digest);
}

struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

// The FIPS 180-4 examples, plus messages around the padding boundary (55 bytes
// fit the length into the same block, 56 need a second one) and around the
// block size.
const Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two-block 56-byte example", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"112-byte example",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"55 bytes", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"56 bytes", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"63 bytes", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"64 bytes", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"65 bytes", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {"119 bytes", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {"120 bytes", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    {"one million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownDigestsWholeBytewiseAndInUnevenPieces)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(digestWhole(v.message), v.digest);
        EXPECT_EQ(digestInPieces(v.message, 1), v.digest);
        EXPECT_EQ(digestInPieces(v.message, 7), v.digest);
        EXPECT_EQ(digestInPieces(v.message, 65), v.digest);
    }
}

TEST(Sha256, InitStartsANewMessageAfterFinalize)
{
    Sha256 sha;
    std::uint8_t digest[Sha256::DigestSize];
    sha.update("something else entirely", 23);
    sha.finalize(digest);

    sha.init();
    sha.update("abc", 3);
    sha.finalize(digest);
    EXPECT_EQ(toHex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, ZeroBlockClearsAll64Bytes)
{
    std::uint8_t block[66];
    for (auto& b : block)
        b = 0xAB;
    zeroSha256Block(block + 1);
    EXPECT_EQ(block[0], 0xAB);
    for (int i = 1; i <= 64; ++i)
        EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[65], 0xAB);
}

} // namespace
