#include "client_readers.h"

#include <windows.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <string>

#include "audio_decode.h"
#include "audio_format.h"
#include "audio_renderer.h"
#include "audio_rings.h"
#include "channels/arrow_push_channel.h"
#include "channels/network_delay_channel.h"
#include "channels/pushed_cursor.h"
#include "channels/server_operations.h"
#include "client_window.h"
#include "connection.h"
#include "control_packet.h"
#include "cursor_pictures.h"
#include "settings_file.h"
#include "side_channel_packet.h"
#include "stream_readers.h"

namespace {

// --- Audio datagrams on through the client's audio path: every payload the core hands on
// goes through the client's submitPacket into g_audioPacketRing, the decode thread's step
// takes it out and decodes it into g_audioPcmRing, and the playback's side frees the frames.
// Every eighth input meets a decode thread that lags nearly a whole ring behind (both rings
// nearly full at its start, nothing taken before the input's end), so that full rings drop.

struct RingEntry {
  Bytes bytes;
  uint32_t tag;
  bool filler;  // put by the row itself for a lagging decode thread
};
std::deque<RingEntry> g_inRing;  // what g_audioPacketRing must hold, oldest first
bool g_lagging = false;
DWORD g_decodeClock = 0;
// The packet ring has room for a few payloads more, the PCM ring for a few frames.
const int kLaggingPackets = PW_RING_SLOTS - 12;
const int kLaggingFrames = PW_RING_SLOTS - 5;

bool RingFull(const PwRing& ring) { return (ring.writeIndex + 1) % PW_RING_SLOTS == ring.readIndex; }

void TakeIntoRing(const unsigned char* payload, int length, unsigned short sequence, MutationFeed& feed) {
  const bool full = RingFull(g_audioPacketRing);
  const LONG before = g_audioPacketRing.writeIndex;
  AudioRendererSubmitPacket(payload, length, sequence);
  if (g_audioPacketRing.writeIndex == before) {
    if (!full) feed.Fail("a payload dropped from a packet ring with room");
    feed.Count("dropped, ring full");
    return;
  }
  if (full) feed.Fail("a payload put into a full packet ring");
  g_inRing.push_back({payload == nullptr ? Bytes() : Bytes(payload, payload + length), sequence, false});
}

void CheckPcmRing(MutationFeed& feed) {
  while (PwRingSlot* frame = GetPwRingBuffer(&g_audioPcmRing)) {
    if (frame->length > AUDIO_FRAME_BYTES || frame->length % AUDIO_BYTES_PER_SAMPLE_FRAME != 0) {
      feed.Fail("a PCM frame of " + std::to_string(frame->length) + " bytes");
    }
    ReleasePwRingBuffer(&g_audioPcmRing);
  }
}

// The decode thread's turn: each packet is first compared with what went in, then taken by
// the decode step.
void DecodeRing(MutationFeed& feed) {
  while (PwRingSlot* packet = GetPwRingBuffer(&g_audioPacketRing)) {
    if (g_inRing.empty()) {
      feed.Fail("the packet ring holds a slot nobody put");
      return;
    }
    const RingEntry entry = g_inRing.front();
    g_inRing.pop_front();
    if (packet->length != entry.bytes.size() || packet->tag != entry.tag ||
        memcmp(packet->data, entry.bytes.data(), entry.bytes.size()) != 0) {
      feed.Fail("a packet slot is not the payload put into it");
    }
    if (entry.filler) {
      ReleasePwRingBuffer(&g_audioPacketRing);
      continue;
    }
    g_decodeClock += 5;
    switch (DecodeOneAudioPacket(g_decodeClock)) {
      case AUDIO_DECODE_NOTHING:
        feed.Fail("the decode step found no packet");
        return;
      case AUDIO_DECODE_DROPPED:
        feed.Count("dropped, PCM ring full");
        break;
      case AUDIO_DECODE_FAILED:
        feed.Count("not decoded");
        break;
      case AUDIO_DECODE_DONE:
        feed.Count("decoded");
        break;
      case AUDIO_DECODE_CONCEALED:
        break;
    }
    if (!g_lagging) CheckPcmRing(feed);
  }
  if (!g_inRing.empty()) feed.Fail("a payload put into the packet ring never came out");
}

void AfterAudioDatagram(MutationFeed& feed) {
  if (g_lagging) return;
  // A decode thread that comes by often, but not after every datagram.
  if (MutationRandom(feed.Index() * 131 + g_decodeClock).Chance(60)) DecodeRing(feed);
}

void AfterAudioInput(MutationFeed& feed) {
  DecodeRing(feed);
  CheckPcmRing(feed);
  g_inRing.clear();
}

uint64_t g_audioInputs = 0;

void ResetAudioRings() {
  ResetPwRing(&g_audioPacketRing);
  ResetPwRing(&g_audioPcmRing);
  ResetAudioGap();
  g_inRing.clear();
  // The reset before input n prepares input n: the runner resets before the first input too.
  g_lagging = g_audioInputs++ % 8 == 7;
  if (!g_lagging) return;
  const uint8_t filler[AUDIO_FRAME_BYTES] = {0};
  for (int i = 0; i < kLaggingPackets; i++) {
    PutPwRingBuffer(&g_audioPacketRing, filler, 20, 0xFFFF0000u + i);
    g_inRing.push_back({Bytes(filler, filler + 20), 0xFFFF0000u + i, true});
  }
  for (int i = 0; i < kLaggingFrames; i++) PutPwRingBuffer(&g_audioPcmRing, filler, AUDIO_FRAME_BYTES, 0);
}

const AudioPayloadSink kRingSink = {TakeIntoRing, AfterAudioDatagram, AfterAudioInput, ResetAudioRings};

void BeginAudioRings() {
  AudioOpusDecoderInit();
  g_audioInputs = 0;
  BeginAudioDatagramsInto(&kRingSink);
}

void ResetAudioRingRow() { ResetAudioDatagrams(); }

// --- "Kestrio.ini": whatever the file holds, the three readers give a number or nothing and
// an address that ends within its buffer, which the caller frees.

std::wstring g_appData;

BOOL TestAppDataFolder(wchar_t* folder) {
  wcsncpy(folder, g_appData.c_str(), MAX_PATH - 1);
  folder[MAX_PATH - 1] = 0;
  return TRUE;
}

SettingsFileSeams g_savedSettingsSeams;

void BeginSettingsFile() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  g_appData = std::wstring(temp) + L"mutation-appdata-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount());
  CreateDirectoryW(g_appData.c_str(), nullptr);
  CreateDirectoryW((g_appData + L"\\QuelinPcClient").c_str(), nullptr);
  g_savedSettingsSeams = g_settingsFileSeams;
  g_settingsFileSeams.getAppDataFolder = TestAppDataFolder;
}

void EndSettingsFile() {
  wchar_t path[MAX_PATH];
  if (SettingsFilePath(path)) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);
    DeleteFileW(path);
  }
  RemoveDirectoryW((g_appData + L"\\QuelinPcClient").c_str());
  RemoveDirectoryW(g_appData.c_str());
  g_settingsFileSeams = g_savedSettingsSeams;
}

std::vector<ChunkedInput> SettingsFileCorpus() {
  const std::string utf16 = std::string("\xFF\xFE[\0K\0e\0s\0t\0r\0i\0o\0]\0\r\0\n\0Q\0u\0a\0l\0i\0t\0y\0=\0"
                                        "8\0\r\0\n\0", 46);
  return {LinesOf("[Kestrio]\r\nQuality=10\r\nMouseMode=3\r\nCurrentAddress=192.168.1.20\r\n"),
          LinesOf("[other]\r\nx=1\r\n[Kestrio]\r\nMouseMode=2\r\nCurrentAddress=host.example.test\r\n"),
          LinesOf("[Kestrio]\r\nQuality=5\r\nCurrentAddress=a-host-name-of-more-than-thirty-two-chars.test\r\n"),
          LinesOf(utf16)};
}

MutationShape SettingsFileShape() {
  MutationShape shape;
  shape.maxChunkBytes = 2048;
  shape.maxChunks = 64;
  shape.maxInputBytes = 8192;
  shape.tokens = {"[Kestrio]", "Quality=", "MouseMode=", "CurrentAddress=", "=", "[", "]", "\r\n", "\n",
                  "-2147483649", "99999999", "\xEF\xBB\xBF", std::string("\xFF\xFE", 2), std::string("\0", 1),
                  "\xC3\xA9\xE4\xBA\x91"};
  return shape;
}

void FeedSettingsFile(const ChunkedInput& input, MutationFeed& feed) {
  wchar_t path[MAX_PATH];
  if (!SettingsFilePath(path)) {
    feed.Fail("no settings path");
    return;
  }
  const Bytes bytes = JoinChunks(input);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    feed.Fail("the settings file could not be made");
    return;
  }
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);

  int quality = -12345;
  const int hasQuality = ReadQuality(&quality);
  if (hasQuality == 0 && quality != -12345) feed.Fail("a quality read without a value");
  if (hasQuality != 0) feed.Count("quality");
  int mode = -12345;
  ReadMouseMode(&mode);
  if (mode == -12345) feed.Fail("the mouse mode was not set");
  char* address = nullptr;
  ReadCurrentAddress(&address);
  if (address != nullptr) {
    feed.Count("address");
    // At most 32 characters of at most two bytes each in the OEM code page, and the end.
    if (memchr(address, 0, 2 * 32 + 1) == nullptr) feed.Fail("an address that does not end within its size");
    free(address);
  }
}

// --- The reply to a server-operation poll, kept as the poll keeps it and acted on.

std::vector<ChunkedInput> ServerOperationCorpus() {
  auto operation = [](uint16_t op, uint32_t sub, uint32_t value, const std::string& text) {
    Bytes reply(SERVER_OPERATION_OFFSET_TEXT, 0);
    WriteControlHeader(reply.data(), CONTROL_PACKET_SPECIAL_OPTION);
    PutLe16(&reply[SERVER_OPERATION_OFFSET_OPERATION], op);
    PutLe32(&reply[SERVER_OPERATION_OFFSET_SUB], sub);
    PutLe32(&reply[SERVER_OPERATION_OFFSET_VALUE], value);
    if (op == SERVER_OPERATION_TEXT) {
      PutLe32(&reply[SERVER_OPERATION_OFFSET_TEXT_LENGTH], static_cast<uint32_t>(text.size()));
      reply.insert(reply.end(), text.begin(), text.end());
    }
    return ChunkedInput{{reply}};
  };
  return {operation(SERVER_OPERATION_NOTICE, SERVER_NOTICE_VALUE, 77, ""),
          operation(SERVER_OPERATION_NOTICE, SERVER_NOTICE_SECOND, 0, ""),
          operation(SERVER_OPERATION_NOTICE, SERVER_NOTICE_THIRD, 0, ""),
          operation(SERVER_OPERATION_TEXT, 0, 0, "\xC4\xFA\xBA\xC3, the session ends in 5 minutes"),
          operation(SERVER_OPERATION_TEXT, 0, 0, std::string(3000, 'm'))};
}

MutationShape ServerOperationShape() {
  MutationShape shape;
  shape.maxChunkBytes = SERVER_OPERATION_REPLY_CAPACITY + 512;  // longer replies are cut
  shape.maxChunks = 4;
  shape.maxInputBytes = SERVER_OPERATION_REPLY_CAPACITY + 512;
  shape.lengthFields = {{CONTROL_HEADER_OFFSET_LENGTH, 4, true, 0},
                        {SERVER_OPERATION_OFFSET_TEXT_LENGTH, 4, false, SERVER_OPERATION_OFFSET_TEXT}};
  return shape;
}

void BeginServerOperations() { g_launcherWnd = nullptr; }

void FeedServerOperation(const ChunkedInput& input, MutationFeed& feed) {
  const Bytes whole = JoinChunks(input);
  const uint8_t* data = feed.Guarded(whole);
  // The poll's buffer as NetworkDelayProc has it, ending at the guard.
  unsigned char* reply = feed.Guarded(Bytes(SERVER_OPERATION_REPLY_CAPACITY, 0xEE));
  if (data == nullptr || reply == nullptr) return;
  int replyLength = -1;
  KeepServerOperationReply(data, whole.size(), reply, &replyLength);
  const size_t kept = std::min<size_t>(whole.size(), SERVER_OPERATION_REPLY_CAPACITY);
  if (kept == 0 ? replyLength != -1 : (replyLength != static_cast<int>(kept) || memcmp(reply, data, kept) != 0)) {
    feed.Fail("the reply kept is not its first bytes");
    return;
  }
  if (kept == 0) return;
  if (whole.size() > kept) feed.Count("cut to the buffer");
  // Acted on as it lies in the buffer: the bytes behind the reply are the buffer's old ones.
  ActOnServerOperation(reply, replyLength);
  feed.Count("acted on");
}

// --- The cursor-push reply: the header packet, then the body (a PNG), kept as the channel
// keeps it and made into the window's cursor. The input's first chunk is the header packet,
// the others the PNG's own chunks, joined into the body packet. Half the inputs have their
// PNG chunks' check sums made right again after the mutation, so that the picture decoder
// gets past them.

HWND g_cursorWindow = nullptr;
const wchar_t kCursorClass[] = L"MutationCursorWindow";

LRESULT CALLBACK CursorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PUSHED_CURSOR_RETIRED) {
    RetirePushedCursor(reinterpret_cast<HCURSOR>(wParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void PumpCursorWindow() {
  MSG message;
  while (PeekMessageW(&message, g_cursorWindow, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  static uint32_t table[256];
  if (table[1] == 0) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; i++) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

uint32_t GetBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The check sum of every PNG chunk whose length still fits the body, set right.
void MendPngCheckSums(Bytes& body) {
  size_t at = 8;
  while (at + 12 <= body.size()) {
    const uint32_t length = GetBe32(&body[at]);
    if (length > body.size() - at - 12) return;
    const uint32_t crc = Crc32(&body[at + 4], length + 4);
    uint8_t* out = &body[at + 8 + length];
    for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

ChunkedInput CursorInput(const Bytes& png, int width, int height) {
  ChunkedInput input;
  input.chunks.push_back(ArrowPushHeaderBytes(width, height, png.size()));
  input.chunks.push_back(Bytes(png.begin(), png.begin() + 8));
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const size_t end = at + 12 + GetBe32(&png[at]);
    input.chunks.push_back(Bytes(png.begin() + at, png.begin() + std::min(end, png.size())));
    at = end;
  }
  return input;
}

std::vector<ChunkedInput> CursorCorpus() {
  return {CursorInput(ArrowPng(), 16, 16), CursorInput(SolidPng(0x3080C0, 32, 32), 32, 32),
          CursorInput(SolidPng(0xFFFFFF, 3, 70), 3, 70), CursorInput(ClaimedSizePng(4000, 4000), 4000, 4000)};
}

MutationShape CursorShape() {
  MutationShape shape;
  shape.maxChunkBytes = ARROW_PUSH_BODY_CAPACITY;
  shape.maxChunks = 32;
  shape.maxInputBytes = ARROW_PUSH_BODY_CAPACITY + 1024;
  // A PNG chunk's length, counted from its type (the check sum behind the data counts too).
  shape.lengthFields = {{0, 4, true, 8}};
  shape.tokens = {"IHDR", "IDAT", "IEND", "PLTE", "tRNS", std::string("\x89PNG\r\n\x1a\n", 8),
                  std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12)};
  return shape;
}

void BeginCursor() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = CursorWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kCursorClass;
  RegisterClassW(&windowClass);
  g_cursorWindow = CreateWindowExW(0, kCursorClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
  g_mainWnd = g_cursorWindow;
  g_arrowPushBuffer = static_cast<unsigned char*>(malloc(ARROW_PUSH_BODY_CAPACITY));
  // The last body is kept for the next comparison: its room is made once, here, so that what
  // the inputs leave live is theirs alone.
  Bytes junk(ARROW_PUSH_BODY_CAPACITY, 0x5A);
  MakeAndInstallPushedCursor(junk.data(), static_cast<int>(junk.size()));
  ForgetPushedCursorBody();
}

void EndCursor() {
  PumpCursorWindow();
  HCURSOR last = g_pushedCursor;
  if (g_cursorWindow != nullptr) {
    SetClassLongW(g_cursorWindow, GCL_HCURSOR, 0);
    DestroyWindow(g_cursorWindow);
  }
  if (last != nullptr) DestroyCursor(last);
  g_pushedCursor = nullptr;
  g_mainWnd = nullptr;
  g_cursorWindow = nullptr;
  UnregisterClassW(kCursorClass, GetModuleHandleW(nullptr));
  free(g_arrowPushBuffer);
  g_arrowPushBuffer = nullptr;
  g_arrowPushLength = 0;
}

void FeedCursor(const ChunkedInput& input, MutationFeed& feed) {
  if (g_cursorWindow == nullptr) {
    feed.Fail("no window for the cursor");
    return;
  }
  if (input.chunks.empty()) return;
  const uint8_t* header = feed.Guarded(input.chunks[0]);
  if (header == nullptr) return;
  if (!IsArrowPushHeader(header, input.chunks[0].size())) return;
  feed.Count("header taken");
  ChunkedInput rest;
  rest.chunks.assign(input.chunks.begin() + 1, input.chunks.end());
  Bytes body = JoinChunks(rest);
  if (feed.Index() % 2 == 0) MendPngCheckSums(body);
  const uint8_t* data = feed.Guarded(body);
  if (data == nullptr) return;
  if (!KeepArrowPushBody(data, body.size())) {
    feed.Fail("the body was not kept");
    return;
  }
  const size_t kept = std::min<size_t>(body.size(), ARROW_PUSH_BODY_CAPACITY);
  if (g_arrowPushLength != static_cast<int>(kept) || memcmp(g_arrowPushBuffer, data, kept) != 0) {
    feed.Fail("the body kept is not its first bytes");
    return;
  }
  HCURSOR before = g_pushedCursor;
  MakeAndInstallPushedCursor(g_arrowPushBuffer, g_arrowPushLength);
  if (g_pushedCursor != before) feed.Count("installed");
  // The window takes back the cursor replaced, as its thread does.
  PumpCursorWindow();
}

void ResetCursor() { ForgetPushedCursorBody(); }

}  // namespace

// The decoder's step decodes every mutated payload with libopus: a few thousand inputs a
// second.
const MutationReader kAudioRingReader = {
    "audio datagrams, into the rings", AudioDatagramCorpus, AudioDatagramShape, BeginAudioRings, EndAudioDatagrams,
    FeedAudioDatagrams, ResetAudioRingRow, 20000, false};
// Read through the profile functions, which open the file for every call: a thousand or two
// inputs a second, fewer on a busy machine.
const MutationReader kSettingsFileReader = {
    "Kestrio.ini", SettingsFileCorpus, SettingsFileShape, BeginSettingsFile, EndSettingsFile, FeedSettingsFile,
    [] {}, 20000, true};
const MutationReader kServerOperationReader = {
    "server-operation poll reply", ServerOperationCorpus, ServerOperationShape, BeginServerOperations, nullptr,
    FeedServerOperation, [] {}, 100000, true};
// Every body a picture decode and, when it is one, a cursor of the window's class.
const MutationReader kCursorPushReader = {
    "cursor-push header and PNG body", CursorCorpus, CursorShape, BeginCursor, EndCursor, FeedCursor, ResetCursor,
    50000, true};
