/*
 * Checks the listener callback table. Each slot, called through a copy of
 * g_clientListenerCallbacks, must write its own fixed text as a timestamped line, in call order,
 * to the log that InitLogFile opened.
 */
#include <gtest/gtest.h>

#include <string>

#include "listener_callbacks.h"
#include "log_file.h"
#include "log_fixture.h"

namespace {

TEST_F(LogFileTest, ListenerTableSlotsLogTheirTextsInOrder) {
  // With a fixed clock, every line starts with the same prefix, so the whole expected file can be
  // spelled out.
  UseFixedTime(2024, 3, 7, 9, 5, 6, 7);
  ASSERT_EQ(InitLogFile(), 1);
  // Called through the table, as the core calls its copy.
  ConnectionListenerCallbacks table = g_clientListenerCallbacks;
  table.stageBegin(3);
  table.stageDone(3);
  table.stageError(4, -1);
  table.connectionUp();
  table.connectionEnded(-1);
  table.spare5();
  table.spare6();
  table.logText("log slot %d\n", 8);
  EXPECT_EQ(CurrentLogContents(),
            "2024-3-7-9.5.6.7.callback11\r\n"
            "2024-3-7-9.5.6.7.callback12\r\n"
            "2024-3-7-9.5.6.7.callback13\r\n"
            "2024-3-7-9.5.6.7.callback14\r\n"
            "2024-3-7-9.5.6.7.callback15\r\n"
            "2024-3-7-9.5.6.7.callback16\r\n"
            "2024-3-7-9.5.6.7.callback17\r\n"
            "2024-3-7-9.5.6.7.log slot 8\r\n");
  EXPECT_EQ(table.errorCode, &ShowErrorCode);
  EXPECT_EQ(table.endMarker, nullptr);
}

}  // namespace
