// The receiver's crypto against the published vectors of each algorithm, and the key
// derivations against Python's hashlib.
#include "MirrorCrypto.h"
#include "RecvSupport.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

// Pins the exact bytes that the key exchange, signature, cipher, digest, Base64 and key derivation
// functions give, compared as lower-case hex where the result is binary. Beyond the known answers,
// the tests cut a key stream at odd lengths, feed digests in pieces and pass input that must be
// refused. They share only the constants kAesKey and kPlain, so they can run in any order. The
// derivation test gets its expected values by running /usr/bin/python3, which must be installed.
TEST(MirrorCrypto, X25519Rfc7748) {
    const auto alice = FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bob = FromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    uint8_t alicePub[32], bobPub[32], shared1[32], shared2[32];
    // A null point selects the curve's base point, so these two calls give the public keys. Each
    // side then combines its own private key with the other's public key, and both must reach the
    // same secret.
    ASSERT_TRUE(X25519(alicePub, alice.data(), nullptr));
    ASSERT_TRUE(X25519(bobPub, bob.data(), nullptr));
    EXPECT_EQ(ToHex(alicePub, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(ToHex(bobPub, 32), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    ASSERT_TRUE(X25519(shared1, alice.data(), bobPub));
    ASSERT_TRUE(X25519(shared2, bob.data(), alicePub));
    EXPECT_EQ(ToHex(shared1, 32), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(ToHex(shared2, 32), ToHex(shared1, 32));

    // Low-order points (0 and 1) give an all-zero secret: refused, and the caller sees it.
    uint8_t zero[32] = {}, one[32] = {1};
    EXPECT_FALSE(X25519(shared1, alice.data(), zero));
    EXPECT_FALSE(X25519(shared1, alice.data(), one));
}

TEST(MirrorCrypto, Ed25519Rfc8032) {
    struct Case {
        const char* seed;
        const char* pub;
        const char* message;
        const char* signature;
    };
    const Case cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25"
         "bf5f0595bbe"
         "24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387"
         "b2eaeb4302a"
         "eeb00d291612bb0c00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        uint8_t pub[32], secret[64], sig[64];
        // The 32-byte seed fixes both keys, so the public key can be checked against the vector.
        // Signing below takes the public key as well as the 64-byte secret.
        ASSERT_TRUE(Ed25519CreateKeypair(pub, secret, FromHex(c.seed).data()));
        EXPECT_EQ(ToHex(pub, 32), c.pub);
        const auto message = FromHex(c.message);
        // Ed25519 signing draws no random number, so the signature can be compared byte for byte.
        // The first message is empty: its pointer may be null with size 0, and signing and
        // verifying must both take that.
        ASSERT_TRUE(Ed25519Sign(sig, message.data(), message.size(), pub, secret));
        EXPECT_EQ(ToHex(sig, 64), c.signature);
        EXPECT_TRUE(Ed25519Verify(sig, message.data(), message.size(), pub));
        // One flipped bit, with message and key unchanged, must be enough for a refusal.
        sig[10] ^= 1;
        EXPECT_FALSE(Ed25519Verify(sig, message.data(), message.size(), pub));
    }
    // Two fresh seeds give two different identities.
    uint8_t s1[32], s2[32];
    ASSERT_TRUE(Ed25519CreateSeed(s1));
    ASSERT_TRUE(Ed25519CreateSeed(s2));
    EXPECT_NE(ToHex(s1, 32), ToHex(s2, 32));
}

namespace {
// Shared by the CTR and CBC tests: one key and 64 bytes of plain text, four AES blocks. The tests
// work on copies or only read them.
const auto kAesKey = FromHex("2b3f4c92420bce57e3989dce43c2c7c5");
const auto kPlain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
} // namespace

TEST(MirrorCrypto, AesCtrSp80038a) {
    // The last byte is 0xff, so the step to the second block carries: the counter's end goes from
    // fdfeff to fdff00. A counter that raised only its last byte would fail from byte 16 on.
    const auto counter = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const std::string expected = "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                                 "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee";
    // One call, and the same stream cut at odd places (in place, as the receiver decrypts).
    const std::vector<std::vector<size_t>> splits = {
        {64}, {1, 63}, {7, 9, 16, 1, 31}, {15, 17, 3, 29}, {13, 13, 13, 25}};
    // Each split adds up to 64. In {7, 9, 16, 1, 31} the first two pieces share a block, so the
    // second call must go on at key stream byte 7 and not start a new block.
    for (const auto& split : splits) {
        // A new context for each split, since the position in the key stream moves on with each
        // call.
        AesCtr128 ctr;
        ASSERT_TRUE(ctr.Init(kAesKey.data(), counter.data()));
        std::vector<uint8_t> data = kPlain;
        size_t at = 0;
        for (size_t piece : split) {
            ASSERT_TRUE(ctr.Process(data.data() + at, data.data() + at, piece));
            at += piece;
        }
        EXPECT_EQ(ToHex(data), expected) << "split of " << split.size();
    }
}

TEST(MirrorCrypto, AesCbcSp80038a) {
    const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const auto cipher = FromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    std::vector<uint8_t> out(cipher.size());
    ASSERT_TRUE(AesCbc128Decrypt(kAesKey.data(), iv.data(), cipher.data(), out.data(), cipher.size()));
    // All 64 bytes come back, the last block included, as nothing is taken for padding.
    EXPECT_EQ(ToHex(out), ToHex(kPlain));
    // Whole blocks only: no padding is stripped or expected.
    EXPECT_FALSE(AesCbc128Decrypt(kAesKey.data(), iv.data(), cipher.data(), out.data(), 20));
}

TEST(MirrorCrypto, DigestsFips1804Rfc1321) {
    struct Case {
        Digest::Kind kind;
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {Digest::Kind::Sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454"
         "d4423643c"
         "e80e2a9ac94fa54ca49f"},
        {Digest::Kind::Sha512, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b"
         "931bd4741"
         "7a81a538327af927da3e"},
        {Digest::Kind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Digest::Kind::Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {Digest::Kind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Digest::Kind::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const Case& c : cases) {
        Digest whole(c.kind);
        whole.Update(c.text);
        EXPECT_EQ(ToHex(whole.Final()), c.digest) << c.text;
        // Fed byte by byte, the same digest.
        Digest pieces(c.kind);
        // For the empty text this loop does not run, so Final with no Update before it must give
        // the digest of nothing.
        for (char ch : c.text)
            pieces.Update(std::string_view(&ch, 1));
        EXPECT_EQ(ToHex(pieces.Final()), c.digest) << c.text;
    }
}

TEST(MirrorCrypto, Base64Rfc4648) {
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    // Lengths 0 to 6 meet each ending twice or more: one byte over a group of three ends in two
    // signs, two bytes in one, a full group in none.
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), encoded);
        const auto decoded = Base64Decode(encoded);
        // The result is tested apart from its content: the empty string decodes to an empty value,
        // which is not a refusal.
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    // Padding left off, as some senders' parameter sets come.
    const auto unpadded = Base64Decode("Zm9vYg");
    // Six characters are a full group and two more, and those two carry the single byte "b".
    ASSERT_TRUE(unpadded);
    EXPECT_EQ(std::string(unpadded->begin(), unpadded->end()), "foob");
    // In turn: a character outside the alphabet, a lone character whose 6 bits make no byte, three
    // padding signs, data after padding, and a space inside.
    for (const char* bad : {"Zm9v!", "Z", "Zm9vY===", "Zg=a", "Zm 9v"})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

namespace {
// Runs the code through the shell inside single quotes, so the code must hold none itself; its
// Python strings use double quotes. Returns what was printed, or an empty string if the pipe
// cannot be opened. A failed run therefore shows up as a mismatch in the caller's comparison.
std::string Python(const std::string& code) {
    const std::string command = "/usr/bin/python3 -c '" + code + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    std::array<char, 512> buffer{};
    // A line longer than 511 characters comes in several reads, which the appending joins again.
    while (fgets(buffer.data(), buffer.size(), pipe))
        out += buffer.data();
    pclose(pipe);
    // print ends its last line with a newline, which the caller's expected text does not have.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}
} // namespace

TEST(MirrorCrypto, DerivationsMatchHashlib) {
    uint8_t key[16];
    // The last value is 15 * 17 + 3 = 258, which the cast wraps to 2; the Python side does the
    // same with &255.
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<uint8_t>(i * 17 + 3);
    uint8_t out1[64], out2[64];
    StreamKeyDerive("AirPlayStreamKey123", "AirPlayStreamIV123", key, out1, out2);
    const uint8_t secret[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    uint8_t pair[64];
    // 19 is the label's length without its closing zero, which must not enter the hash. The secret
    // holds a zero byte, so it too must be taken by its size and not as a string.
    PairDeriveKey("Pair-Verify-AES-Key", 19, secret, sizeof secret, pair);

    // Four printed lines: key, IV, pair key and digest response, each hash over the label followed
    // by the key bytes. Their order must match the joined string below. The last line is the MD5
    // digest scheme, MD5(MD5(user:realm:password):nonce:MD5(method:uri)), with "AppleTV" as the
    // realm.
    const std::string expected =
        Python("import hashlib;k=bytes((i*17+3)&255 for i in range(16));"
               "print(hashlib.sha512(b\"AirPlayStreamKey123\"+k).hexdigest());"
               "print(hashlib.sha512(b\"AirPlayStreamIV123\"+k).hexdigest());"
               "print(hashlib.sha512(b\"Pair-Verify-AES-Key\"+bytes([0xde,0xad,0xbe,0xef,0,1])).hexdigest());"
               "h=lambda s:hashlib.md5(s.encode()).hexdigest();"
               "print(h(h(\"user:AppleTV:secret\")+\":n0nce:\"+h(\"ANNOUNCE:rtsp://1.2.3.4/5\")))");
    EXPECT_EQ(expected,
              ToHex(out1, 64) + "\n" + ToHex(out2, 64) + "\n" + ToHex(pair, 64) + "\n" +
                  DigestResponse("user", "AppleTV", "secret", "n0nce", "ANNOUNCE", "rtsp://1.2.3.4/5"));
}
