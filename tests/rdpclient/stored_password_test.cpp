// The stored password: the adapter text that binds it to the machine, and CheckStoredPassword
// over files made with the file's cipher for a machine whose adapter list the test gives.
// Buffers end at an inaccessible page, so a read or write past them ends the test.
#include <gtest/gtest.h>

#include <windows.h>
#include <string.h>

#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "password_cipher.h"
#include "stored_password.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// --- The adapter list the fake IP Helper answers with.
struct FakeAdapters {
  std::vector<Bytes> addresses;  // none: the machine has no adapter
  UINT addressLength = 6;        // what each adapter states
  bool listCallFails = false;    // the second call fails
};
FakeAdapters g_fakeAdapters;

ULONG WINAPI FakeGetAdaptersInfo(PIP_ADAPTER_INFO list, PULONG size) {
  if (g_fakeAdapters.addresses.empty()) {
    *size = 0;
    return ERROR_NO_DATA;
  }
  ULONG needed = static_cast<ULONG>(g_fakeAdapters.addresses.size() * sizeof(IP_ADAPTER_INFO));
  if (list == nullptr || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  if (g_fakeAdapters.listCallFails) return ERROR_NOT_SUPPORTED;
  for (size_t i = 0; i < g_fakeAdapters.addresses.size(); ++i) {
    IP_ADAPTER_INFO& adapter = list[i];
    memset(&adapter, 0, sizeof adapter);
    adapter.Next = i + 1 < g_fakeAdapters.addresses.size() ? &list[i + 1] : nullptr;
    adapter.AddressLength = g_fakeAdapters.addressLength;
    memcpy(adapter.Address, g_fakeAdapters.addresses[i].data(), g_fakeAdapters.addresses[i].size());
  }
  return ERROR_SUCCESS;
}

// `plaintext` zero-filled to whole blocks and enciphered as the launcher stores it.
Bytes Encipher(const Bytes& plaintext) {
  Bytes file = plaintext;
  file.resize((file.size() + CIPHER_BLOCK_SIZE - 1) / CIPHER_BLOCK_SIZE * CIPHER_BLOCK_SIZE, 0);
  CipherSetKey();
  for (size_t at = 0; at < file.size(); at += CIPHER_BLOCK_SIZE) {
    CipherRunBlock(&file[at], &file[at], false);
  }
  return file;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class StoredPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakeAdapters = FakeAdapters();
    g_getAdaptersInfo = FakeGetAdaptersInfo;
  }
  void TearDown() override { g_getAdaptersInfo = GetAdaptersInfo; }
};

TEST_F(StoredPasswordTest, AdapterTextOfTheFirstAdapter) {
  struct Case {
    const char* name;
    FakeAdapters adapters;
    const char* text;
  } cases[] = {
      {"0A-0B-0C-0D-0E-0F", {{{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}}}, "A0B0C0D0E0F0"},
      {"FF-10-01-00-80-08", {{{0xFF, 0x10, 0x01, 0x00, 0x80, 0x08}}}, "FF0110000880"},
      {"00-1A-2B-3C-4D-5E", {{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}}, "00A1B2C3D4E5"},
      {"only the first of two adapters",
       {{{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
       "21436587A9CB"},
      {"six bytes whatever length the adapter states",
       {{{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}}, 4},
       "102030405060"},
      {"no adapter", {}, "000000000000"},
      {"the list cannot be read", {{{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}}, 6, true},
       "000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fakeAdapters = c.adapters;
    char text[ADAPTER_TEXT_SIZE + 4];
    memset(text, 'x', sizeof text);
    GetMacAddressString(text);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(text[ADAPTER_TEXT_SIZE], 'x') << "written past the 13 bytes";
  }
}

TEST_F(StoredPasswordTest, CheckStoredPasswordTable) {
  const Bytes machine = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};  // adapter text 00A1B2C3D4E5
  const std::string adapter = "00A1B2C3D4E5";
  struct Case {
    const char* name;
    Bytes plaintext;
    int length;  // of the file read; -1: the whole enciphered plaintext
    bool accepted;
    std::string password;
  } cases[] = {
      {"adapter text and password", Text(adapter + "s3cret!" + '\0'), -1, true, "s3cret!"},
      {"adapter text and NUL: empty password", Text(adapter + '\0'), -1, true, ""},
      {"whatever follows the NUL is ignored", Text(adapter + "pw" + '\0' + "tail"), -1, true, "pw"},
      {"password up to the last byte", Text(adapter + std::string(1011, 'y') + '\0'), -1, true,
       std::string(1011, 'y')},
      {"fewer than 12 characters", Text("00A1B2C3D4" + std::string(1, '\0')), -1, false, ""},
      {"another adapter", Text("FF0110000880pw" + std::string(1, '\0')), -1, false, ""},
      {"length 0, as for a missing file", Text(adapter + "pw" + '\0'), 0, false, ""},
      {"1024 bytes without a NUL", Text(adapter + std::string(1012, 'x')), -1, false, ""},
      {"NUL only past the bytes read", Text(adapter + std::string(1012, 'x')), 1016, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fakeAdapters.addresses = {machine};
    Bytes file = Encipher(c.plaintext);
    ASSERT_LE(file.size(), static_cast<size_t>(STORED_PASSWORD_FILE_MAX));
    int length = c.length < 0 ? static_cast<int>(file.size()) : c.length;
    // As the client reads it: at most 1024 bytes into a zeroed buffer of 1024.
    GuardedBytes buffer(STORED_PASSWORD_FILE_MAX);
    uint8_t* data = buffer.data();
    memset(data, 0, STORED_PASSWORD_FILE_MAX);
    memcpy(data, file.data(), static_cast<size_t>(length));
    bool accepted = CheckStoredPassword(data, length);
    EXPECT_EQ(accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), c.password);
    }
  }
  EXPECT_FALSE(CheckStoredPassword(nullptr, 8));
}

TEST_F(StoredPasswordTest, BlocksDecipheredForEachLength) {
  struct Case {
    int length;
    int processed;
  } cases[] = {{0, 0}, {8, 8}, {1000, 1000}, {1001, 1008}, {1020, 1024}, {1024, 1024}};
  Bytes plaintext(STORED_PASSWORD_FILE_MAX);
  for (size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<uint8_t>(i * 7 + 1);
  const Bytes file = Encipher(plaintext);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    GuardedBytes buffer(STORED_PASSWORD_FILE_MAX);
    uint8_t* data = buffer.data();
    memset(data, 0, STORED_PASSWORD_FILE_MAX);
    memcpy(data, file.data(), static_cast<size_t>(c.length));
    EXPECT_EQ(DecryptBuffer(data, c.length), c.processed);

    // Whole blocks come back as they were stored; a last block cut short is deciphered
    // with the zero bytes behind it in the buffer; nothing after the processed bytes moves.
    Bytes expected(file.begin(), file.begin() + c.length);
    expected.resize(static_cast<size_t>(c.processed), 0);
    CipherSetKey();
    for (int at = 0; at < c.processed; at += CIPHER_BLOCK_SIZE) {
      CipherRunBlock(&expected[at], &expected[at], true);
    }
    EXPECT_EQ(Bytes(data, data + c.processed), expected);
    int whole = c.length / CIPHER_BLOCK_SIZE * CIPHER_BLOCK_SIZE;
    EXPECT_EQ(Bytes(data, data + whole), Bytes(plaintext.begin(), plaintext.begin() + whole));
    for (int i = c.processed; i < STORED_PASSWORD_FILE_MAX; ++i) ASSERT_EQ(data[i], 0) << i;
  }
}

}  // namespace
