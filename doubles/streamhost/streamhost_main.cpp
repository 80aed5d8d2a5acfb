// streamhost.exe: a test double of the streaming host, control side. It listens for the
// streaming client's control stream with ENet on 127.0.0.1 and ::1 (one port, chosen by the
// system), records everything the client sends, answers the stream-start handshake and the
// special options as scripted, and ends by itself.
//
// Command line (the script is given here too; there is no script file):
//
//   streamhost.exe [--ports-file F] [--record F] [--exit-after-ms MS] [--reply LIST]
//                  [--option<N> REPLY]... [--disconnect-after-ms MS]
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
//                         Default: echo for options 3 and 11 (the ones the client waits
//                         for), none for the others.
//   --disconnect-after-ms MS
//                         disconnect a client MS ms after its stream start was answered
//
// Standard output gets one line, "ports control=N", once the host listens.
//
// Record lines, "<ms since start, 3 decimals> <event> ...", the clock being the performance
// counter; peers are numbered from 1 in the order they connected:
//
//   listen ports control=N
//   connect peer=P family=ipv4|ipv6 address=IP port=N mtu=M
//                             mtu: the MTU the connection settled on; the host offers the
//                             protocol's largest, so this is what the client announced
//   packet peer=P length=L bytes=HEX        every packet received, before anything else
//   start peer=P cycle=C width=W height=H hevc=B access=HEX check=ok|bad:FIELD,...
//                             a stream-start packet, C counting them over the run
//   reply peer=P length=L bytes=HEX | reply peer=P none
//   option peer=P option=O value=V check=ok|bad:FIELD,...
//   option-reply peer=P length=L bytes=HEX | option-reply peer=P none
//   disconnecting peer=P cause=reply|timer  the host drops the client
//   disconnect peer=P                       the connection has ended
//   disconnect peer=0 address=IP port=N     a connection ended before it was complete
//   exit reason=time service-errors=N
//   error TEXT
//
// Exit codes: host_exit_codes.h (0 after the run's time, 2 bad command line, 3 cannot
// listen, 4 cannot write the record or the ports file).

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
