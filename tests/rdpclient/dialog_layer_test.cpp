// The dialog layer: the modal loop, how a dialog ends, the class-id controls it hosts rather
// than the window manager; and OstraClient.exe's own dialog template and icon as its resources
// hold them.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "dialog.h"
#include "dialog_template.h"
#include "layer_test_resources.h"
#include "ostra_resources.h"
#include "sibling_program.h"

namespace {

// Resource bytes are read little-endian one byte at a time, so alignment does not matter; Get32
// joins two halves, e.g. bytes 48 00 CA 90 give 0x90CA0048.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }

// Each action is posted from OnInitDialog, so it is handled only once the modal loop runs;
// POST_QUIT ends the loop with WM_QUIT rather than through the dialog.
enum Action { POST_CLOSE, POST_ESCAPE, POST_OK, POST_OWN_END, POST_ESCAPE_THEN_OWN_END, POST_QUIT };
const UINT kOwnEnd = WM_APP + 1;
// Ends a dialog that no action closed after 10 seconds with -2, a result no case expects, so a
// hang fails the case instead of blocking the run.
const UINT_PTR kGiveUpTimer = 99;

class TestDialog : public Dialog {
 public:
  TestDialog(Action action, bool swallowEscape)
      : Dialog(LAYER_TEST_DIALOG), action_(action), swallowEscape_(swallowEscape) {}

  // Filled in during OnInitDialog and read by the test after DoModal returns, when the window is
  // already gone.
  bool visibleAtInit = false;
  bool buttonsMade = false;
  bool controlHosted = false;
  std::vector<TemplateControl> controlsAtInit;
  std::vector<UINT> preTranslated;

 protected:
  // Posting instead of acting here makes each action travel through the modal loop and
  // PreTranslateMessage, which is what the cases check.
  BOOL OnInitDialog() override {
    visibleAtInit = IsWindowVisible(Window()) != 0;
    buttonsMade = GetDlgItem(Window(), IDOK) != nullptr && GetDlgItem(Window(), IDCANCEL) != nullptr;
    // The item of the template's id is the hosted control's own window.
    ControlSite* site = Control(LAYER_TEST_CONTROL_ID);
    controlHosted = site != nullptr && site->Window() != nullptr &&
                    GetDlgItem(Window(), LAYER_TEST_CONTROL_ID) == site->Window();
    controlsAtInit = TemplateControls();
    SetTimer(Window(), kGiveUpTimer, 10000, nullptr);
    HWND self = Window();
    switch (action_) {
      case POST_CLOSE: PostMessageA(self, WM_CLOSE, 0, 0); break;
      case POST_ESCAPE: PostMessageA(self, WM_KEYDOWN, VK_ESCAPE, 0); break;
      case POST_OK: PostMessageA(self, WM_COMMAND, IDOK, 0); break;
      case POST_OWN_END: PostMessageA(self, kOwnEnd, 42, 0); break;
      case POST_ESCAPE_THEN_OWN_END:
        PostMessageA(self, WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(self, kOwnEnd, 7, 0);
        break;
      case POST_QUIT: PostQuitMessage(5); break;
    }
    return TRUE;
  }

  // Every message is recorded; returning TRUE for Escape keeps it from the base class, so the
  // swallowing case ends only through the later kOwnEnd with 7.
  BOOL PreTranslateMessage(MSG* message) override {
    preTranslated.push_back(message->message);
    if (swallowEscape_ && message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) return TRUE;
    return Dialog::PreTranslateMessage(message);
  }

  // kOwnEnd ends the dialog with its wParam as the DoModal result (42 or 7); returning false
  // leaves every other message to the dialog layer.
  bool OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
    if (message == kOwnEnd) {
      EndDialog(static_cast<INT_PTR>(wParam));
      *result = 0;
      return true;
    }
    if (message == WM_TIMER && wParam == kGiveUpTimer) {
      EndDialog(-2);
      return true;
    }
    return false;
  }

 private:
  Action action_;
  bool swallowEscape_;
};

// Hosting controls takes OLE on the test's thread, as the application's start-up sets it up.
class OleOnThisThread : public ::testing::Environment {
 public:
  // A failed OleInitialize stops the environment before any test hosts a control.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};
// Registering during static initialisation makes gtest run SetUp before the first test and
// TearDown after the last; gtest owns the object.
const ::testing::Environment* const kOle = ::testing::AddGlobalTestEnvironment(new OleOnThisThread);

TEST(DialogLayerTest, ModalLoopEndsAsTheDialogSays) {
  struct Case {
    const char* name;
    Action action;
    bool swallowEscape;
    // What DoModal must return; -1 is the result expected when WM_QUIT ends the loop.
    INT_PTR result;
  } cases[] = {
      {"WM_CLOSE cancels", POST_CLOSE, false, IDCANCEL},
      {"Escape cancels", POST_ESCAPE, false, IDCANCEL},
      {"OK", POST_OK, false, IDOK},
      {"the dialog's own end", POST_OWN_END, false, 42},
      {"Escape swallowed before the dialog sees it", POST_ESCAPE_THEN_OWN_END, true, 7},
      {"WM_QUIT ends the loop and stays for the caller", POST_QUIT, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDialog dialog(c.action, c.swallowEscape);
    EXPECT_EQ(dialog.DoModal(), c.result);
    // Once DoModal returns, the window has been destroyed and the handle cleared.
    EXPECT_EQ(dialog.Window(), nullptr);
    EXPECT_TRUE(dialog.visibleAtInit) << "a visible template's dialog is shown as it starts";
    EXPECT_TRUE(dialog.buttonsMade);
    EXPECT_TRUE(dialog.controlHosted);
    ASSERT_EQ(dialog.controlsAtInit.size(), 1u);
    const TemplateControl& control = dialog.controlsAtInit[0];
    EXPECT_EQ(control.id, LAYER_TEST_CONTROL_ID);
    EXPECT_EQ(control.classId, L"" LAYER_TEST_CONTROL_CLASS);
    EXPECT_EQ(control.style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
    EXPECT_EQ(control.dialogUnits.left, 10);
    EXPECT_EQ(control.dialogUnits.bottom, 55);
    bool sawKeyDown = false;
    for (UINT m : dialog.preTranslated) sawKeyDown |= m == WM_KEYDOWN;
    EXPECT_EQ(sawKeyDown, c.action == POST_ESCAPE || c.action == POST_ESCAPE_THEN_OWN_END)
        << "every message of the loop passes PreTranslateMessage";
    // The WM_QUIT that ended the loop must still be queued for the caller, with PostQuitMessage's
    // code 5; removing it here also keeps it from ending the next case's loop.
    MSG quit;
    bool quitLeft = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    EXPECT_EQ(quitLeft, c.action == POST_QUIT);
    if (quitLeft) {
      EXPECT_EQ(quit.wParam, 5u);
    }
  }
}

TEST(DialogLayerTest, BrokenTemplatesAreRefused) {
  // Resource type 5 is RT_DIALOG.
  HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(LAYER_TEST_DIALOG), MAKEINTRESOURCEW(5));
  ASSERT_NE(resource, nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, resource)));
  std::vector<uint8_t> good(bytes, bytes + SizeofResource(nullptr, resource));
  SplitTemplate split;
  ASSERT_TRUE(SplitDialogTemplate(good.data(), good.size(), &split));
  EXPECT_EQ(Get16(split.bytes.data() + DLGEX_OFFSET_ITEM_COUNT), 2);
  EXPECT_EQ(Get32(split.bytes.data() + DLGEX_OFFSET_STYLE) & WS_VISIBLE, 0u);
  // Every cut of the template short of its end is refused without reading past it.
  for (size_t size = 0; size < good.size(); ++size) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);
    SplitTemplate ignored;
    bool read = SplitDialogTemplate(cut.data(), cut.size(), &ignored);
    // Only the padding after the last item may go.
    if (read) {
      // A cut may read only when at most 4 bytes are gone: with a 300-byte template, a 297-byte
      // cut may pass (297 + 4 >= 300) but a 295-byte one must fail.
      EXPECT_GE(size + 4, good.size()) << size;
    }
  }
  std::vector<uint8_t> notExtended = good;
  // Zeroing the signature's low byte turns 0xFFFF into 0xFF00, so the template is no longer the
  // extended form and is refused.
  notExtended[DLGEX_OFFSET_SIGNATURE] = 0;
  EXPECT_FALSE(SplitDialogTemplate(notExtended.data(), notExtended.size(), &split));
}

TEST(OstraResourcesTest, DialogTemplate102AndIcon128) {
  // Loaded as a data file and image resource, so none of the program's code runs; only its
  // resources are read.
  HMODULE program = LoadLibraryExW(ProgramBesideSelf(L"OstraClient.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  // Language 2052 is the LANGID that MAKELANGID builds for Simplified Chinese.
  HRSRC resource = FindResourceExW(program, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(OSTRA_DIALOG_RESOURCE),
                                   MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  ASSERT_NE(resource, nullptr) << "no dialog 102 in language 2052";
  const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(program, resource)));
  const size_t size = SizeofResource(program, resource);
  ASSERT_GE(size, static_cast<size_t>(DLGEX_HEADER_FIXED_SIZE));
  EXPECT_EQ(Get16(bytes + DLGEX_OFFSET_VERSION), 1);
  EXPECT_EQ(Get16(bytes + DLGEX_OFFSET_SIGNATURE), 0xFFFF);
  EXPECT_EQ(Get32(bytes + DLGEX_OFFSET_STYLE), 0x90CA0048u);
  EXPECT_EQ(Get32(bytes + DLGEX_OFFSET_EX_STYLE), 0x00044000u);
  EXPECT_EQ(Get16(bytes + DLGEX_OFFSET_ITEM_COUNT), 1);
  const uint8_t* box = bytes + DLGEX_OFFSET_X;
  // x, y, cx and cy follow each other as 16-bit fields.
  EXPECT_EQ(std::vector<int>({Get16(box), Get16(box + 2), Get16(box + 4), Get16(box + 6)}),
            std::vector<int>({0, 0, 339, 239}));
  // No menu, no class, no caption, then the font: 9 point "MS Shell Dlg".
  const uint8_t* rest = bytes + DLGEX_HEADER_FIXED_SIZE;
  EXPECT_EQ(Get16(rest), 0);
  EXPECT_EQ(Get16(rest + 2), 0);
  EXPECT_EQ(Get16(rest + 4), 0);
  // In the extended template's font block the point size comes first, then weight at +8, italic
  // and charset at +10 and +11, and the face name at +12.
  EXPECT_EQ(Get16(rest + 6), 9);
  // The face is read as a null-terminated UTF-16 string straight from the resource bytes.
  std::wstring face(reinterpret_cast<const wchar_t*>(rest + 12));
  EXPECT_EQ(face, L"MS Shell Dlg");

  SplitTemplate split;
  ASSERT_TRUE(SplitDialogTemplate(bytes, size, &split));
  ASSERT_EQ(split.controls.size(), 1u);
  const TemplateControl& control = split.controls[0];
  EXPECT_EQ(control.id, 1000);
  EXPECT_EQ(control.classId, L"{54D38BF7-B1EF-4479-9674-1BD6EA465258}");
  EXPECT_EQ(control.style, 0x50010000u);
  EXPECT_EQ(control.dialogUnits.left, 30);
  EXPECT_EQ(control.dialogUnits.top, 31);
  EXPECT_EQ(control.dialogUnits.right, 90);
  EXPECT_EQ(control.dialogUnits.bottom, 56);

  // Resource type 14 is RT_GROUP_ICON.
  EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(OSTRA_ICON_RESOURCE), MAKEINTRESOURCEW(14)), nullptr)
      << "no icon group 128";
  // An ASSERT failing above returns before this, leaving the module loaded.
  FreeLibrary(program);
}

}  // namespace
