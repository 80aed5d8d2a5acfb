// The dialog's hold on its slot's files: the settings and stored password it loads once, and
// the stored password it forgets once connected when the slot says so.
#include "slot_loading.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "launcher_link.h"
#include "ostra_dialog.h"
#include "slot_settings.h"
#include "stored_password.h"

namespace {

// One key of the settings file as text, `fallback` by default; `fallback` too without a
// settings path, for a profile read without a file name would read the system's own ini file.
void ReadKey(const char* iniPath, const char* section, const char* key, char value[SLOT_TEXT_SIZE],
             const char* fallback = "") {
  snprintf(value, SLOT_TEXT_SIZE, "%s", fallback);
  if (iniPath != nullptr) GetPrivateProfileStringA(section, key, fallback, value, SLOT_TEXT_SIZE, iniPath);
}

int ReadNumber(const char* iniPath, const char* section, const char* key) {
  char text[SLOT_TEXT_SIZE];
  ReadKey(iniPath, section, key, text);
  return KeyNumber(text);
}

void LoginSection(int slotIndex, char section[32]) { snprintf(section, 32, "LoginInfo%d", slotIndex); }

// The stored password of slot index `index`, or empty.
void ReadStoredPassword(int index, char password[STORED_PASSWORD_FILE_MAX]) {
  uint8_t buffer[STORED_PASSWORD_FILE_MAX] = {0};
  int count = 0;
  char path[OSTRA_PATH_SIZE];
  if (GetStoredPasswordPath(index, path)) {
    FILE* file = fopen(path, "rb");
    if (file != nullptr) {
      count = static_cast<int>(fread(buffer, 1, sizeof buffer, file));
      fclose(file);
    }
  }
  password[0] = 0;
  if (CheckStoredPassword(buffer, count)) {
    // Accepted, the buffer holds a text whose NUL lies within it.
    memcpy(password, buffer, strlen(reinterpret_cast<const char*>(buffer)) + 1);
  }
}

}  // namespace

bool ReadSlotSettings(const char* iniPath, int slotIndex, SlotSettings* slot) {
  char login[32], setting[32];
  LoginSection(slotIndex, login);
  snprintf(setting, sizeof setting, "SettingInfo%d", slotIndex);

  ReadKey(iniPath, login, "PcName", slot->pcName);
  ReadKey(iniPath, login, "Server", slot->server);
  slot->domainRdp = ReadNumber(iniPath, login, "IsdomainRDP");
  ReadKey(iniPath, login, "UserName", slot->userName);
  if (slot->server[0] == 0 || slot->userName[0] == 0) return false;

  slot->port = ReadNumber(iniPath, login, "Port");
  ReadStoredPassword(slotIndex, slot->password);
  ReadKey(iniPath, login, "Domain", slot->domain);
  if (slot->domainRdp == 1) {
    char user[SLOT_TEXT_SIZE];
    memcpy(user, slot->userName, sizeof user);
    snprintf(slot->userName, sizeof slot->userName, "%s\\%s", slot->domain, user);
  }
  slot->colorDepth = ReadNumber(iniPath, setting, "ColorDepth");
  return true;
}

void ReadConnectingText(const char* languagePath, char text[SLOT_TEXT_SIZE]) {
  text[0] = 0;
  GetPrivateProfileStringA("OstraClient", "ConnectingText", "", text, SLOT_TEXT_SIZE, languagePath);
}

void COstraClientDlg::LoadSlotSettings() {
  // The tables hold six slots and the library knows slots 0 to 5: any other number is a
  // slot without settings, reported before anything is looked up for it.
  if (!IsSlotNumber(inIniloca)) ReportUnconfiguredSlot(inIniloca);
  GetModuleDir(programFolder_);
  if (!ReadSlotSettings(GetSettingsIniPath(), inIniloca - 1, &g_slotSettings[inIniloca - 1])) {
    ReportUnconfiguredSlot(inIniloca);
  }

  SelectLanguageFile();
  g_connectingText[0] = 0;
  const char* dataDir = GetClientDataDir();
  char languagePath[OSTRA_PATH_SIZE];
  // Without a language file the path would be the data folder itself, which reads as empty.
  if (languageFile_[0] != 0 && dataDir != nullptr &&
      snprintf(languagePath, sizeof languagePath, "%s%s", dataDir, languageFile_) <
          static_cast<int>(sizeof languagePath)) {
    ReadConnectingText(languagePath, g_connectingText);
  }
}

void COstraClientDlg::SelectLanguageFile() {
  snprintf(languageFile_, sizeof languageFile_, "%s", LanguageFileForLocale(GetSystemDefaultLCID()));
}

void COstraClientDlg::ForgetStoredPasswordUnlessRemembered() {
  if (!IsSlotNumber(inIniloca)) return;
  char login[32];
  LoginSection(inIniloca - 1, login);
  char remember[SLOT_TEXT_SIZE];
  ReadKey(GetSettingsIniPath(), login, "isRemeberPwd", remember, "1");
  // Only a plain 0 says not to remember: a word such as "yes" is no reason to lose the
  // password.
  if (!IsNumberZero(remember)) return;
  char path[OSTRA_PATH_SIZE];
  if (GetStoredPasswordPath(inIniloca - 1, path)) DeleteFileA(path);
}
