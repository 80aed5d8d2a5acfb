// streamhost.exe: a test double of the streaming host. It listens for the streaming
// client's control stream with ENet on 127.0.0.1 and ::1 (one port, chosen by the system),
// records everything the client sends, answers the stream-start handshake and the special
// options as scripted, streams a video clip and Opus audio over UDP to wherever the client's
// pings come from, serves the client's two side channels (network delay, cursor push) on
// ports of their own, and ends by itself.
//
// Command line (the script is given here too; there is no script file):
//
//   streamhost.exe [--ports-file F] [--record F] [--exit-after-ms MS] [--reply LIST]
//                  [--option<N> REPLY]... [--disconnect-after-ms MS]
//                  [--video-clip F] [--audio-opus F] [--fps N] [--loop] [--test-pattern]
//                  [--video-bitrate BPS] [--video-flags5] [--video-first-seq N]
//                  [--video-first-frame N] [--audio-first-seq N]
//                  [--video-impair RULE]... [--audio-impair RULE]...
//                  [--delay-server MODE] [--probe-reply LIST] [--poll-reply LIST]
//                  [--cursor-server MODE] [--cursor-reply LIST]
//
//   --ports-file F        also write the ports line (below) into F; the file appears whole
//   --record F            the record (UTF-8, created anew), described below
//   --exit-after-ms MS    end this many ms after the start (default 120000), whatever runs
//   --reply LIST          answers to the stream-start packets, one entry per packet received
//                         over the whole run (the client reconnects between attempts), the
//                         last entry repeating; entries separated by commas:
//                           token:TEXT    the 12-byte reply: TEXT (1 to 10 characters,
//                                         zero-padded) in bytes 0-9, then byte 10, then 0
//                           hevc:B        belongs to the token entry before it: byte 10 is
//                                         '1' for B=1, '0' for B=0 (the default), or the
//                                         byte 0xNN
//                           short         the reply with the default token cut to 11 bytes
//                           long          the reply with the default token and a 13th byte 0
//                           none          no answer
//                           disconnect    the client is disconnected instead of answered
//                         e.g. --reply short,short,token:ABCDEFGHIJ,hevc:1
//                         Default: token:STREAMHOST (H.264).
//   --option<N> REPLY     answer to special option N (decimal):
//                           echo          the same option and the requested value
//                           value:V       the same option and value V
//                           none          no answer
//                           bytes:L       a reply of L bytes (1 to 65536): the echo's 28
//                                         bytes in front (cut when L is smaller), zeros behind
//                         and behind any of them but none, ",after:MS": the answer is held
//                         back MS ms (e.g. echo,after:10000)
//                         Default: echo for options 3 and 11 (the ones the client waits
//                         for), none for the others.
//   --disconnect-after-ms MS
//                         disconnect a client MS ms after its stream start was answered
//
// Media. The video and audio sockets are UDP on 127.0.0.1, ports chosen by the system. Each
// stream starts with the first datagram beginning with "PING" on its port (the client pings
// only after its handshake) and goes to the source address of that ping. A ping from another
// address is another client: the stream starts again for it from its first numbers and unit.
//
//   --video-clip F        an Annex-B clip with its index "<F without extension>.index.txt"
//                         (tests/fixtures); one access unit per frame, from unit 0. Without a
//                         --reply, the handshake reply names the clip's codec (hevc:1 for HEVC)
//   --audio-opus F        Opus packets, each a 2-byte little-endian length and its bytes; one
//                         packet every 5 ms, RTP payload type 97
//   --fps N               video frames per second, 1 to 1000 (default 60)
//   --loop                both streams start again at their beginning instead of ending
//   --test-pattern        the main job's stream: --loop, and the bundled testpattern_h264.264
//                         and tone_opus.raw beside streamhost.exe for clips not given
//   --video-bitrate BPS   pace the datagrams at BPS bits per second instead of sending each
//                         frame's datagrams back to back
//   --video-flags5        the first datagram of every frame longer than one datagram carries
//                         flags 5 and 8 filler bytes before its payload
//   --video-first-seq N, --video-first-frame N, --audio-first-seq N
//                         the first sequence numbers (0 to 65535, default 0) and frame number
//                         (0 to 4294967295, default 1); 65530 makes them cross 65535 early
//   --video-impair RULE, --audio-impair RULE
//                         a deterministic impairment, repeatable (impairments.h):
//                         ACTION@TARGET,...  ACTION drop | dup | swap[:K] (sent after the next
//                         K datagrams, default 1) | delay:MS | cut:LEN (a copy cut to LEN bytes
//                         goes first) | garbage (a copy with scrambled headers goes first);
//                         TARGET pN (datagram index from 0) | every:N | fN (frame number,
//                         video) | fN.M (its datagram M) | fN.last
//                         e.g. --video-impair drop@f3,p40 --audio-impair cut:5@every:50
//
// Side channels. Each is an ENet server on 127.0.0.1 and ::1 (one port each, chosen by the
// system). A LIST answers the requests of the whole run in order (every connection of the
// channel counts): entries separated by commas, "ENTRY*N" answering N requests in a row, the
// last entry answering every request after the list.
//
//   --delay-server MODE, --cursor-server MODE
//                         on (the default) or silent: a UDP port on 127.0.0.1 that is never
//                         read, so that every connect there goes unanswered
//   --probe-reply LIST    answers to the network-delay probes (type 0x0210):
//                           echo          the probe's own bytes at once (the default)
//                           echo:MS       the same, MS ms later
//                           none          no answer
//                           disconnect    the client is disconnected instead
//                           malformed:S   any bytes of a short length, sometimes in two
//                                         packets, from the generator seeded with S
//   --poll-reply LIST     answers to the server-operation polls (special option 4):
//                           echo          the poll itself, operation 4 sub-operation 0,
//                                         which asks nothing (the default)
//                           op:O[.S][:V]  operation O, sub-operation S, V at offset 16
//                           text:T[:L]    operation 8 with the text T (no ',', ':' or '*')
//                                         and the length field L (default: T's length)
//                           size:N        operation 8 of N bytes in all (at least 28)
//                           bytes:HEX     exactly these bytes
//                           none, disconnect, malformed:S   as above
//   --cursor-reply LIST   answers to the cursor requests (type 0x0212), each a 9-byte
//                         header (1, width, height, 0, 0, body length; 16-bit fields) and
//                         a PNG body:
//                           arrow         a small white arrow edged in dark grey on black
//                                         (the default)
//                           solid:RRGGBB[:WxH]   one colour, 1x1 unless given
//                           changing[:WxH]       one colour that differs from every earlier
//                                         changing reply's, never black
//                           header:HEX    these bytes as the header, then a 1x1 red body
//                           body:HEX      a good header, then these bytes as the body
//                           padded:N      a good header, then a 1x1 red picture padded
//                                         with zeros to N bytes
//                           none, disconnect, malformed:S   as above (malformed answers
//                                         start with every short length of a good header
//                                         and of a good body)
//
// A video datagram: RTP header (12 bytes: 0x80, 0x66 or 0xE6 on a frame's last datagram,
// sequence, 90 kHz timestamp, SSRC; network order), the 16-byte video header (frame number
// at 4, little-endian; flags at 8: 4 first, 2 last, 6 both, 5 see above), payload; at most
// 1024 bytes. An IDR request (type 0x0301) on the control stream makes the next frame the
// clip's next key unit, wrapping to its start; frame numbers keep rising.
//
// Standard output gets one line, "ports control=N video=N audio=N delay=N cursor=N", once
// the host listens.
//
// Record lines, "<ms since start, 3 decimals> <event> ...", the clock being the performance
// counter; peers are numbered from 1 in the order they connected:
//
//   listen ports control=N video=N audio=N delay=N cursor=N
//   connect peer=P family=ipv4|ipv6 address=IP port=N mtu=M
//                             mtu: the MTU the connection settled on; the host offers the
//                             protocol's largest, so this is what the client announced
//   packet peer=P length=L bytes=HEX us=T   every packet received, before anything else
//   start peer=P cycle=C width=W height=H hevc=B access=HEX check=ok|bad:FIELD,...
//                             a stream-start packet, C counting them over the run
//   reply peer=P length=L bytes=HEX | reply peer=P none
//   option peer=P option=O value=V check=ok|bad:FIELD,...
//   option-reply peer=P length=L bytes=HEX | option-reply peer=P none
//   option-reply peer=P held ms=MS          the answer goes MS ms later (its own line then)
//   disconnecting peer=P cause=reply|timer  the host drops the client
//   disconnect peer=P                       the connection has ended
//   disconnect peer=0 address=IP port=N     a connection ended before it was complete
//   ping stream=S length=L address=IP port=N token=HEX us=T check=ok|bad:size,magic,token,padding
//                             every datagram on a media port; S video or audio
//   start stream=S us=T       the stream's first ping arrived: its schedule starts at T
//   idr-request stream=video  an IDR request reached the video stream
//   frame stream=video frame=F unit=U key=0|1 datagrams=D length=L [idr=1]
//                             a frame was cut from clip unit U; idr=1: it answers a request
//   send stream=S index=I seq=Q [frame=F flags=X | packet=P] length=L us=T [copy=dup|cut|garbage]
//                             a datagram left; P the Opus packet's number in the file
//   drop stream=S index=I seq=Q ...            a datagram not sent, as scripted
//   send-failed stream=S index=I ... error=E   the system refused the datagram
//   frame-sent stream=video frame=F us=T       the frame's last datagram left (not when dropped)
//   restart stream=S          a ping came from another client; the stream starts afresh
//   behind stream=S ms=M      the host fell behind and starts its schedule again from now
//   end stream=video frames=N | end stream=audio packets=N   a stream without --loop ended
//   side-connect channel=delay|cursor peer=P family=ipv4|ipv6 address=IP port=N
//                             peers of each side channel are numbered apart from 1
//   probe peer=P length=L check=ok|bad:size,first,second,third [bytes=HEX]
//   probe-reply peer=P after-ms=D | none | malformed packets=K lengths=A+B
//   probe-echo peer=P sent | dropped=gone   a delayed echo left, or its client had gone
//   poll peer=P option=O value=V check=ok|bad:... [bytes=HEX]
//   poll-reply peer=P length=L [bytes=HEX] | none | malformed packets=K lengths=A+B
//                             bytes only for answers of at most 64 bytes
//   cursor-request peer=P check=ok|bad:size,length,kind,zero [bytes=HEX]
//                             bytes of the three requests only for requests of at most 64 bytes
//   cursor-reply peer=P header=HEX body=L [colour=RRGGBB] [malformed] | none
//   side-packet peer=P channel=C length=L bytes=HEX   any other packet (first 64 bytes)
//   side-disconnecting peer=P channel=C cause=script
//   side-disconnect channel=C peer=P | side-disconnect channel=C peer=0 address=IP port=N
//   side-send-failed peer=P channel=C length=L
//   exit reason=time service-errors=N
//   error TEXT
//
// us=T is the performance counter in microseconds (not counted from the start), so a
// client's own counter readings compare with it directly.
//
// Exit codes: host_exit_codes.h (0 after the run's time, 2 bad command line, 3 cannot
// listen, 4 cannot write the record or the ports file, 5 unusable clip or Opus file).

#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

#include <string>

#include "host_exit_codes.h"
#include "host_options.h"
#include "stream_host.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  HostOptions options;
  std::string error = "cannot read the command line";
  bool parsed = argv != nullptr && ParseHostOptions(argc, argv, &options, &error);
  if (argv != nullptr) LocalFree(argv);
  if (!parsed) {
    fprintf(stderr, "streamhost: %s\n", error.c_str());
    return HOST_EXIT_BAD_USAGE;
  }
  return RunStreamHost(options);
}
