/*
 * Starts and watches the helper programs of a Kestrio test: the stream-host double
 * (streamhost.exe), the launcher double (launcher.exe), or the client started directly with its
 * settings file. Each exchanges data through files in a test folder: ports, records, settings and
 * scripts, read back with ReadSharedFile and polled with WaitUntil. HostDouble::Start must succeed
 * before PlexcoreSettings::UseHost copies its ports, and LauncherSession::Start comes before its
 * window, pid, Trigger and Finish calls. A ClientLog made before a run notes each log's length, so
 * NewText returns only what the run appended. The remaining helpers find the client window, type
 * keys, look for a mouse-move packet at the host, judge the test pattern on screen and write a
 * four-coloured PNG.
 */
#include "kestrio_run.h"

#include <png.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include "input_packets.h"
#include "launcher_notice.h"
#include "render_harness.h"
#include "shared_file.h"
#include "sibling_program.h"
#include "text_lines.h"
#include "top_level_windows.h"

namespace {

// Formats a window handle as lower-case hexadecimal with a "0x" prefix, e.g. 0x1a2b gives
// "0x1a2b".
std::string HandleText(HWND window) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

}  // namespace

// Unsigned subtraction of tick counts survives wraparound: a start of 0xFFFFFFF0 and a current
// count of 0x10 give 32 ms. After the time-out, `done` is asked once more, so a condition met
// during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeoutMs) return done();
    Sleep(50);
  }
}

// --- HostDouble

HostDouble::~HostDouble() {
  // An empty WaitExit(0) means the host is still running, so only a live process is killed.
  if (process_.Handle() != nullptr && !process_.WaitExit(0)) process_.Kill();
}

bool HostDouble::Start(const std::vector<std::wstring>& args, std::string* error) {
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"streamhost.exe");
  // The host writes its ports and events into this object's own folder and ends on its own after
  // 300000 ms. The caller's arguments are appended after these.
  request.args = {L"--ports-file", JoinPath(folder_.Path(), L"ports.txt"), L"--record",
               JoinPath(folder_.Path(), L"record.txt"), L"--exit-after-ms", L"300000"};
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.captureStdout = true;
  if (!process_.Start(request, error)) return false;
  bool listening = WaitUntil(
      [&] {
        // Until all five ports are parsed and the control port is non-zero, the wait goes on. It
        // ends early only if the host has exited, leaving control_ at 0.
        unsigned control = 0, video = 0, audio = 0, delay = 0, cursor = 0;
        std::string ports = ReadSharedFile(JoinPath(folder_.Path(), L"ports.txt"));
        if (sscanf(ports.c_str(), "ports control=%u video=%u audio=%u delay=%u cursor=%u",
                   &control, &video, &audio, &delay, &cursor) != 5 ||
            control == 0) {
          return process_.WaitExit(0).has_value();
        }
        control_ = static_cast<uint16_t>(control);
        video_ = static_cast<uint16_t>(video);
        audio_ = static_cast<uint16_t>(audio);
        delay_ = static_cast<uint16_t>(delay);
        cursor_ = static_cast<uint16_t>(cursor);
        return true;
      },
      30000);
  // This fails either after 30 s without ports or when the host exited before writing them. The
  // record is added to the error to show why.
  if (!listening || control_ == 0) {
    *error = "streamhost.exe did not listen: " + RecordText();
    return false;
  }
  return true;
}

std::string HostDouble::RecordText() const {
  return ReadSharedFile(JoinPath(folder_.Path(), L"record.txt"));
}

// Record lines are "<time> <event> ...". Comparing the event plus a space keeps "frame" from
// matching "frame-sent", so "12.5 packet bytes=0a0b" matches only `event` "packet".
std::vector<std::string> HostDouble::Lines(const std::string& event) const {
  std::vector<std::string> lines;
  for (const std::string& line : NonEmptyLines(RecordText())) {
    size_t space = line.find(' ');
    if (space != std::string::npos && line.compare(space + 1, event.size() + 1, event + " ") == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Takes the text after " bytes=" (7 characters) up to the next space or the line's end, e.g. "3
// packet bytes=0102ff len=3" gives "0102ff". Packet lines without it are skipped.
std::vector<std::string> HostDouble::PacketHexes() const {
  std::vector<std::string> hexes;
  for (const std::string& line : Lines("packet")) {
    size_t at = line.find(" bytes=");
    if (at == std::string::npos) continue;
    size_t end = line.find(' ', at + 7);
    hexes.push_back(line.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7));
  }
  return hexes;
}

std::vector<std::wstring> LoopingClip(const wchar_t* clipFile) {
  return {L"--video-clip", ProgramBesideSelf(clipFile), L"--loop", L"--fps", L"30"};
}

// --- PlexcoreSettings

void PlexcoreSettings::UseHost(const HostDouble& host) {
  controlPort = host.ControlPort();
  videoPort = host.VideoPort();
  audioPort = host.AudioPort();
  networkDelayPort = host.DelayPort();
  cursorPushPort = host.CursorPort();
}

// Writes one key=value line per setting. The window handles and log paths appear only when set, so
// an unset one is absent rather than empty.
std::string PlexcoreSettings::Text() const {
  std::string text;
  text += "version=" + std::to_string(version) + "\n";
  text += "full_screen=" + std::to_string(fullScreen) + "\n";
  text += "launch=" + launch + "\n";
  text += "host=" + host + "\n";
  text += "access=" + access + "\n";
  text += "control_port=" + std::to_string(controlPort) + "\n";
  text += "video_port=" + std::to_string(videoPort) + "\n";
  text += "audio_port=" + std::to_string(audioPort) + "\n";
  text += "network_delay_port=" + std::to_string(networkDelayPort) + "\n";
  text += "cursor_push_port=" + std::to_string(cursorPushPort) + "\n";
  if (halvaneWnd != nullptr) text += "halvane_wnd=" + HandleText(halvaneWnd) + "\n";
  if (kestrioWnd != nullptr) text += "kestrio_wnd=" + HandleText(kestrioWnd) + "\n";
  if (!callLog.empty()) text += "call_log=" + Narrow(callLog) + "\n";
  if (!countsLog.empty()) text += "counts_log=" + Narrow(countsLog) + "\n";
  return text;
}

// --- ClientLog

std::wstring ClientLog::Folder() {
  wchar_t appData[MAX_PATH] = {0};
  // TRUE asks the shell to create the roaming application-data folder if it is missing.
  SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, TRUE);
  return JoinPath(appData, L"QuelinPcClient");
}

// With no matching log file yet, sizes_ stays empty and NewText later reads every file from its
// start.
ClientLog::ClientLog() {
  std::wstring folder = Folder();
  MakeFolders(folder);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(JoinPath(folder, L"DKestrio.*.log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Joins the two 32-bit halves, e.g. high 1 and low 5 give 4294967301.
    uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    sizes_.emplace_back(JoinPath(folder, found.cFileName), size);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Files absent from the snapshot are new and read from offset 0. Known ones are read from their
// noted length onward.
std::string ClientLog::NewText() const {
  std::string text;
  WIN32_FIND_DATAW found;
  std::wstring folder = Folder();
  HANDLE search = FindFirstFileW(JoinPath(folder, L"DKestrio.*.log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return text;
  do {
    std::wstring path = JoinPath(folder, found.cFileName);
    uint64_t from = 0;
    for (const auto& known : sizes_) {
      if (known.first == path) from = known.second;
    }
    text += ReadSharedFile(path, from);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return text;
}

// Counts non-overlapping matches, because the search resumes after each one: "aaaa" with "aa"
// gives 2.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// --- LauncherSession

LauncherSession::~LauncherSession() {
  // Kills the launcher only while WaitExit(0) reports it still running.
  if (process_.Handle() != nullptr && !process_.WaitExit(0)) process_.Kill();
}

bool LauncherSession::Start(const PlexcoreSettings& settings, const std::string& script,
                            DWORD timeoutMs, std::string* error,
                            const std::vector<std::wstring>& clientEnvironment) {
  // Kept so Finish can wait for the launcher's own time-out plus a margin.
  timeoutMs_ = timeoutMs;
  // The settings text becomes the launcher's template and the script its steps. Both must be
  // written before the launcher starts and reads them.
  if (!WriteWholeFile(JoinPath(folder_, L"template.ini"), settings.Text()) ||
      !WriteWholeFile(JoinPath(folder_, L"script.txt"), script)) {
    *error = "cannot write the launcher's files";
    return false;
  }
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"launcher.exe");
  request.args = {L"--record", JoinPath(folder_, L"record.txt"),
               L"--plexcore-config", JoinPath(folder_, L"plexcore.ini"),
               L"--plexcore-template", JoinPath(folder_, L"template.ini"),
               L"--script", JoinPath(folder_, L"script.txt"),
               L"--timeout", std::to_wstring(timeoutMs),
               L"--cwd", folder_};
  // Each "NAME=VALUE" setting becomes its own --env pair.
  for (const std::wstring& setting : clientEnvironment) {
    request.args.push_back(L"--env");
    request.args.push_back(setting);
  }
  // "--" ends the launcher's options; the client program, found beside the test program, follows.
  request.args.push_back(L"--");
  request.args.push_back(ProgramBesideSelf(program_));
  return process_.Start(request, error);
}

// Read while the launcher runs, so the record may be only partly written.
std::vector<RecordEntry> LauncherSession::RecordNow() const {
  return ParseRecord(ReadSharedFile(JoinPath(folder_, L"record.txt")));
}

// Keeps the last "launcher" entry's window and returns nullptr if none appears within `timeoutMs`.
HWND LauncherSession::LauncherWindow(DWORD timeoutMs) const {
  HWND window = nullptr;
  WaitUntil(
      [&] {
        for (const RecordEntry& entry : EntriesOf(RecordNow(), "launcher")) {
          window = reinterpret_cast<HWND>(static_cast<uintptr_t>(entry.Number("wnd")));
        }
        return window != nullptr;
      },
      timeoutMs);
  return window;
}

// Keeps the last "client" entry's pid and returns 0 if none appears in time.
DWORD LauncherSession::ClientPid(DWORD timeoutMs) const {
  DWORD pid = 0;
  WaitUntil(
      [&] {
        for (const RecordEntry& entry : EntriesOf(RecordNow(), "client")) {
          pid = static_cast<DWORD>(entry.Number("pid"));
        }
        return pid != 0;
      },
      timeoutMs);
  return pid;
}

bool LauncherSession::Trigger(WPARAM code) const {
  HWND window = LauncherWindow();
  // Waits up to the default 30 s for the window. This returns false when there is no window or the
  // post fails.
  return window != nullptr && PostMessageW(window, WM_CLIENT_NOTIFY, code, 0);
}

LauncherResult LauncherSession::Finish() {
  LauncherResult result;
  // The launcher ends by itself at its time-out; the margin covers killing its client.
  result.exitCode = process_.WaitExit(timeoutMs_ + 30000);
  // Read after the wait, so the record is whole unless exitCode is empty because the launcher was
  // still running.
  result.recordText = ReadSharedFile(JoinPath(folder_, L"record.txt"));
  result.record = ParseRecord(result.recordText);
  return result;
}

// --- Direct start, window, notices, pictures

bool StartClientDirectly(const std::wstring& folder, const PlexcoreSettings& settings,
                         ChildProcess* client, std::string* error) {
  std::wstring config = JoinPath(folder, L"plexcore.ini");
  if (!WriteWholeFile(config, settings.Text())) {
    *error = "cannot write the shared-data settings";
    return false;
  }
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"Kestrio.exe");
  request.workingDir = folder;
  // The client finds its settings through this variable rather than through a launcher.
  request.env = {{L"PLEXCORE_DOUBLE_CONFIG", config}};
  return client->Start(request, error);
}

HWND FindClientWindow(DWORD pid, bool visible, DWORD timeoutMs) {
  return WaitForTopLevelWindow(
      pid,
      [&](HWND window) {
        // With `visible` false, a hidden window of the class is accepted too.
        return HasClassName(window, L"windowclass") && (!visible || IsWindowVisible(window));
      },
      timeoutMs);
}

std::vector<std::pair<long long, long long>> RecordedNotices(const std::vector<RecordEntry>& record) {
  std::vector<std::pair<long long, long long>> notices;
  for (const RecordEntry& entry : EntriesOf(record, "notify")) {
    notices.emplace_back(entry.Number("code"), entry.Number("value"));
  }
  return notices;
}

void TypeKeys(const std::vector<std::pair<WORD, bool>>& keys) {
  std::vector<INPUT> inputs;
  for (const auto& key : keys) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key.first;
    input.ki.dwFlags = key.second ? 0 : KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  // A single SendInput call keeps the whole sequence together; a false pair sets KEYEVENTF_KEYUP.
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Half the primary screen's size, e.g. (960, 540) on 1920x1080.
void PointerToMidScreen() { SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2); }

bool HostHeardMouseMove(const HostDouble& host) {
  // Only the bytes before the X coordinate are built (the header and the marker), because the
  // coordinates vary. They are hex-encoded as PacketHexes prints them and matched as a prefix.
  uint8_t head[MOUSE_MOVE_ABS_OFFSET_X] = {0};
  WriteControlHeader(head, CONTROL_PACKET_MOUSE_MOVE_ABSOLUTE);
  PutLe32(head + MOUSE_MOVE_ABS_OFFSET_MARKER, MOUSE_MOVE_ABS_MARKER);
  std::string prefix;
  for (uint8_t byte : head) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", byte);
    prefix += hex;
  }
  for (const std::string& hex : host.PacketHexes()) {
    if (hex.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool BarsShown(HWND window, std::vector<double>* shares) {
  ScreenPicture picture = GrabClientArea(window);
  // A picture with no width means the grab failed, and `shares` is left untouched.
  if (picture.width <= 0) return false;
  *shares = BarColourShares(picture);
  // The shares are filled even on failure, so they can be printed with SharesText.
  for (double share : *shares) {
    if (share < 0.65) return false;
  }
  return true;
}

std::string SharesText(const std::vector<double>& shares) {
  std::string text;
  for (double share : shares) text += std::to_string(share) + " ";
  return text;
}

bool WriteQuarteredPng(const std::wstring& path, int width, int height, const uint32_t colours[4]) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Quarter index: the top half uses 0 or 1 and the bottom half 2 or 3. Odd middles go right
      // or down, so a width of 5 gives x 0 to 1 on the left and 2 to 4 on the right.
      uint32_t colour = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
      // 0xRRGGBB is split into R, G and B bytes, e.g. 0x00FF00 gives 0, 255, 0.
      p[0] = static_cast<uint8_t>(colour >> 16);
      p[1] = static_cast<uint8_t>(colour >> 8);
      p[2] = static_cast<uint8_t>(colour);
    }
  }
  png_image image;
  // libpng's simplified API needs a zeroed png_image with its version set.
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only reports the size needed. The second writes into a buffer
  // of that size, which is then trimmed to the bytes written.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return false;
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, &bytes[0], &size, 0, pixels.data(), 0, nullptr)) {
    return false;
  }
  bytes.resize(size);
  return WriteWholeFile(path, bytes);
}
