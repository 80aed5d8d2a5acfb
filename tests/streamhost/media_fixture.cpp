/*
 * Checks a run of video datagrams, one at a time, against the double's packet rules and gathers
 * them into a VideoRun. It also filters a record's send lines by stream. CheckVideoRun uses gtest
 * assertions, so a caller needs ASSERT_NO_FATAL_FAILURE to stop at the first broken datagram. The
 * run collects the views, the frame numbers in start order, and each frame's concatenated payload.
 */
#include "media_fixture.h"

void CheckVideoRun(const std::vector<Bytes>& datagrams, const VideoRunRules& rules, VideoRun* run) {
  ASSERT_FALSE(datagrams.empty());
  for (size_t i = 0; i < datagrams.size(); ++i) {
    SCOPED_TRACE("datagram " + std::to_string(i));
    const Bytes& d = datagrams[i];
    RtpView view = ReadVideo(d);
    ASSERT_TRUE(view.complete) << d.size() << " bytes";
    ASSERT_LE(d.size(), 1024u);
    ASSERT_EQ(view.byte0, 0x80);
    // Flag 4 marks a frame's first datagram and flag 2 its last; the marker bit in byte1 is set
    // exactly on the last one. With flags5, a first datagram that is not also a last one must
    // carry 5.
    const bool start = (view.flags & 4) != 0;
    const bool end = (view.flags & 2) != 0;
    ASSERT_EQ(view.byte1, end ? 0xE6 : 0x66) << "flags " << int(view.flags);
    if (start && !end && rules.flags5) {
      ASSERT_EQ(view.flags, 5);
    } else {
      ASSERT_TRUE(view.flags == 0 || view.flags == 2 || view.flags == 4 || view.flags == 6)
          << int(view.flags);
    }
    if (!end) {
      ASSERT_EQ(d.size(), 1024u) << "only a frame's last datagram is short";
    }
    if (i == 0) {
      ASSERT_TRUE(start);
    } else {
      const RtpView& previous = run->views.back();
      ASSERT_EQ(view.sequence, static_cast<uint16_t>(previous.sequence + 1));
      ASSERT_EQ(view.ssrc, previous.ssrc);
      ASSERT_EQ(start, (previous.flags & 2) != 0) << "a frame starts right after one ends";
      if (start) {
        ASSERT_EQ(view.frame, previous.frame + 1);
        ASSERT_EQ(view.timestamp, previous.timestamp + rules.timestampStep);
      } else {
        ASSERT_EQ(view.frame, previous.frame);
        ASSERT_EQ(view.timestamp, previous.timestamp);
      }
    }
    if (start) run->frames.push_back(view.frame);
    Bytes& payload = run->payloads[view.frame];
    payload.insert(payload.end(), view.payload.begin(), view.payload.end());
    run->views.push_back(std::move(view));
  }
}

std::vector<RecordLine> SendsOf(const std::vector<RecordLine>& record, const std::string& stream) {
  std::vector<RecordLine> sends;
  for (const RecordLine& line : LinesOf(record, "send")) {
    if (line.Field("stream") == stream) sends.push_back(line);
  }
  return sends;
}
