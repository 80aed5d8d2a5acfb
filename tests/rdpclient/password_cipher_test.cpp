// The stored-password cipher is right, not only self-consistent: with its three differences
// off it gives the standard's published answers, each difference changes the result, and it
// matches, both ways, the vectors of the reference in tests/tools, written apart from it in
// another language.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "password_cipher.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t size) {
  std::string hex;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    snprintf(digits, sizeof digits, "%02X", bytes[i]);
    hex += digits;
  }
  return hex;
}

// The differences as the reference numbers its forms: 1 bit numbering, 2 box output order,
// 4 no final swap.
CipherDifferences Form(int form) {
  return CipherDifferences{(form & 1) != 0, (form & 2) != 0, (form & 4) != 0};
}

// Sets the differences for one test and puts the file's back afterwards.
class CipherTest : public ::testing::Test {
 protected:
  void TearDown() override { g_cipherDifferences = Form(7); }

  static std::string Run(int form, const std::string& keyHex, const std::string& inputHex,
                         bool decipher) {
    g_cipherDifferences = Form(form);
    Bytes key = FromHex(keyHex);
    Bytes input = FromHex(inputHex);
    uint8_t output[CIPHER_BLOCK_SIZE];
    CipherSetKey(key.data());
    CipherRunBlock(output, input.data(), decipher);
    return ToHex(output, sizeof output);
  }
};

TEST_F(CipherTest, DifferencesOffGiveTheStandardAnswers) {
  struct Answer {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
  } answers[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
      {"3000000000000000", "1000000000000001", "958E6E627A05557B"},
      {"1111111111111111", "1111111111111111", "F40379AB9E0EC533"},
      {"0123456789ABCDEF", "1111111111111111", "17668DFC7292532D"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "ED39D950FA74BCC4"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
  };
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.key);
    EXPECT_EQ(Run(0, a.key, a.plaintext, false), a.ciphertext);
    EXPECT_EQ(Run(0, a.key, a.ciphertext, true), a.plaintext);
  }
}

// Sixteen alternating runs, each block its own key: reaches nearly every entry of the boxes.
TEST_F(CipherTest, DifferencesOffPassTheIteratedStandardTest) {
  std::string x = "9474B8E8C73BCA7D";
  for (int i = 0; i < 16; ++i) x = Run(0, x, x, i % 2 == 1);
  EXPECT_EQ(x, "1B1A2DDB4C642438");
}

TEST_F(CipherTest, EachDifferenceChangesTheResult) {
  const char* key = "133457799BBCDFF1";
  const char* plaintext = "0123456789ABCDEF";
  std::set<std::string> results;
  for (int form = 0; form < 8; ++form) results.insert(Run(form, key, plaintext, false));
  EXPECT_EQ(results.size(), 8u) << "two forms of the cipher give the same block";
  const std::string standard = Run(0, key, plaintext, false);
  for (int difference : {1, 2, 4}) {
    EXPECT_NE(Run(difference, key, plaintext, false), standard) << "difference " << difference;
  }
}

TEST_F(CipherTest, MatchesTheReferenceBothWays) {
  std::ifstream file(CIPHER_VECTORS_FILE);
  ASSERT_TRUE(file.good()) << CIPHER_VECTORS_FILE;
  std::string line;
  int vectors = 0, fileForm = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    int form = -1;
    std::string key, plaintext, ciphertext;
    if (!(fields >> form >> key >> plaintext >> ciphertext)) continue;
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(form, key, plaintext, false), ciphertext);
    EXPECT_EQ(Run(form, key, ciphertext, true), plaintext);
    ++vectors;
    fileForm += form == 7;
  }
  EXPECT_GT(fileForm, 0) << "no vectors of the file's own cipher";
  EXPECT_GT(vectors, fileForm) << "no vectors of the other forms";
}

// The file's cipher under its fixed key, as DecryptBuffer runs it.
TEST_F(CipherTest, FileKeyIsTheEightCharacters) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kCipherKey), CIPHER_BLOCK_SIZE), "r7$Kw!3m");
  std::string enciphered = Run(7, ToHex(kCipherKey, CIPHER_BLOCK_SIZE), "3641313246303030", false);
  Bytes block = FromHex(enciphered);
  EXPECT_EQ(DecryptBuffer(block.data(), CIPHER_BLOCK_SIZE), CIPHER_BLOCK_SIZE);
  EXPECT_EQ(ToHex(block.data(), block.size()), "3641313246303030");
}

}  // namespace
