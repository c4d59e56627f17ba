/*
 * Checks Base64 encoding against fixed pairs, then decoding of text with stray characters, missing
 * padding or data after the padding. A final round trip feeds encoder output of many lengths back
 * through the decoder, so an error in either half shows up.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/base64.hpp"

using namespace kestrine;

namespace {

// Copies by iterator range, so zero bytes survive and the comparison is between strings.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct EncodeCase {
    std::string bytes;
    std::string text;
};

class Base64Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Base64Encode, GivesStandardPaddedText) { EXPECT_EQ(base64::encode(GetParam().bytes), GetParam().text); }

// The lengths cover each remainder modulo three: "a" ends in two padding signs, "ab" in one, "abc"
// in none. The explicit length for "\0\0" is needed because the string would otherwise end at the
// first zero byte and be empty.
INSTANTIATE_TEST_SUITE_P(Groups, Base64Encode,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"a", "YQ=="}, EncodeCase{"ab", "YWI="},
                                           EncodeCase{"abc", "YWJj"}, EncodeCase{"abcd", "YWJjZA=="},
                                           EncodeCase{std::string("\xfb\xff\xfe", 3), "+//+"},
                                           EncodeCase{std::string("\0\0", 2), "AAA="}));

struct DecodeCase {
    std::string text;
    std::string bytes;
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, IsLenient) { EXPECT_EQ(text_of(base64::decode(GetParam().text)), GetParam().bytes); }

// Each character carries six bits and only whole bytes are kept: "YQ" has twelve bits and gives
// one byte, "Y" has six and gives none.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Decode,
    ::testing::Values(DecodeCase{"YWJj", "abc"}, DecodeCase{"YW Jj", "abc"}, DecodeCase{"YW\r\nJj", "abc"},
                      DecodeCase{"YQ", "a"},                // padding left out
                      DecodeCase{"Y", ""},                  // a single character fills no byte
                      DecodeCase{"", ""},
                      DecodeCase{"YQ==YWJj", "a"},          // everything after the first "=" is ignored
                      DecodeCase{"=YWJj", ""},
                      DecodeCase{"YWI=", "ab"},
                      DecodeCase{"-_YWJj", "abc"},          // URL-safe characters are dropped, not decoded
                      DecodeCase{"Y\xc3\xa4WJj", "abc"},    // bytes above 127 are skipped
                      DecodeCase{"+//+", "\xfb\xff\xfe"}));

TEST(Base64, DecodesADataUrlPrefixAsData) {
    // "dataimagepngbase64" and "YQ" are 20 alphabet characters: 15 bytes, not the one byte of "a".
    EXPECT_EQ(base64::decode("data:image/png;base64,YQ==").size(), 15u);
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    for (std::size_t length = 0; length < 70; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        auto text = base64::encode(bytes);
        // Integer division rounds up to whole groups of three bytes: length 4 gives 6 / 3 * 4 = 8
        // characters, and length 0 gives 0.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(base64::decode(text), bytes) << "length " << length;
    }
}

}  // namespace
