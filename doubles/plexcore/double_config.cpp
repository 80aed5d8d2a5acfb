/*
 * Loads the shared-data double's settings once per process. Defaults are set first, then each
 * key=value line of the file named by PLEXCORE_DOUBLE_CONFIG is trimmed and applied to the single
 * DoubleConfig, and launch-record fields are written straight into its record. Lines that are not
 * understood are added to its problems text; they do not stop the load.
 */
#include "double_config.h"

#include "launch_record.h"
#include "shared_data.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Zero-initialized as a static, so unset windows and ports are 0 and problems starts empty.
DoubleConfig g_config;
INIT_ONCE g_configOnce = INIT_ONCE_STATIC_INIT;

void NoteProblem(const char* what, const char* line) {
  size_t used = strlen(g_config.problems);
  // Entries are joined with "; ", giving for example "unknown key: colour=red; no '=': host"; the
  // size bound cuts off whatever no longer fits.
  snprintf(g_config.problems + used, sizeof g_config.problems - used, "%s%s: %s",
           used ? "; " : "", what, line);
}

char* Trim(char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' ||
                   text[n - 1] == '\n')) {
    text[--n] = 0;
  }
  return text;
}

bool ParseNumber(const char* text, unsigned long* value) {
  char* end = nullptr;
  *value = strtoul(text, &end, 0);
  return end != text && *end == 0;
}

struct PortKey {
  const char* key;
  LaunchPort port;
};
const PortKey kPortKeys[] = {
    {"control_port", LAUNCH_PORT_CONTROL},
    {"video_port", LAUNCH_PORT_VIDEO},
    {"audio_port", LAUNCH_PORT_AUDIO},
    {"network_delay_port", LAUNCH_PORT_NETWORK_DELAY},
    {"cursor_push_port", LAUNCH_PORT_CURSOR_PUSH},
};

struct WindowKey {
  const char* key;
  uintptr_t DoubleConfig::*field;
};
const WindowKey kWindowKeys[] = {
    {"halvane_wnd", &DoubleConfig::halvaneWnd},
    {"kestrio_wnd", &DoubleConfig::kestrioWnd},
    {"portal_wnd", &DoubleConfig::portalWnd},
    {"login_wnd", &DoubleConfig::loginWnd},
};

// Stores a numeric setting; false when `key` is not one.
bool ApplyNumber(const char* key, unsigned long number) {
  if (strcmp(key, "version") == 0) {
    g_config.version = static_cast<int>(number);
    return true;
  }
  if (strcmp(key, "full_screen") == 0) {
    g_config.fullScreen = static_cast<int>(number);
    LaunchDataSetFullScreenFlag(&g_config.record, static_cast<uint32_t>(number));
    return true;
  }
  for (const PortKey& p : kPortKeys) {
    if (strcmp(key, p.key) == 0) {
      LaunchDataSetPort(&g_config.record, p.port, static_cast<uint32_t>(number));
      return true;
    }
  }
  for (const WindowKey& w : kWindowKeys) {
    if (strcmp(key, w.key) == 0) {
      // The member pointer picks which window field this key names.
      g_config.*w.field = number;
      return true;
    }
  }
  return false;
}

void ApplySetting(const char* key, const char* value, const char* line) {
  if (strcmp(key, "call_log") == 0) {
    MultiByteToWideChar(CP_UTF8, 0, value, -1, g_config.callLog, MAX_PATH);
    // The terminator is forced at the last slot so callLog stays a string whatever the conversion
    // leaves.
    g_config.callLog[MAX_PATH - 1] = 0;
    return;
  }
  if (strcmp(key, "counts_log") == 0) {
    MultiByteToWideChar(CP_UTF8, 0, value, -1, g_config.countsLog, MAX_PATH);
    g_config.countsLog[MAX_PATH - 1] = 0;
    return;
  }
  if (strcmp(key, "host") == 0) return LaunchDataSetHost(&g_config.record, value);
  if (strcmp(key, "access") == 0) return LaunchDataSetAccessString(&g_config.record, value);
  if (strcmp(key, "launch") == 0) {
    if (strcmp(value, "record") == 0) {
      g_config.launch = LAUNCH_RECORD;
    } else if (strcmp(value, "null") == 0) {
      g_config.launch = LAUNCH_NULL;
    } else if (strcmp(value, "invalid") == 0) {
      g_config.launch = LAUNCH_INVALID;
    } else {
      NoteProblem("bad launch mode", line);
    }
    return;
  }
  unsigned long number = 0;
  bool isNumber = ParseNumber(value, &number);
  // A known numeric key with a non-number value is stored as 0 and also reported: "video_port=abc"
  // sets the port to 0 and notes "not a number".
  if (!ApplyNumber(key, isNumber ? number : 0)) return NoteProblem("unknown key", line);
  if (!isNumber) NoteProblem("not a number", line);
}

void ReadConfigFile(const wchar_t* path) {
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) {
    NoteProblem("cannot open", "PLEXCORE_DOUBLE_CONFIG");
    return;
  }
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, file) != nullptr) {
    char* text = Trim(buffer);
    char line[1024];
    // The whole trimmed line is copied before '=' is cut out, so problem reports show it intact.
    snprintf(line, sizeof line, "%s", text);
    if (*text == 0 || *text == '#' || *text == ';') continue;
    char* equals = strchr(text, '=');
    if (equals == nullptr) {
      NoteProblem("no '='", line);
      continue;
    }
    *equals = 0;
    ApplySetting(Trim(text), Trim(equals + 1), line);
  }
  fclose(file);
}

BOOL CALLBACK LoadConfig(INIT_ONCE*, void*, void**) {
  g_config.version = PLEXCORE_INTERFACE_VERSION;
  g_config.launch = LAUNCH_RECORD;
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", path, MAX_PATH);
  // A variable that is unset, or too long for the buffer, leaves every default in place.
  if (length > 0 && length < MAX_PATH) ReadConfigFile(path);
  return TRUE;
}

}  // namespace

const DoubleConfig& GetDoubleConfig() {
  // InitOnceExecuteOnce runs LoadConfig a single time even when threads call this together; the
  // others wait for it to finish.
  InitOnceExecuteOnce(&g_configOnce, LoadConfig, nullptr, nullptr);
  return g_config;
}
