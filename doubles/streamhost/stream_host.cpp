/*
 * Runs the double from start to finish. RunStreamHost starts the clock, opens the record and
 * initialises ENet. Serve then loads the media and opens the control listener, the media side and
 * both side servers, and writes their ports to the ports file. It loops until the scripted exit
 * time: each pass drains control events, ticks the control sessions, services both side servers
 * and the media, then waits on every socket for the soonest due time, at most 10 ms. Each kind of
 * failure returns its own exit code.
 */
#include "stream_host.h"

#include <enet/enet.h>
#include <stdio.h>

#include <string>

#include "control_listener.h"
#include "control_sessions.h"
#include "host_clock.h"
#include "host_exit_codes.h"
#include "host_ports.h"
#include "host_record.h"
#include "host_text.h"
#include "media_side.h"
#include "side_server.h"

namespace {

// Upper bound of one wait for datagrams: ENet's resends and time-outs need regular service.
const double kLongestWaitMs = 10;

// The record is null before it has been opened, and then the error goes to stderr only.
int Fail(HostRecord* record, const std::string& text, int exitCode) {
  if (record != nullptr) record->Line("error " + text);
  fprintf(stderr, "streamhost: %s\n", text.c_str());
  fflush(stderr);
  return exitCode;
}

// Without a scripted reply, the handshake names the codec of the clip being streamed.
HostScript ScriptFor(const HostOptions& options, const MediaSide& media) {
  HostScript script = options.script;
  // Only when no handshake reply is scripted and the clip is HEVC; the parse error is ignored,
  // because this text is built here.
  if (script.replies.empty() && media.StreamsHevc()) {
    std::string unused;
    ParseHandshakeReplies(std::string("token:") + kDefaultToken + ",hevc:1", &script.replies,
                          &unused);
  }
  return script;
}

int Serve(const HostOptions& options, HostRecord* record) {
  std::string error;
  MediaSide media(options.media, record);
  if (!media.Load(&error)) return Fail(record, error, HOST_EXIT_BAD_MEDIA);
  ControlListener listener;
  SideServer delay(SideChannel::kDelay, options.side, record);
  SideServer cursor(SideChannel::kCursor, options.side, record);
  // Short-circuits, so the first Open to fail supplies the message, already prefixed by its own
  // server.
  if (!listener.Open(&error) || !media.Open(&error) || !delay.Open(&error) ||
      !cursor.Open(&error))
    return Fail(record, error, HOST_EXIT_NO_LISTEN);

  HostPorts ports;
  ports.control = listener.Port();
  ports.video = media.VideoPort();
  ports.audio = media.AudioPort();
  ports.delay = delay.Port();
  ports.cursor = cursor.Port();
  record->Line("listen " + PortsLine(ports));
  // The ports are announced only after every listener is open, so a reader of the file can connect
  // at once.
  if (!AnnouncePorts(ports, options.portsPath))
    return Fail(record, "cannot write the ports file " + Utf8Of(options.portsPath),
                HOST_EXIT_FILE_FAILED);

  const HostScript script = ScriptFor(options, media);
  ControlSessions sessions(script, record);
  // The lambda holds media by reference; media is declared before sessions, so it outlives them.
  sessions.OnIdrRequest([&media] { media.RequestKeyFrame(); });
  std::vector<SOCKET> otherSockets = media.Sockets();
  for (SideServer* side : {&delay, &cursor}) {
    for (ENetSocket socket : side->Sockets()) otherSockets.push_back(socket);
  }
  const double endMs = options.exitAfterMs;
  for (double now = HostMs(); now < endMs; now = HostMs()) {
    ENetEvent event;
    int family = 0;
    while (listener.Poll(&event, &family)) sessions.Handle(event, family);
    sessions.Tick(HostMs());
    delay.Service(HostMs());
    cursor.Service(HostMs());
    media.Service();
    now = HostMs();
    // The wait starts at 10 ms, or at the time left before the exit when that is shorter, and each
    // source can only shorten it. The cursor server is not asked, because only probe echoes are
    // ever delayed.
    double wait = sessions.MsUntilNextDue(now, endMs - now < kLongestWaitMs ? endMs - now
                                                                             : kLongestWaitMs);
    wait = media.MsUntilNextDue(now, wait);
    wait = delay.MsUntilNextDue(now, wait);
    // Rounded to the nearest millisecond, so 3.4 waits 3 and 3.5 waits 4; a due time under half a
    // millisecond away waits 0.
    listener.Wait(static_cast<uint32_t>(wait + 0.5), otherSockets);
  }
  listener.Close();
  delay.Close();
  cursor.Close();
  // ServiceErrors is read after Close and reported in the final "exit reason=time" line.
  record->Line("exit reason=time service-errors=" + std::to_string(listener.ServiceErrors()));
  return HOST_EXIT_DONE;
}

}  // namespace

int RunStreamHost(const HostOptions& options) {
  StartHostClock();
  HostRecord record;
  if (!options.recordPath.empty() && !record.Open(options.recordPath))
    return Fail(nullptr, "cannot write the record " + Utf8Of(options.recordPath),
                HOST_EXIT_FILE_FAILED);
  // ENet is deinitialised only after Serve returns, by which time Serve's listeners and servers
  // have been closed and destroyed.
  if (enet_initialize() != 0) return Fail(&record, "enet_initialize failed", HOST_EXIT_NO_LISTEN);
  int code = Serve(options, &record);
  enet_deinitialize();
  return code;
}
