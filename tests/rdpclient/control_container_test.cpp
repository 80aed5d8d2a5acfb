// The dialog layer's control container against the fake remote-desktop control, in process:
// how a control is created, sited, activated and taken down; its events with their arguments;
// its accelerators; and the dispatch helper's calls as the control receives them.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "control_command.h"
#include "control_identity.h"
#include "dialog.h"
#include "dispatch_driver.h"
#include "event_sink.h"
#include "launcher_record.h"
#include "layer_test_resources.h"
#include "test_folder.h"

namespace {

typedef std::vector<std::string> Lines;

// The fake's record for this process, in a folder of the test's own; the fake only raises
// OnConnecting on Connect, so no test here opens a connection.
class FakeControlRecord {
 public:
  FakeControlRecord() : path_(JoinPath(folder_.Path(), L"control.txt")) {
    SetEnvironmentVariableW(L"RDPCONTROL_DOUBLE_RECORD", path_.c_str());
    SetEnvironmentVariableW(L"RDPCONTROL_DOUBLE_CONNECT", L"hold");
  }
  ~FakeControlRecord() {
    SetEnvironmentVariableW(L"RDPCONTROL_DOUBLE_RECORD", nullptr);
    SetEnvironmentVariableW(L"RDPCONTROL_DOUBLE_CONNECT", nullptr);
  }
  std::vector<RecordEntry> Entries() const { return ParseRecord(ReadWholeFile(path_)); }
  // The record's lines of these kinds, as "kind" or "kind key=value" of the named field.
  Lines Kinds(const std::vector<std::string>& kinds) const {
    Lines lines;
    for (const RecordEntry& entry : Entries()) {
      for (const std::string& kind : kinds) {
        if (entry.kind == kind) lines.push_back(kind);
      }
    }
    return lines;
  }
  HWND CommandWindow() const {
    for (const RecordEntry& entry : EntriesOf(Entries(), "created")) {
      return reinterpret_cast<HWND>(static_cast<uintptr_t>(entry.Number("window")));
    }
    return nullptr;
  }

 private:
  TestFolder folder_;
  std::wstring path_;
};

bool SendCommand(HWND commandWindow, const std::string& command) {
  COPYDATASTRUCT data = {CONTROL_COMMAND_TAG, static_cast<DWORD>(command.size()), const_cast<char*>(command.data())};
  return SendMessageW(commandWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) == TRUE;
}

// An event as the dialog received it: its id, then its arguments first to last.
std::string EventText(DISPID id, const DISPPARAMS* params) {
  std::string text = std::to_string(id);
  for (UINT i = params->cArgs; i-- > 0;) {
    const VARIANT& arg = params->rgvarg[i];
    if (arg.vt == VT_I4) text += " i4:" + std::to_string(arg.lVal);
    else if (arg.vt == (VT_BOOL | VT_BYREF)) text += " boolref:" + std::to_string(*arg.pboolVal);
    else if (arg.vt == VT_BSTR) text += " bstr:" + Narrow(arg.bstrVal != nullptr ? arg.bstrVal : L"");
    else text += " vt:" + std::to_string(arg.vt);
  }
  return text;
}

// A dialog that runs a few steps against its hosted control once the modal loop runs, writing
// down the events it receives.
class HostingDialog : public Dialog {
 public:
  HostingDialog(const FakeControlRecord* record, std::vector<std::string> commands)
      : Dialog(LAYER_TEST_DIALOG), record_(record), commands_(std::move(commands)) {}

  bool initialised = false;
  HWND controlWindow = nullptr;
  RECT controlRect = {};
  RECT expectedRect = {};
  int controlId = 0;
  bool hasDispatch = false;
  Lines events;
  // Set from an OnConfirmClose handler: the control's flag is left as the handler sets it.
  VARIANT_BOOL answerToConfirmClose = VARIANT_TRUE;

 protected:
  BOOL OnInitDialog() override {
    initialised = true;
    ControlSite* site = Control(LAYER_TEST_CONTROL_ID);
    if (site != nullptr) {
      controlWindow = site->Window();
      hasDispatch = site->Dispatch() != nullptr;
      controlId = GetDlgCtrlID(controlWindow);
      GetWindowRect(controlWindow, &controlRect);
      MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&controlRect), 2);
      expectedRect = {10, 30, 70, 55};
      MapDialogRect(Window(), &expectedRect);
    }
    for (const std::string& command : commands_) SendCommand(record_->CommandWindow(), command);
    // Once the events queued above have come through, the dialog ends.
    PostMessageA(Window(), WM_APP + 7, 0, 0);
    SetTimer(Window(), 99, 10000, nullptr);
    return TRUE;
  }

  void OnControlEvent(int id, DISPID event, DISPPARAMS* params) override {
    events.push_back("control " + std::to_string(id) + ": " + EventText(event, params));
    if (event == 15 && params->cArgs == 1 && params->rgvarg[0].vt == (VT_BOOL | VT_BYREF)) {
      *params->rgvarg[0].pboolVal = answerToConfirmClose;
    }
  }

  bool OnMessage(UINT message, WPARAM, LPARAM, LRESULT*) override {
    if (message == WM_APP + 7) {
      // The fake queues each event behind a posted message of its own; this one came later.
      MSG pending;
      if (PeekMessageA(&pending, record_->CommandWindow(), 0, 0, PM_NOREMOVE)) {
        PostMessageA(Window(), WM_APP + 7, 0, 0);
      } else {
        EndDialog(IDOK);
      }
      return true;
    }
    if (message == WM_TIMER) EndDialog(-2);
    return message == WM_TIMER;
  }

 private:
  const FakeControlRecord* record_;
  std::vector<std::string> commands_;
};

TEST(ControlContainerTest, ControlIsCreatedSitedActivatedAndTakenDown) {
  FakeControlRecord record;
  HostingDialog dialog(&record, {});
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(dialog.initialised);
  EXPECT_NE(dialog.controlWindow, nullptr);
  EXPECT_TRUE(dialog.hasDispatch);
  EXPECT_EQ(dialog.controlId, LAYER_TEST_CONTROL_ID);
  EXPECT_EQ(dialog.controlRect.left, dialog.expectedRect.left);
  EXPECT_EQ(dialog.controlRect.top, dialog.expectedRect.top);
  EXPECT_EQ(dialog.controlRect.right, dialog.expectedRect.right);
  EXPECT_EQ(dialog.controlRect.bottom, dialog.expectedRect.bottom);
  // No saved state; the events connected before activation; all of it undone at the end, the
  // events last, so that what the control raises while it closes still arrives.
  EXPECT_EQ(record.Kinds({"created", "client-site", "initnew", "load", "advise", "activate", "deactivate", "close",
                          "unadvise", "destroyed"}),
            Lines({"created", "client-site", "initnew", "advise", "activate", "deactivate", "close", "client-site",
                   "unadvise", "destroyed"}));
  std::vector<RecordEntry> activated = EntriesOf(record.Entries(), "activate");
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0].Text("frame"), "1") << "the site gives the control a frame";
}

TEST(ControlContainerTest, DialogWithAControlThatCannotBeCreatedIsNotMade) {
  class Unmade : public Dialog {
   public:
    Unmade() : Dialog(LAYER_TEST_UNKNOWN_CONTROL_DIALOG) {}
    bool initialised = false;

   protected:
    BOOL OnInitDialog() override {
      initialised = true;
      EndDialog(IDOK);
      return TRUE;
    }
  } dialog;
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_FALSE(dialog.initialised);
  EXPECT_EQ(dialog.Window(), nullptr);
}

// Events reach the dialog by their dispatch ids with their arguments in order, whatever their
// type; a flag passed by reference comes back as the handler leaves it. While the control
// closes, its events still arrive; afterwards none do.
TEST(ControlContainerTest, EventsReachTheDialogWithTheirArguments) {
  FakeControlRecord record;
  HostingDialog dialog(&record, {"raise 1", "raise 4 i4:264", "raise 22 i4:-5", "raise 15 boolref:1",
                                 "raise 77 i4:1 bstr:two bool:1", "raise 2"});
  dialog.answerToConfirmClose = VARIANT_FALSE;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  const std::string control = "control " + std::to_string(LAYER_TEST_CONTROL_ID) + ": ";
  EXPECT_EQ(dialog.events, Lines({control + "1", control + "4 i4:264", control + "22 i4:-5",
                                  control + "15 boolref:-1", control + "77 i4:1 bstr:two vt:11", control + "2",
                                  // raised by the control as it closes, still connected
                                  control + "4 i4:1"}));
  std::vector<RecordEntry> confirmed;
  for (const RecordEntry& entry : EntriesOf(record.Entries(), "event-done")) {
    if (entry.Number("id") == 15) confirmed.push_back(entry);
  }
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(confirmed[0].Number("allow"), 0);
}

// The event interface is the coclass's default source, not the first interface it names.
TEST(ControlContainerTest, EventInterfaceComesFromTheClassInformation) {
  FakeControlRecord record;
  IUnknown* control = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(kControlClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                         reinterpret_cast<void**>(&control))));
  IID found = IID_NULL;
  EXPECT_TRUE(FindEventInterface(control, &found));
  EXPECT_TRUE(IsEqualIID(found, kEventInterfaceId));
  EXPECT_FALSE(IsEqualIID(found, kControlInterfaceId));
  control->Release();
}

// Keyboard messages sent to the control pass its accelerators before the dialog's keyboard
// handling; those sent to the dialog itself do not.
TEST(ControlContainerTest, KeysForTheControlPassItsAcceleratorsFirst) {
  class Keys : public Dialog {
   public:
    Keys() : Dialog(LAYER_TEST_DIALOG) {}

   protected:
    BOOL OnInitDialog() override {
      HWND control = Control(LAYER_TEST_CONTROL_ID)->Window();
      PostMessageA(control, WM_KEYDOWN, VK_F5, 0);
      PostMessageA(Window(), WM_KEYDOWN, VK_F6, 0);
      PostMessageA(Window(), WM_APP + 1, 0, 0);
      return TRUE;
    }
    bool OnMessage(UINT message, WPARAM, LPARAM, LRESULT*) override {
      if (message == WM_APP + 1) EndDialog(IDOK);
      return message == WM_APP + 1;
    }
  };
  FakeControlRecord record;
  Keys dialog;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  Lines keys;
  for (const RecordEntry& entry : record.Entries()) {
    if (entry.kind == "accelerator" || entry.kind == "key") keys.push_back(entry.kind + " " + entry.Text("key"));
  }
  EXPECT_EQ(keys, Lines({"accelerator 116", "key 116"}));
}

// The dispatch helper's calls as the control receives them: by dispatch id, the value as the
// named argument of a property put, texts as BSTR from the ANSI code page (936 in this run) and
// never read past their buffer, a null BSTR apart from an empty one, numbers as 32-bit
// integers, flags as VARIANT_TRUE and VARIANT_FALSE; an object property read into a helper of
// its own; a method without arguments; a wrong type refused by the control and returned.
TEST(ControlContainerTest, DispatchHelperCallsByDispatchId) {
  FakeControlRecord record;
  IDispatch* control = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(kControlClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                         reinterpret_cast<void**>(&control))));
  DispatchDriver driver;
  driver.AttachDispatch(control);
  control->Release();
  DispatchDriver advanced;

  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  struct Case {
    const char* name;
    HRESULT (*call)(DispatchDriver& driver, DispatchDriver& advanced, const char* unterminated);
    HRESULT result;
    const char* recorded;  // the record's new line, without its time; null: none
  } cases[] = {
      {"text", [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutText(1, "10.0.0.5", 260); }, S_OK,
       "put object=control id=1 name=Server type=BSTR value=\"10.0.0.5\""},
      {"text in the ANSI code page",
       [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutText(19, "\xd4\xb6\xb6\xcb", 260); }, S_OK,
       "put object=control id=19 name=FullScreenTitle type=BSTR value=\"\xe8\xbf\x9c\xe7\xab\xaf\""},
      {"text cut at its buffer",
       [](DispatchDriver& d, DispatchDriver&, const char* u) { return d.PutText(3, u, 3); }, S_OK,
       "put object=control id=3 name=UserName type=BSTR value=\"abc\""},
      {"empty text", [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutText(5, "", 260); }, S_OK,
       "put object=control id=5 name=ConnectingText type=BSTR value=\"\""},
      {"no text", [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutText(5, nullptr, 260); }, S_OK,
       "put object=control id=5 name=ConnectingText type=BSTR value=null"},
      {"number", [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutNumber(100, 16); }, S_OK,
       "put object=control id=100 name=ColorDepth type=I4 value=16"},
      {"flag on", [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutFlag(104, true); }, S_OK,
       "put object=control id=104 name=FullScreen type=BOOL value=-1"},
      {"flag off", [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutFlag(104, false); }, S_OK,
       "put object=control id=104 name=FullScreen type=BOOL value=0"},
      {"object", [](DispatchDriver& d, DispatchDriver& a, const char*) { return d.GetDispatch(98, &a); }, S_OK,
       "get object=control id=98 name=AdvancedSettings type=DISPATCH"},
      {"on the object", [](DispatchDriver&, DispatchDriver& a, const char*) { return a.PutNumber(108, 3390); }, S_OK,
       "put object=advanced id=108 name=RDPPort type=I4 value=3390"},
      {"method", [](DispatchDriver& d, DispatchDriver&, const char*) { return d.CallMethod(30); }, S_OK,
       "call object=control id=30 name=Connect"},
      {"a number where a text belongs",
       [](DispatchDriver& d, DispatchDriver&, const char*) { return d.PutNumber(1, 7); }, DISP_E_TYPEMISMATCH,
       "refused object=control id=1 reason=type type=I4 value=7"},
      {"no object", [](DispatchDriver&, DispatchDriver&, const char*) {
         DispatchDriver none;
         return none.PutNumber(100, 1);
       }, E_POINTER, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = record.Entries().size();
    EXPECT_EQ(c.call(driver, advanced, unterminated), c.result);
    std::vector<RecordEntry> entries = record.Entries();
    std::vector<std::string> added;
    for (size_t i = before; i < entries.size(); ++i) {
      if (entries[i].kind == "queued") continue;  // Connect's OnConnecting, not raised here
      if (entries[i].kind == "connect") continue;
      added.push_back(entries[i].line.substr(0, entries[i].line.rfind(" t=")));
    }
    EXPECT_EQ(added, c.recorded != nullptr ? Lines({c.recorded}) : Lines());
  }
}

}  // namespace
