// Latency of the client's sound path: the stream-host double streams the Opus fixture at its
// real pace (one 5-ms packet every 5 ms) for 60 s into the core's audio stream; the client's
// renderer table, decode thread and playback loop play it into a DirectSound buffer. Per
// packet: from the datagram's arrival at the core (the receive thread's socket call returns
// it) to its samples being written into the buffer (the Unlock of the quarter that holds
// them). Counted: underruns (quarters written with no frame, or padded with silence), frames
// concealed over gaps, frames dropped as standing delay, and apart from them packets lost:
// those the core handed to the client that were neither played nor dropped as standing
// delay. Packets the core itself dropped (its queue of 30 overflows when Wine holds its
// thread up) are counted beside them, outside the verdict.
//
// Two devices, side by side in the same run of the benchmark: Wine's DirectSound into the
// run's PulseAudio null sink, and a device of the benchmark's own whose play position moves at
// exactly the real pace (its notifications come from the performance counter). Wine's plays
// some percent slow and now and then stalls, so the client must drop frames and some wait; the
// exact device shows what the client's own path costs. Each device is measured by a child run
// of this program (the audio threads start once per process): "client_audio_bench" runs both
// and prints the table, "client_audio_bench wine" or "exact" one of them. The exit code is 0
// unless packets were lost. The p50 and p99 and the share of frames dropped of the two
// devices are also printed side by side as RATIO lines.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_format.h"
#include "audio_playback.h"
#include "audio_renderer.h"
#include "audio_rings.h"
#include "audio_stream.h"
#include "audio_threads.h"
#include "bench_ratio.h"
#include "client_window.h"
#include "fake_direct_sound.h"
#include "connection.h"
#include "control_requests.h"
#include "handshake.h"
#include "media_socket.h"
#include "process_runner.h"
#include "rtp_packet.h"
#include "sibling_program.h"
#include "test_folder.h"

namespace {

const DWORD kRunMs = 60000;
const DWORD kWarmUpMs = 1000;  // the first second also pays for opening the device

// On either device the client loses no packet: every packet handed to it is played or dropped
// as standing delay. Dropping is the client's answer to a device that plays slow; its own path
// on the exact device drops hardly anything and is quick.
const long kMostLostPackets = 0;
const double kMostDroppedShare = 0.5;
const double kMostP50Ms = 15;
const double kMostP99Ms = 40;

LARGE_INTEGER g_frequency;
LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}
double Ms(LONGLONG ticks) { return ticks * 1000.0 / g_frequency.QuadPart; }

// By RTP sequence number: written by the receive thread and the playback thread alone.
LONGLONG g_arrivedAt[65536];
LONGLONG g_submittedAt[65536];
LONGLONG g_writtenAt[65536];
LONGLONG g_measureFrom;
LONGLONG g_countUntil = LLONG_MAX;
// Concealed frames (their tag is 0) written between g_measureFrom and g_countUntil.
volatile LONG g_concealedWritten;
// Loss markers the core handed over: the frame concealed for each carries the sequence number
// of the packet after the loss, so it counts as that packet's if it is dropped.
volatile LONG g_lossMarkers;

struct Losses {
  long client;  // handed to the client, neither written nor dropped
  long core;    // arrived, never handed to the client
};

// Frames leave the PCM ring in the order they came, dropped or written. Packets' frames
// dropped as standing delay, from the start of the run; the sequence number of the last
// packet's frame written, and how many packets' frames had been dropped by then.
long g_packetFramesDropped;
int g_lastWritten = -1;
long g_droppedBeforeLastWritten;

// Called in the order the quarters were written.
void CountWritten(LONGLONG at, const QuarterFill& fill) {
  g_packetFramesDropped += fill.lateDropped - fill.concealedDropped;
  for (int f = 0; f < fill.frames; f++) {
    uint16_t sequence = static_cast<uint16_t>(fill.tags[f]);
    if (fill.tags[f] == 0) {
      if (at >= g_measureFrom && at < g_countUntil) InterlockedIncrement(&g_concealedWritten);
      continue;
    }
    if (g_writtenAt[sequence] == 0) g_writtenAt[sequence] = at;
    g_lastWritten = sequence;
    g_droppedBeforeLastWritten = g_packetFramesDropped;
  }
}

// The packets up to the last one written, from the start of the run: every frame that came
// before that one's has left the ring, written or dropped. The host numbers its packets from 1,
// and a run sends far fewer than 65535, so no number is 0 or comes twice.
Losses LostPackets(void) {
  long arrived = 0, submitted = 0, written = 0;
  for (int sequence = 1; sequence <= g_lastWritten; sequence++) {
    arrived += g_arrivedAt[sequence] != 0;
    submitted += g_submittedAt[sequence] != 0;
    written += g_writtenAt[sequence] != 0;
  }
  return {submitted - written - g_droppedBeforeLastWritten, arrived - submitted};
}

int TimedReceive(SOCKET socket, char* buffer, int capacity) {
  int received = kDefaultMediaSocketSeams.receiveFrom(socket, buffer, capacity);
  if (received >= RTP_HEADER_LENGTH) {
    const uint8_t* datagram = reinterpret_cast<const uint8_t*>(buffer);
    g_arrivedAt[(datagram[2] << 8) | datagram[3]] = Now();
  }
  return received;
}

// The real buffer, with every write timed. One object serves as IDirectSoundBuffer and
// IDirectSoundBuffer8; other interfaces (the notifications) are the real buffer's own.
// AddRef and Release are only ever called by the playback thread.
class TimedBuffer final : public IDirectSoundBuffer8 {
 public:
  explicit TimedBuffer(IDirectSoundBuffer* real) : real_(real) {}

  HRESULT WINAPI QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IDirectSoundBuffer || id == IID_IDirectSoundBuffer8) {
      if (real8_ == nullptr) {
        HRESULT result = real_->QueryInterface(IID_IDirectSoundBuffer8,
                                               reinterpret_cast<void**>(&real8_));
        if (FAILED(result)) return result;
      }
      AddRef();
      *object = static_cast<IDirectSoundBuffer8*>(this);
      return S_OK;
    }
    return real_->QueryInterface(id, object);
  }
  ULONG WINAPI AddRef() override { return ++references_; }
  ULONG WINAPI Release() override {
    ULONG left = --references_;
    if (left == 0) {
      if (real8_ != nullptr) real8_->Release();
      real_->Release();
      delete this;
    }
    return left;
  }
  HRESULT WINAPI GetCaps(LPDSBCAPS caps) override { return real_->GetCaps(caps); }
  HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    return real_->GetCurrentPosition(play, write);
  }
  HRESULT WINAPI GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override {
    return real_->GetFormat(format, size, written);
  }
  HRESULT WINAPI GetVolume(LPLONG volume) override { return real_->GetVolume(volume); }
  HRESULT WINAPI GetPan(LPLONG pan) override { return real_->GetPan(pan); }
  HRESULT WINAPI GetFrequency(LPDWORD frequency) override { return real_->GetFrequency(frequency); }
  HRESULT WINAPI GetStatus(LPDWORD status) override { return real_->GetStatus(status); }
  HRESULT WINAPI Initialize(LPDIRECTSOUND sound, LPCDSBUFFERDESC description) override {
    return real_->Initialize(sound, description);
  }
  HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes,
                      LPVOID* second, LPDWORD secondBytes, DWORD flags) override {
    return real_->Lock(offset, bytes, first, firstBytes, second, secondBytes, flags);
  }
  HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override {
    return real_->Play(reserved, priority, flags);
  }
  HRESULT WINAPI SetCurrentPosition(DWORD position) override {
    return real_->SetCurrentPosition(position);
  }
  HRESULT WINAPI SetFormat(LPCWAVEFORMATEX format) override { return real_->SetFormat(format); }
  HRESULT WINAPI SetVolume(LONG volume) override { return real_->SetVolume(volume); }
  HRESULT WINAPI SetPan(LONG pan) override { return real_->SetPan(pan); }
  HRESULT WINAPI SetFrequency(DWORD frequency) override { return real_->SetFrequency(frequency); }
  HRESULT WINAPI Stop() override { return real_->Stop(); }
  HRESULT WINAPI Unlock(LPVOID first, DWORD firstBytes, LPVOID second,
                        DWORD secondBytes) override {
    HRESULT result = real_->Unlock(first, firstBytes, second, secondBytes);
    if (firstBytes == AUDIO_QUARTER_BYTES) Written();
    return result;
  }
  HRESULT WINAPI Restore() override { return real_->Restore(); }
  HRESULT WINAPI SetFX(DWORD count, LPDSEFFECTDESC effects, LPDWORD results) override {
    return real8_->SetFX(count, effects, results);
  }
  HRESULT WINAPI AcquireResources(DWORD flags, DWORD count, LPDWORD results) override {
    return real8_->AcquireResources(flags, count, results);
  }
  HRESULT WINAPI GetObjectInPath(REFGUID object, DWORD index, REFGUID id, LPVOID* out) override {
    return real8_->GetObjectInPath(object, index, id, out);
  }

 private:
  // The playback thread has just written the quarter g_audioPlayStats.writing describes.
  void Written() { CountWritten(Now(), g_audioPlayStats.writing); }

  IDirectSoundBuffer* real_;
  IDirectSoundBuffer8* real8_ = nullptr;
  ULONG references_ = 1;
};

class TimedDevice final : public IDirectSound8 {
 public:
  explicit TimedDevice(IDirectSound8* real) : real_(real) {}

  HRESULT WINAPI QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown || id == IID_IDirectSound || id == IID_IDirectSound8) {
      AddRef();
      *object = static_cast<IDirectSound8*>(this);
      return S_OK;
    }
    return real_->QueryInterface(id, object);
  }
  ULONG WINAPI AddRef() override { return ++references_; }
  ULONG WINAPI Release() override {
    ULONG left = --references_;
    if (left == 0) {
      real_->Release();
      delete this;
    }
    return left;
  }
  HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC description, LPLPDIRECTSOUNDBUFFER buffer,
                                   LPUNKNOWN outer) override {
    IDirectSoundBuffer* real = nullptr;
    HRESULT result = real_->CreateSoundBuffer(description, &real, outer);
    if (FAILED(result)) return result;
    // IDirectSoundBuffer8 begins with the methods of IDirectSoundBuffer, in the same order.
    *buffer = reinterpret_cast<IDirectSoundBuffer*>(
        static_cast<IDirectSoundBuffer8*>(new TimedBuffer(real)));
    return result;
  }
  HRESULT WINAPI GetCaps(LPDSCAPS caps) override { return real_->GetCaps(caps); }
  HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                      LPLPDIRECTSOUNDBUFFER duplicate) override {
    return real_->DuplicateSoundBuffer(original, duplicate);
  }
  HRESULT WINAPI SetCooperativeLevel(HWND window, DWORD level) override {
    return real_->SetCooperativeLevel(window, level);
  }
  HRESULT WINAPI Compact() override { return real_->Compact(); }
  HRESULT WINAPI GetSpeakerConfig(LPDWORD config) override {
    return real_->GetSpeakerConfig(config);
  }
  HRESULT WINAPI SetSpeakerConfig(DWORD config) override { return real_->SetSpeakerConfig(config); }
  HRESULT WINAPI Initialize(LPCGUID device) override { return real_->Initialize(device); }
  HRESULT WINAPI VerifyCertification(LPDWORD certified) override {
    return real_->VerifyCertification(certified);
  }

 private:
  IDirectSound8* real_;
  ULONG references_ = 1;
};

HRESULT WINAPI TimedDirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* created, LPUNKNOWN outer) {
  IDirectSound8* real = nullptr;
  HRESULT result = DirectSoundCreate8(device, &real, outer);
  if (FAILED(result)) return result;
  *created = new TimedDevice(real);
  return result;
}

void IgnoreLog(const char*, ...) {}

void TimedSubmit(const unsigned char* payload, int length, unsigned short sequence) {
  if (payload != nullptr) {
    g_submittedAt[sequence] = Now();
  } else {
    InterlockedIncrement(&g_lossMarkers);
  }
  AudioRendererSubmitPacket(payload, length, sequence);
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * (values.size() - 1) + 0.5)];
}

bool StartHost(ChildProcess* host, const std::wstring& folder, uint16_t* audioPort) {
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"streamhost.exe");
  request.args = {L"--ports-file", JoinPath(folder, L"ports.txt"), L"--exit-after-ms",
                  std::to_wstring(kRunMs + 60000), L"--audio-opus",
                  ProgramBesideSelf(L"tone_opus.raw"), L"--loop", L"--audio-first-seq", L"1"};
  std::string error;
  if (!host->Start(request, &error)) {
    printf("streamhost.exe does not start: %s\n", error.c_str());
    return false;
  }
  for (int i = 0; i < 300; i++) {
    unsigned control = 0, video = 0, audio = 0;
    std::string ports = ReadWholeFile(JoinPath(folder, L"ports.txt"));
    if (sscanf(ports.c_str(), "ports control=%u video=%u audio=%u", &control, &video, &audio) == 3) {
      *audioPort = static_cast<uint16_t>(audio);
      return true;
    }
    Sleep(100);
  }
  printf("streamhost.exe does not listen\n");
  return false;
}

// The exact device's play position: a quarter every 10 ms of the performance counter from the
// moment it starts playing, each announced by its notification.
DWORD WINAPI PaceExactDevice(LPVOID context) {
  FakeSoundWorld* world = static_cast<FakeSoundWorld*>(context);
  while (!world->Playing()) Sleep(1);
  const LONGLONG quarterTicks = g_frequency.QuadPart * AUDIO_QUARTER_MS / 1000;
  LONGLONG due = Now();
  for (int quarter = 0; world->Playing(); quarter = (quarter + 1) % AUDIO_QUARTERS) {
    while (Now() < due) {
      if (due - Now() > g_frequency.QuadPart / 500) Sleep(1);
    }
    world->Notify(quarter);
    due += quarterTicks;
  }
  return 0;
}

struct Figures {
  double p50, p99, max;
  int packets, written;
  long lost, coreDropped, markers;
  long lateDropped, silentQuarters, paddedQuarters, quarters, concealed;
  double gap99;    // the gap before a packet's arrival, 99th percentile (5 ms when even)
  double bunched;  // per cent of the packets that came within 1 ms of the one before
  bool complete;   // no packet lost
};

// Runs the audio path against one device and measures it.
int MeasureOne(bool exactDevice) {
  QueryPerformanceFrequency(&g_frequency);
  TestFolder folder;
  ChildProcess host;
  uint16_t audioPort = 0;
  if (!StartHost(&host, folder.Path(), &audioPort)) return 1;

  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  InitializeControlStream();
  timeBeginPeriod(1);
  g_listener.logText = IgnoreLog;
  g_mediaSocketSeams.receiveFrom = TimedReceive;
  std::unique_ptr<FakeSoundWorld> exact;
  HANDLE pacer = nullptr;
  if (exactDevice) {
    exact.reset(new FakeSoundWorld);
    pacer = CreateThread(nullptr, 0, PaceExactDevice, exact.get(), 0, nullptr);
  } else {
    g_audioPlaybackSeams.directSoundCreate8 = TimedDirectSoundCreate8;
  }
  strcpy(g_serverAddress, "127.0.0.1");
  strcpy(g_sessionToken, "AUDIOBENCH");
  g_audioPort = audioPort;
  g_mainWnd = CreateWindowExW(0, L"STATIC", L"audio bench", WS_POPUP, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr);

  PrepareAudioRings();
  g_audioCallbacks = g_clientAudioCallbacks;
  g_audioCallbacks.init = nullptr;
  g_audioCallbacks.start = nullptr;
  g_audioCallbacks.stop = nullptr;
  g_audioCallbacks.cleanup = nullptr;
  g_audioCallbacks.submitPacket = TimedSubmit;
  if (InitializeAudioStream() != 0 || StartAudioStream() != 0 || !StartAudioDecodeThread()) {
    printf("the audio path does not start\n");
    return 1;
  }
  LONGLONG started = Now();
  g_measureFrom = started + static_cast<LONGLONG>(kWarmUpMs) * g_frequency.QuadPart / 1000;
  Sleep(kWarmUpMs);
  AudioPlayStats atWarmUp = g_audioPlayStats;
  Sleep(kRunMs - kWarmUpMs);
  g_countUntil = Now();
  AudioPlayStats stats = g_audioPlayStats;
  stats.quarters -= atWarmUp.quarters;
  stats.silentQuarters -= atWarmUp.silentQuarters;
  stats.paddedQuarters -= atWarmUp.paddedQuarters;
  stats.lateDropped -= atWarmUp.lateDropped;
  StopAudioStream();
  StopAudioThreads(2000);
  CleanupAudioStream();
  timeEndPeriod(1);
  host.Kill();
  if (exact) {
    WaitForSingleObject(pacer, 2000);
    for (const FakeSoundWrite& write : exact->Writes()) CountWritten(write.counter, write.fill);
  }

  // Packets that arrived after the warm-up and before the last second.
  std::vector<double> latencies, toSubmit;
  int arrived = 0;
  LONGLONG measureTo = started + static_cast<LONGLONG>(kRunMs - 1000) * g_frequency.QuadPart / 1000;
  for (int sequence = 0; sequence < 65536; sequence++) {
    LONGLONG at = g_arrivedAt[sequence];
    if (at < g_measureFrom || at > measureTo) continue;
    arrived++;
    if (g_writtenAt[sequence] == 0) continue;
    latencies.push_back(Ms(g_writtenAt[sequence] - at));
    if (g_submittedAt[sequence] != 0) toSubmit.push_back(Ms(g_submittedAt[sequence] - at));
  }
  // How evenly the packets arrived: the gap before each, in arrival order.
  std::vector<LONGLONG> arrivals;
  for (int sequence = 0; sequence < 65536; sequence++) {
    LONGLONG at = g_arrivedAt[sequence];
    if (at >= g_measureFrom && at <= measureTo) arrivals.push_back(at);
  }
  std::sort(arrivals.begin(), arrivals.end());
  std::vector<double> gaps;
  for (size_t i = 1; i < arrivals.size(); i++) gaps.push_back(Ms(arrivals[i] - arrivals[i - 1]));
  int bunched = 0;
  for (double gap : gaps) bunched += gap < 1.0;
  Losses lost = LostPackets();
  printf("figures p50=%.2f p99=%.2f max=%.2f packets=%d written=%zu lost=%ld core=%ld markers=%ld "
         "dropped=%ld silent=%ld padded=%ld quarters=%ld concealed=%ld gap99=%.2f bunched=%.2f\n",
         Percentile(latencies, 0.5), Percentile(latencies, 0.99),
         latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end()), arrived,
         latencies.size(), lost.client, lost.core, static_cast<long>(g_lossMarkers),
         stats.lateDropped,
         stats.silentQuarters, stats.paddedQuarters, stats.quarters,
         static_cast<long>(g_concealedWritten), Percentile(gaps, 0.99),
         gaps.empty() ? 0 : 100.0 * bunched / gaps.size());
  return arrived > 0 && lost.client <= kMostLostPackets ? 0 : 1;
}

// One child run of this program for `device`; false when it gave no figures.
bool RunChild(const wchar_t* device, Figures* figures) {
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"client_audio_bench.exe");
  request.args = {device};
  request.captureStdout = true;
  ChildProcess child;
  std::string error;
  if (!child.Start(request, &error)) {
    printf("the child run does not start: %s\n", error.c_str());
    return false;
  }
  std::optional<DWORD> code = child.WaitExit(kRunMs + 120000);
  std::string output = child.Output();
  size_t at = output.find("figures ");
  if (!code.has_value() || at == std::string::npos ||
      sscanf(output.c_str() + at,
             "figures p50=%lf p99=%lf max=%lf packets=%d written=%d lost=%ld core=%ld markers=%ld "
             "dropped=%ld silent=%ld padded=%ld quarters=%ld concealed=%ld gap99=%lf bunched=%lf",
             &figures->p50, &figures->p99, &figures->max, &figures->packets, &figures->written,
             &figures->lost, &figures->coreDropped, &figures->markers, &figures->lateDropped,
             &figures->silentQuarters, &figures->paddedQuarters, &figures->quarters,
             &figures->concealed, &figures->gap99, &figures->bunched) != 15) {
    printf("the child run for %ls gave no figures:\n%s\n", device, output.c_str());
    return false;
  }
  if (*code != 0) printf("the child run for %ls lost packets (exit code %lu)\n", device, *code);
  figures->complete = *code == 0;
  return true;
}

double DroppedShare(const Figures& f) {
  return f.packets > 0 ? 100.0 * f.lateDropped / f.packets : 0;
}

void PrintRow(const char* device, const Figures& f) {
  printf("  %-26s %7.2f %7.2f %7.2f   %5d %6d %5ld %7ld %5.2f%% %6ld %6ld %6ld   %6.2f %6.1f %5ld\n",
         device, f.p50, f.p99, f.max, f.packets, f.written, f.lost, f.lateDropped,
         DroppedShare(f), f.concealed, f.silentQuarters, f.paddedQuarters, f.gap99, f.bunched,
         f.coreDropped);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return MeasureOne(strcmp(argv[1], "exact") == 0);
  Figures wine = {}, exact = {};
  bool exactMeasured = RunChild(L"exact", &exact);
  bool wineMeasured = RunChild(L"wine", &wine);
  printf("Sound latency: datagram arrival at the core -> samples written into the DirectSound\n");
  printf("buffer; the Opus fixture at its real pace for %lu s each, the first %lu ms left out.\n",
         kRunMs / 1000, kWarmUpMs);
  printf("Targets: packets lost at most %ld on either device; exact-pace device: frames dropped at\n"
         "most %.1f %% of the packets, p50 at most %.0f ms, p99 at most %.0f ms.\n\n",
         kMostLostPackets, kMostDroppedShare, kMostP50Ms, kMostP99Ms);
  printf("  %-26s %7s %7s %7s   %5s %6s %5s %7s %6s %6s %6s %6s   %6s %6s %5s\n", "device (ms)",
         "p50", "p99", "max", "pkts", "played", "lost", "dropped", "share", "concld", "silent",
         "padded", "gap99", "bunch%", "core");
  if (exactMeasured) PrintRow("exact pace (our own)", exact);
  if (wineMeasured) PrintRow("Wine DirectSound + Pulse", wine);
  printf("\n  lost: packets handed to the client (from the run's start) neither played nor dropped;\n"
         "  dropped: frames dropped as standing delay (concealed ones too), share: of the packets;\n"
         "  concld: frames concealed where packets were missing or late; gap99: the gap before a\n"
         "  packet's arrival at the core, 99th percentile (5 ms when the packets come evenly);\n"
         "  bunch%%: packets that came within 1 ms of the one before; core: packets the core dropped\n"
         "  before the client (its queue overflows while Wine holds its thread up), not a verdict.\n");
  long markers = exact.markers + wine.markers;
  if (markers > 0) {
    printf("  The core handed over %ld loss markers: a dropped frame concealed for one counts as a\n"
           "  packet's, so as many lost packets may hide behind them.\n", markers);
  }
  if (exactMeasured && wineMeasured) {
    bool met = exact.lost <= kMostLostPackets && wine.lost <= kMostLostPackets;
    printf("\n  packets lost: target %s\n", met ? "met" : "MISSED");
  }
  if (exactMeasured) {
    bool met = DroppedShare(exact) <= kMostDroppedShare && exact.p50 <= kMostP50Ms &&
               exact.p99 <= kMostP99Ms;
    printf("  exact-pace device, frames dropped and latency: targets %s\n", met ? "met" : "MISSED");
  }
  if (exactMeasured && wineMeasured) {
    const char* kBench = "audio path";
    PrintRatio(kBench, "latency p50: Wine DirectSound + Pulse / exact-pace device", wine.p50,
               exact.p50, "ms");
    PrintRatio(kBench, "latency p99: Wine DirectSound + Pulse / exact-pace device", wine.p99,
               exact.p99, "ms");
    PrintRatio(kBench, "frames dropped: Wine DirectSound + Pulse / exact-pace device",
               DroppedShare(wine), DroppedShare(exact), "%");
  }
  return exactMeasured && wineMeasured && exact.complete && wine.complete ? 0 : 1;
}
