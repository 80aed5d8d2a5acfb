/*
 * Feeds mutated settings, language and stored-password files to the remote-desktop client's
 * readers and checks what lands in their output buffers. Each feed writes or copies its input,
 * places the output buffer at a guard through MutationFeed::Guarded, and calls the client's
 * reader. It then checks that every text ends inside its buffer and agrees with what the input
 * says. The Begin functions point g_getAdaptersInfo at OneAdapter, so passwords enciphered with
 * kAdapterText are taken as this machine's, and EndOstraFiles puts GetAdaptersInfo back. The three
 * MutationReader tables at the end join each corpus, shape, setup and feed.
 */
#include "ostra_readers.h"

#include <windows.h>
#include <oleauto.h>
#include <string.h>

#include <string>

#include "data_folder_fixture.h"
#include "data_paths.h"
#include "dispatch_driver.h"
#include "password_cipher.h"
#include "slot_loading.h"
#include "slot_settings.h"
#include "stored_password.h"
#include "test_folder.h"

namespace {

// A file of the data folder, written as the launcher's installation would and read afresh by
// the profile functions.
void WriteProfileFile(const std::wstring& path, const Bytes& bytes) {
  // CREATE_ALWAYS truncates the file, so each input fully replaces the previous one.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    // An empty input leaves a zero-length file.
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  // With section, key and value all null, the call flushes the system's cached copy of this
  // profile file, so the next read sees the bytes just written.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

// Every text as the control receives it: each must end within its buffer.
bool TextEnds(MutationFeed& feed, const char* text, size_t size, const char* name) {
  // A text with no zero in its buffer is reported before it is converted, since converting it
  // would read past the buffer.
  if (memchr(text, 0, size) == nullptr) {
    feed.Fail(std::string(name) + " does not end within its buffer");
    return false;
  }
  BSTR wide = AnsiToBstr(text, size);
  SysFreeString(wide);
  return true;
}

// --- "OstraDesktop.ini": one slot's keys per input, the slot's stored password beside it.

std::wstring g_settingsPath;

// Writes one stored-password file per slot, holding the adapter text followed by "pw" and the slot
// number. FeedSlotSettings can then expect slot 2's password to read "pw2".
void BeginOstraFiles() {
  g_getAdaptersInfo = OneAdapter;
  g_settingsPath = JoinPath(TestDataFolder(), L"OstraDesktop.ini");
  for (int index = 0; index < SLOT_COUNT; ++index) {
    WriteDataFile(L"Config\\LoginInfo" + std::to_wstring(index) + L".txt",
                  EncipherStoredPassword(std::string(kAdapterText) + "pw" + std::to_string(index) + '\0'));
  }
}

void EndOstraFiles() { g_getAdaptersInfo = GetAdaptersInfo; }

// Inputs: every slot filled, one slot with non-ASCII bytes in its PC name, user name and domain of
// 200 characters each, and a slot with a non-numeric port and a negative colour depth.
std::vector<ChunkedInput> SlotSettingsCorpus() {
  std::string allSlots;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    std::string n = std::to_string(i);
    allSlots += "[LoginInfo" + n + "]\r\nServer=srv" + n + "\r\nPcName=pc" + n + "\r\nUserName=user" + n +
                "\r\nPort=339" + n + "\r\nIsdomainRDP=1\r\nDomain=dom" + n + "\r\nisRemeberPwd=1\r\n";
    allSlots += "[SettingInfo" + n + "]\r\nColorDepth=" + std::to_string(8 * (i + 1)) + "\r\n";
  }
  const std::string texts[] = {
      allSlots,
      "[LoginInfo2]\r\nPcName=\xd4\xb6\xb6\xcb-pc\r\nServer=10.0.0.5\r\nIsdomainRDP=1\r\nDomain=CORP\r\n"
      "UserName=alice\r\nPort=3390\r\n[SettingInfo2]\r\nColorDepth=16\r\n",
      "[LoginInfo0]\r\nServer=h\r\nUserName=" + std::string(200, 'u') + "\r\nIsdomainRDP=1\r\nDomain=" +
          std::string(200, 'd') + "\r\n",
      "[LoginInfo3]\r\nServer=127.0.0.1\r\nUserName=alice\r\nPort=abc\r\nisRemeberPwd=0\r\n"
      "[SettingInfo3]\r\nColorDepth=-5\r\n",
  };
  std::vector<ChunkedInput> corpus;
  for (const std::string& text : texts) corpus.push_back(LinesOf(text));
  return corpus;
}

MutationShape IniShape() {
  MutationShape shape;
  shape.maxChunkBytes = 4096;
  shape.maxChunks = 128;
  shape.maxInputBytes = 16384;
  // Tokens include section and key names, numbers just outside the 32-bit range, a quote, and a
  // 300-character run for overflowing a field.
  shape.tokens = {"[", "]", "=", "\r\n", "\n", ";", "[LoginInfo0]", "[LoginInfo2]", "[SettingInfo1]",
                  "Server=", "UserName=", "IsdomainRDP=1", "Domain=", "Port=", "ColorDepth=", "PcName=",
                  "2147483648", "-2147483649", "99999999999999999999", "\"", "\xd5\xfd", std::string(300, 'x')};
  return shape;
}

void FeedSlotSettings(const ChunkedInput& input, MutationFeed& feed) {
  WriteProfileFile(g_settingsPath, JoinChunks(input));
  // The slot is prefilled with 0xEE, so any field the reader leaves unterminated holds no zero and
  // TextEnds reports it.
  SlotSettings* slot = reinterpret_cast<SlotSettings*>(feed.Guarded(Bytes(sizeof(SlotSettings), 0xEE)));
  if (slot == nullptr) return;
  // Inputs cycle through the slots by index modulo SLOT_COUNT, so every slot's section is read in
  // turn.
  const int index = static_cast<int>(feed.Index() % SLOT_COUNT);
  const std::string path = Narrow(g_settingsPath);
  const bool configured = ReadSlotSettings(path.c_str(), index, slot);
  if (!TextEnds(feed, slot->server, sizeof slot->server, "Server") ||
      !TextEnds(feed, slot->userName, sizeof slot->userName, "UserName") ||
      !TextEnds(feed, slot->pcName, sizeof slot->pcName, "PcName")) {
    return;
  }
  // A slot counts as configured exactly when both its server and its user name are non-empty.
  if (configured != (slot->server[0] != 0 && slot->userName[0] != 0)) {
    feed.Fail("a slot counted as configured without a server and a user name, or the other way round");
  }
  if (!configured) return;
  feed.Count("configured");
  if (!TextEnds(feed, slot->domain, sizeof slot->domain, "Domain") ||
      !TextEnds(feed, slot->password, sizeof slot->password, "the password")) {
    return;
  }
  const size_t domain = strlen(slot->domain);
  // With domainRdp 1, the user name must begin with the domain and a backslash: domain "dom0"
  // needs "dom0\...". The check is skipped when the domain and backslash would not fit in the user
  // name buffer.
  if (slot->domainRdp == 1 && domain + 1 < sizeof slot->userName &&
      (strncmp(slot->userName, slot->domain, domain) != 0 || slot->userName[domain] != '\\')) {
    feed.Fail("the user name does not begin with the domain");
  }
  // The password must be the one BeginOstraFiles wrote for this slot, whatever the settings file
  // said.
  if (strcmp(slot->password, ("pw" + std::to_string(index)).c_str()) != 0) {
    feed.Fail("the slot's stored password was not read");
  }
}

// --- The language files: the connecting text.

std::wstring g_languagePath;

std::vector<ChunkedInput> LanguageCorpus() {
  // Two connecting texts, one with non-ASCII bytes and one plain ASCII, under the same section.
  return {LinesOf("[OstraClient]\r\nConnectingText=\xD5\xFD\xD4\xDA\xC1\xAC\xBD\xD3...\r\n"),
          LinesOf("[OstraClient]\r\nConnectingText=Connecting...\r\n")};
}

void BeginLanguage() {
  g_languagePath = JoinPath(TestDataFolder(), L"Lan_cha.ini");
  MakeFolders(TestDataFolder());
}

void FeedLanguage(const ChunkedInput& input, MutationFeed& feed) {
  WriteProfileFile(g_languagePath, JoinChunks(input));
  // The 0xEE fill makes an unterminated connecting text fail TextEnds.
  char* text = reinterpret_cast<char*>(feed.Guarded(Bytes(SLOT_TEXT_SIZE, 0xEE)));
  if (text == nullptr) return;
  ReadConnectingText(Narrow(g_languagePath).c_str(), text);
  // Only non-empty texts are counted, so the count shows how many inputs still yielded a text.
  if (TextEnds(feed, text, SLOT_TEXT_SIZE, "the connecting text") && text[0] != 0) feed.Count("a text");
}

// --- The stored-password file: the first 1024 bytes of it in a zeroed buffer of 1024, as
// the client reads it, the buffer ending at the guard. Pieces of 8 bytes, the cipher's
// blocks, trade places.

std::vector<ChunkedInput> StoredPasswordCorpus() {
  const std::string adapter = kAdapterText;
  // Plaintexts include an ordinary password, an empty one, one long enough to fill most of the
  // file, and one with bytes after its terminating zero.
  const std::string plaintexts[] = {
      adapter + "Pa55 w0rd!" + '\0', adapter + '\0', adapter + std::string(1011, 'p') + '\0',
      "FF0110000880secret" + std::string(1, '\0'), adapter + "\xd5\xfd\xd4\xda" + '\0' + "after the end"};
  std::vector<ChunkedInput> corpus;
  for (const std::string& plaintext : plaintexts) {
    std::string file = EncipherStoredPassword(plaintext);
    // Cut at CIPHER_BLOCK_SIZE, so the chunk operations move, repeat and drop whole cipher blocks.
    corpus.push_back(BlocksOf(Bytes(file.begin(), file.end()), CIPHER_BLOCK_SIZE));
  }
  return corpus;
}

MutationShape StoredPasswordShape() {
  MutationShape shape;
  shape.maxChunkBytes = 64;
  shape.maxChunks = 160;
  shape.maxInputBytes = 1280;  // the client reads 1024; the rest of a longer file is not read
  return shape;
}

void BeginStoredPassword() { g_getAdaptersInfo = OneAdapter; }

void FeedStoredPassword(const ChunkedInput& input, MutationFeed& feed) {
  Bytes file = JoinChunks(input);
  const size_t most = STORED_PASSWORD_FILE_MAX;
  // count is the file's size capped at STORED_PASSWORD_FILE_MAX. The buffer stays zero from there
  // to its end, as the client's zeroed buffer would.
  const int count = static_cast<int>(file.size() < most ? file.size() : most);
  Bytes read(STORED_PASSWORD_FILE_MAX, 0);
  memcpy(read.data(), file.data(), count);
  uint8_t* buffer = feed.Guarded(read);
  if (buffer == nullptr) return;
  const bool accepted = CheckStoredPassword(buffer, count);

  // What the launcher's file says, deciphered here block by block.
  Bytes plain = read;
  // Rounds count up to whole blocks: with 8-byte blocks, a count of 13 deciphers 16 bytes, the
  // last 3 of them zero fill.
  const int processed = (count + CIPHER_BLOCK_SIZE - 1) / CIPHER_BLOCK_SIZE * CIPHER_BLOCK_SIZE;
  CipherSetKey();
  for (int at = 0; at < processed; at += CIPHER_BLOCK_SIZE) CipherRunBlock(&plain[at], &plain[at], true);
  const uint8_t* end = static_cast<const uint8_t*>(memchr(plain.data(), 0, processed));
  // The reference rule: the deciphered bytes must contain a zero no earlier than the adapter
  // text's length and must begin with the adapter text.
  const bool acceptable = end != nullptr && end - plain.data() >= STORED_PASSWORD_ADAPTER_TEXT_LENGTH &&
                          memcmp(plain.data(), kAdapterText, STORED_PASSWORD_ADAPTER_TEXT_LENGTH) == 0;
  if (accepted != acceptable) {
    feed.Fail(accepted ? "a file not stored for this machine was accepted" : "a file stored for this machine was refused");
    return;
  }
  if (accepted) feed.Count("accepted");
  // On acceptance, the buffer must hold the text that follows STORED_PASSWORD_OFFSET_PASSWORD in
  // the deciphered copy.
  if (accepted && strcmp(reinterpret_cast<const char*>(buffer),
                         reinterpret_cast<const char*>(plain.data()) + STORED_PASSWORD_OFFSET_PASSWORD) != 0) {
    feed.Fail("the password is not the text behind the adapter text");
  }
}

// Serves as the reset function for these readers: each input rewrites the files or buffers it
// reads.
void Nothing() {}

}  // namespace

// The profile functions open, read and close the file for every key, each step through the
// Wine server: far fewer inputs than the readers in memory, a few hundred a second.
const MutationReader kSlotSettingsReader = {
    "OstraDesktop.ini", SlotSettingsCorpus, IniShape, BeginOstraFiles, EndOstraFiles, FeedSlotSettings, Nothing,
    10000, true};
// BeginLanguage leaves no global to restore, so this reader has no end function.
const MutationReader kLanguageFileReader = {
    "language files", LanguageCorpus, IniShape, BeginLanguage, nullptr, FeedLanguage, Nothing, 10000, true};
// Uses EndOstraFiles to put GetAdaptersInfo back after BeginStoredPassword replaced it.
const MutationReader kStoredPasswordReader = {
    "stored password", StoredPasswordCorpus, StoredPasswordShape, BeginStoredPassword, EndOstraFiles,
    FeedStoredPassword, Nothing, 100000, true};
