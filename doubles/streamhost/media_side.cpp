/*
 * This holds both streams' sockets and senders and drives them from Service. Pings are read and
 * recorded on each socket, and a ping from a new address becomes that socket's peer and starts
 * that stream, replacing an already started sender with a fresh one. Each sender then makes and
 * sends what is due. The clip and Opus packets are kept here and lent to the senders by reference,
 * so Load must fill them before any sender is made. MsUntilNextDue and Sockets let the caller's
 * wait end at the next due time or at a ping.
 */
#include "media_side.h"

#include <windows.h>

#include "host_clock.h"
#include "ping_checks.h"

namespace {

// Pings read in one pass: a flood of datagrams cannot hold the sends up.
const int kPingsPerPass = 64;

// The bundled file `name` in the folder of streamhost.exe.
std::wstring BesideProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A path that fills the whole buffer is taken as truncated and gives an empty folder.
  std::wstring folder(path, length < MAX_PATH ? length : 0);
  size_t slash = folder.find_last_of(L"\\/");
  // Without a separator the folder is empty, so only the bare name is returned.
  folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
  return folder + name;
}

}  // namespace

MediaSide::MediaSide(const MediaOptions& options, HostRecord* record)
    : options_(options), record_(record) {}

bool MediaSide::Load(std::string* error) {
  std::wstring clipPath = options_.videoClipPath;
  std::wstring opusPath = options_.audioOpusPath;
  // The test pattern fills in only the paths the options leave empty; a file the options name is
  // used instead.
  if (options_.testPattern && clipPath.empty()) clipPath = BesideProgram(L"testpattern_h264.264");
  if (options_.testPattern && opusPath.empty()) opusPath = BesideProgram(L"tone_opus.raw");
  if (!clipPath.empty()) {
    // A stream with no file gets no sender and never starts, though its socket is still opened and
    // its pings are still recorded.
    if (!LoadVideoClip(clipPath, &clip_, error)) return false;
    video_.reset(new VideoSender(clip_, options_, record_));
  }
  if (!opusPath.empty()) {
    if (!LoadOpusPackets(opusPath, &opus_, error)) return false;
    audio_.reset(new AudioSender(opus_, options_, record_));
  }
  return true;
}

bool MediaSide::Open(std::string* error) {
  // Because of the short-circuit, the audio socket is not opened when the video one fails.
  return videoSocket_.Open(error) && audioSocket_.Open(error);
}

void MediaSide::RequestKeyFrame() {
  if (video_ != nullptr) video_->RequestKeyFrame();
}

void MediaSide::Service() {
  if (ReadPings("video", &videoSocket_) && video_ != nullptr) {
    if (video_->Started()) {
      // A fresh sender begins again from the options' first frame and sequence numbers and from
      // the clip's first unit.
      video_.reset(new VideoSender(clip_, options_, record_));
      record_->Line("restart stream=video");
    }
    // The counter first: the schedule's start is then never before the recorded one.
    uint64_t us = CounterMicros();
    video_->Start(HostMs(), us);
  }
  if (ReadPings("audio", &audioSocket_) && audio_ != nullptr) {
    if (audio_->Started()) {
      audio_.reset(new AudioSender(opus_, options_, record_));
      record_->Line("restart stream=audio");
    }
    uint64_t us = CounterMicros();
    audio_->Start(HostMs(), us);
  }
  // Each stream reads the host time separately, so audio sees a slightly later moment than video.
  if (video_ != nullptr) video_->Service(HostMs(), &videoSocket_);
  if (audio_ != nullptr) audio_->Service(HostMs(), &audioSocket_);
}

bool MediaSide::ReadPings(const char* stream, MediaSocket* socket) {
  bool newClient = false;
  std::vector<uint8_t> bytes;
  sockaddr_in from = {};
  // The count is tested before Receive, so at most 64 datagrams are taken per pass, and the rest
  // wait for the next pass.
  for (int i = 0; i < kPingsPerPass && socket->Receive(&bytes, &from); ++i) {
    PingCheck check = CheckPing(bytes.data(), bytes.size());
    record_->Line(std::string("ping stream=") + stream + " length=" + std::to_string(bytes.size()) +
                  " address=" + AddressOf(from) + " port=" + std::to_string(PortOf(from)) +
                  " token=" + check.tokenHex + " us=" + std::to_string(CounterMicros()) +
                  (check.problems.empty() ? " check=ok" : " check=bad:" + check.problems));
    // Only a ping says where the client listens; other datagrams are recorded and ignored.
    if (!check.isPing || socket->IsPeer(from)) continue;
    socket->SetPeer(from);
    newClient = true;
  }
  return newClient;
}

double MediaSide::MsUntilNextDue(double nowMs, double limit) const {
  double wait = limit;
  double due = 0;
  // A past due time makes the wait negative, and it is then clamped: with a limit of 10 and video
  // due 3 ms ago, the result is 0.
  if (video_ != nullptr && video_->NextDue(&due) && due - nowMs < wait) wait = due - nowMs;
  if (audio_ != nullptr && audio_->NextDue(&due) && due - nowMs < wait) wait = due - nowMs;
  return wait < 0 ? 0 : wait;
}

std::vector<SOCKET> MediaSide::Sockets() const {
  return {videoSocket_.Handle(), audioSocket_.Handle()};
}
