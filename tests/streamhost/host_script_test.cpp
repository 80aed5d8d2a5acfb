// The double's script and command line, and its checks of the client's packets, in process.
#include <gtest/gtest.h>

#include "client_packet_checks.h"
#include "client_packets.h"
#include "host_command_line.h"
#include "host_options.h"
#include "host_script.h"

namespace {

// Renders a reply in a form the tests compare: the ten token bytes as hex, then a slash and the
// hevc byte.
std::string Describe(const HandshakeReply& reply) {
  switch (reply.kind) {
    case HandshakeReplyKind::kToken: {
      char hevc[8];
      // %02x gives two lowercase digits, so 0x30 prints as 30 and 0 as 00.
      snprintf(hevc, sizeof hevc, "/%02x", reply.hevcByte);
      return "token:" + ToHex(Bytes(reply.token, reply.token + 10)) + hevc;
    }
    case HandshakeReplyKind::kShort: return "short";
    case HandshakeReplyKind::kLong: return "long";
    case HandshakeReplyKind::kNone: return "none";
    case HandshakeReplyKind::kDisconnect: return "disconnect";
  }
  // Reached only for a kind the switch does not list.
  return "?";
}

std::string Describe(const std::vector<HandshakeReply>& replies) {
  std::string out;
  // Joins entries with commas and no leading comma, the same layout as the script text.
  for (const HandshakeReply& reply : replies) out += (out.empty() ? "" : ",") + Describe(reply);
  return out;
}

TEST(HostScriptTest, ParsesReplyLists) {
  struct Case {
    const char* text;
    const char* parsed;  // nullptr: refused
  };
  // hevc:0 and hevc:1 give 30 and 31, but hex such as 0x00 gives the raw byte 00. Tokens are
  // zero-padded to ten bytes, and hevc attaches only to the token before it. Refused: empty
  // entries, a token that is empty or over ten characters, and hex values above one byte.
  const Case cases[] = {
      {"token:ABCDEFGHIJ,hevc:1", "token:4142434445464748494a/31"},
      {"short,short,token:AB", "short,short,token:41420000000000000000/30"},
      {"token:A,hevc:0x00,disconnect,long,none",
       "token:41000000000000000000/00,disconnect,long,none"},
      {"token:A,hevc:0,token:B", "token:41000000000000000000/30,token:42000000000000000000/30"},
      {"", nullptr},
      {"hevc:1", nullptr},
      {"short,hevc:1", nullptr},
      {"token:", nullptr},
      {"token:ABCDEFGHIJK", nullptr},
      {"token:A,hevc:2", nullptr},
      {"token:A,hevc:0x100", nullptr},
      {"short,,none", nullptr},
      {"Short", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<HandshakeReply> replies;
    std::string error;
    bool ok = ParseHandshakeReplies(c.text, &replies, &error);
    EXPECT_EQ(ok, c.parsed != nullptr) << error;
    if (ok && c.parsed) {
      EXPECT_EQ(Describe(replies), c.parsed);
    }
    if (!ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(HostScriptTest, LastReplyRepeatsAndNoScriptMeansTheDefaultToken) {
  HostScript script;
  // With no replies scripted, every cycle gets the default token followed by 30.
  EXPECT_EQ(Describe(HandshakeReplyFor(script, 0)), "token:53545245414d484f5354/30");
  std::string error;
  ASSERT_TRUE(ParseHandshakeReplies("none,short", &script.replies, &error)) << error;
  EXPECT_EQ(Describe(HandshakeReplyFor(script, 0)), "none");
  EXPECT_EQ(Describe(HandshakeReplyFor(script, 1)), "short");
  // Cycles count from 0 here, and 7 lies past a two-entry list, so the last entry answers.
  EXPECT_EQ(Describe(HandshakeReplyFor(script, 7)), "short");
}

TEST(HostScriptTest, ParsesOptionReplies) {
  struct Case {
    const char* text;
    OptionReplyKind kind;
    uint32_t value;
    size_t size;
    uint32_t delayMs;
  };
  // after:N puts a delay on echo or value; without it the delay is 0.
  const Case cases[] = {
      {"echo", OptionReplyKind::kEcho, 0, 0, 0},
      {"none", OptionReplyKind::kNone, 0, 0, 0},
      {"value:5", OptionReplyKind::kValue, 5, 0, 0},
      {"value:0xffffffff", OptionReplyKind::kValue, 0xffffffffu, 0, 0},
      {"bytes:300", OptionReplyKind::kBytes, 0, 300, 0},
      {"bytes:65536", OptionReplyKind::kBytes, 0, 65536, 0},
      {"echo,after:10000", OptionReplyKind::kEcho, 0, 0, 10000},
      {"value:2,after:1", OptionReplyKind::kValue, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OptionReply reply;
    std::string error;
    ASSERT_TRUE(ParseOptionReply(c.text, &reply, &error)) << error;
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.value, c.value);
    EXPECT_EQ(reply.size, c.size);
    EXPECT_EQ(reply.delayMs, c.delayMs);
  }
  // Refused: values beyond 32 bits or with trailing characters, bytes of 0 or above 65536, a zero
  // or missing delay, a delay on none, a delay above 86400000 and any unknown key.
  for (const char* text : {"value:", "value:-1", "value:4294967296", "value:5x", "bytes:0",
                           "bytes:65537", "loud", "", "echo,after:0", "echo,after:",
                           "none,after:5", "echo,after:86400001", "echo,later:5"}) {
    SCOPED_TRACE(text);
    OptionReply reply;
    std::string error;
    EXPECT_FALSE(ParseOptionReply(text, &reply, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(HostScriptTest, UnscriptedOptionsEchoOnlyWhatTheClientWaitsFor) {
  HostScript script;
  // Without a script, options 3 and 11 echo and the others tried stay silent.
  for (uint16_t option : {3, 11})
    EXPECT_EQ(OptionReplyFor(script, option).kind, OptionReplyKind::kEcho) << option;
  for (uint16_t option : {1, 2, 4, 6, 12})
    EXPECT_EQ(OptionReplyFor(script, option).kind, OptionReplyKind::kNone) << option;
  // A scripted entry overrides even an echoing default.
  script.options[11].kind = OptionReplyKind::kNone;
  EXPECT_EQ(OptionReplyFor(script, 11).kind, OptionReplyKind::kNone);
}

TEST(HostOptionsTest, ReadsTheWholeCommandLine) {
  HostOptions options;
  std::string error;
  ASSERT_TRUE(
      ParseHostCommandLine({L"--record", L"r.txt", L"--ports-file", L"p.txt", L"--exit-after-ms",
                            L"5000", L"--reply", L"short,token:X", L"--option11", L"value:3",
                            L"--option3", L"none", L"--disconnect-after-ms", L"0"},
                           &options, &error))
      << error;
  EXPECT_EQ(options.recordPath, L"r.txt");
  EXPECT_EQ(options.portsPath, L"p.txt");
  EXPECT_EQ(options.exitAfterMs, 5000u);
  // token:X is padded with nine zero bytes and takes the default hevc byte 30.
  EXPECT_EQ(Describe(options.script.replies), "short,token:58000000000000000000/30");
  EXPECT_EQ(options.script.options[11].kind, OptionReplyKind::kValue);
  EXPECT_EQ(options.script.options[11].value, 3u);
  EXPECT_EQ(options.script.options[3].kind, OptionReplyKind::kNone);
  EXPECT_TRUE(options.script.disconnectAfter);
  EXPECT_EQ(options.script.disconnectAfterMs, 0u);

  HostOptions defaults;
  ASSERT_TRUE(ParseHostCommandLine({}, &defaults, &error)) << error;
  // With no flags the host exits after 120000 ms and never disconnects on its own.
  EXPECT_EQ(defaults.exitAfterMs, 120000u);
  EXPECT_FALSE(defaults.script.disconnectAfter);
}

TEST(HostOptionsTest, RefusesWhatWouldNotMakeARun) {
  // Refused: a flag without its value, and an exit delay that is 0, above 86400000, negative or
  // carries a unit. Also refused: an empty disconnect delay, a bad script, and --option with no
  // number, trailing characters or a number above 65535. So are a bad option reply and an unknown
  // flag.
  const std::vector<std::vector<std::wstring>> cases = {
      {L"--record"},
      {L"--exit-after-ms", L"0"},
      {L"--exit-after-ms", L"86400001"},
      {L"--exit-after-ms", L"-5"},
      {L"--exit-after-ms", L"1s"},
      {L"--disconnect-after-ms", L""},
      {L"--reply", L"maybe"},
      {L"--option", L"echo"},
      {L"--option3x", L"echo"},
      {L"--option65536", L"echo"},
      {L"--option3", L"value:x"},
      {L"--frobnicate", L"1"},
  };
  ExpectEachCommandLineRefused(cases);
}

TEST(ClientPacketChecksTest, NamesEveryWrongFieldOfAStreamStart) {
  Bytes good = StartPacket1080pHevc();
  StreamStartCheck check = CheckStreamStart(good.data(), good.size());
  EXPECT_EQ(check.problems, "");
  EXPECT_EQ(check.width, 1920);
  EXPECT_EQ(check.height, 1080);
  EXPECT_EQ(check.hevcAllowed, 1);

  struct Case {
    size_t offset;
    uint8_t byte;
    const char* problem;
  };
  // Each case changes one byte and expects that field alone to be named in problems.
  const Case cases[] = {
      {5, 0x45, "length"}, {9, 1, "kind"},       {10, 3, "marker"},    {18, 5, "fixed15"},
      {19, 2, "hevc"},     {22, 0, "fixed20"},   {25, 8, "width24"},   {27, 5, "height26"},
      {30, 0, "fixed28"},  {64, 0x15, "fixed64"}, {69, 1, "trailer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Bytes bad = good;
    bad[c.offset] = c.byte;
    EXPECT_EQ(CheckStreamStart(bad.data(), bad.size()).problems, c.problem);
  }
  // The access string is the client's to choose.
  Bytes otherAccess = good;
  // The header runs 32 bytes, so the access string fills offsets 32 to 63 and offset 40 lies
  // inside it.
  otherAccess[40] = 0xee;
  EXPECT_EQ(CheckStreamStart(otherAccess.data(), otherAccess.size()).problems, "");

  // The packet is 32 header bytes, 32 access bytes and a 6-byte tail, so any size but 70 is
  // refused.
  Bytes shorter(good.begin(), good.end() - 1);
  EXPECT_EQ(CheckStreamStart(shorter.data(), shorter.size()).problems, "size");
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_EQ(CheckStreamStart(longer.data(), longer.size()).problems, "size");
}

TEST(ClientPacketChecksTest, ReadsSpecialOptionsAndNamesWrongFields) {
  // Option 11 and value 3 are stored low byte first, as OptionPacket writes them.
  Bytes good = FromHex("1102 0000001c 00000005 0b00 03000000 000000000000000000000000");
  SpecialOptionCheck check = CheckSpecialOption(good.data(), good.size());
  EXPECT_EQ(check.problems, "");
  EXPECT_EQ(check.option, 11);
  EXPECT_EQ(check.value, 3u);

  Bytes wrongLength = good;
  wrongLength[5] = 0x1a;  // the size less 2, as other packets have it
  EXPECT_EQ(CheckSpecialOption(wrongLength.data(), wrongLength.size()).problems, "length");
  Bytes padded = good;
  padded[27] = 1;
  EXPECT_EQ(CheckSpecialOption(padded.data(), padded.size()).problems, "padding");
  // 14 bytes hold the 10 header bytes and 2 option bytes but only half the value, so both size and
  // truncated are named.
  Bytes cut(good.begin(), good.begin() + 14);
  EXPECT_EQ(CheckSpecialOption(cut.data(), cut.size()).problems, "size,truncated");
}

}  // namespace
