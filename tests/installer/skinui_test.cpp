// The skin UI layer: its XML reader, a skin window built from a layout file, driven through
// its native controls as a user (or a tool outside the process) would, and the installer's
// skin as it ships, read back from the native windows.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "box_watcher.h"
#include "control_ui.h"
#include "paint_manager_ui.h"
#include "resource_manager.h"
#include "scratch_tree.h"
#include "sibling_program.h"
#include "skin_xml.h"
#include "window_impl_base.h"

namespace {

// Each case is parsed on its own and must be accepted or refused as listed, and a refused text
// must also leave a message in error. The second half parses one nested document and checks its
// names, its decoded attribute values and its child counts.
TEST(SkinXml, ReadsWhatSkinsHoldAndRefusesTheRest) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
  } const cases[] = {
      {"prolog, comment, nesting, both quotes", "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><Window a=\"1\"><Label b='2'/></Window>", true},
      {"entities and character references", "<W t=\"&lt;&gt;&amp;&quot;&apos;&#20013;&#x6587;\"/>", true},
      {"text between elements is skipped", "<W>text &amp; more<X/>tail</W>", true},
      {"no root", "<!-- only a comment -->", false},
      {"two roots", "<A/><B/>", false},
      {"unclosed element", "<A><B></A>", false},
      {"mismatched end tag", "<A></B>", false},
      {"unquoted value", "<A x=1/>", false},
      {"unterminated value", "<A x=\"1/>", false},
      {"unknown entity", "<A x=\"&nbsp;\"/>", false},
      {"character reference out of range", "<A x=\"&#x110000;\"/>", false},
      {"declarations", "<!DOCTYPE A><A/>", false},
      {"not UTF-8", "<A x=\"\xC0\xC1\"/>", false},
      {"attributes run together", "<A x=\"1\"y=\"2\"/>", false},
  };
  for (const Case& c : cases) {
    SkinXmlNode root;
    std::string error;
    // On a mismatch, the case name is printed with whatever error the parser gave.
    EXPECT_EQ(c.ok, ParseSkinXml(c.text, &root, &error)) << c.name << ": " << error;
    if (!c.ok) {
      // Only refusals must explain themselves; an accepted text may leave error untouched.
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }

  SkinXmlNode root;
  // The null error pointer shows that a caller may skip the message. The t value mixes an entity,
  // a decimal reference and raw UTF-8 bytes, which must decode to the wide text compared below.
  ASSERT_TRUE(ParseSkinXml("<W t=\"&lt;&#20013;\xE6\x96\x87\"><L n='a'/><L n='b'><X/></L></W>", &root, nullptr));
  EXPECT_EQ(root.name, L"W");
  // The pointer is asserted before it is made into a wstring, because a missing attribute comes
  // back as null.
  ASSERT_NE(root.Attribute(L"t"), nullptr);
  EXPECT_EQ(std::wstring(root.Attribute(L"t")), L"<中文");
  EXPECT_EQ(root.Attribute(L"missing"), nullptr);
  // Only the two L elements count as children of W; X sits one level down, under the second L.
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(std::wstring(root.children[1].Attribute(L"n")), L"b");
  EXPECT_EQ(root.children[1].children.size(), 1u);
}

// One TabLayout holds two pages: page 0 has path, go and the disabled off label, and page 1 has
// status and bar. The close button sits outside the tabs. The window test below looks for these
// names, texts, sizes and ranges.
const char kLayout[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Window size=\"400,300\" caption=\"0,0,0,30\" bkcolor=\"#FFF0F0F0\" font=\"Tahoma\" fontsize=\"13\">\n"
    "  <Button name=\"close\" pos=\"360,4,396,26\" text=\"x\"/>\n"
    "  <TabLayout name=\"tabs\" pos=\"0,30,400,300\">\n"
    "    <Container>\n"
    "      <Edit name=\"path\" pos=\"10,40,300,64\" text=\"C:\\start\"/>\n"
    "      <Button name=\"go\" pos=\"310,40,390,64\" text=\"\xE5\xAE\x89\xE8\xA3\x85\"/>\n"
    "      <Label name=\"off\" pos=\"10,70,200,90\" text=\"tip\" enabled=\"false\"/>\n"
    "    </Container>\n"
    "    <VerticalLayout>\n"
    "      <Text name=\"status\" pos=\"10,40,390,64\" text=\"0%\" align=\"center\"/>\n"
    "      <Progress name=\"bar\" pos=\"10,70,390,90\" min=\"0\" max=\"100\" value=\"5\"/>\n"
    "    </VerticalLayout>\n"
    "  </TabLayout>\n"
    "</Window>\n";

// A skin window that keeps the notifications it gets.
class TestSkinWindow : public WindowImplBase {
 public:
  // Only the pointer is kept, so the skin name must outlive the window; the tests pass string
  // literals.
  explicit TestSkinWindow(const wchar_t* skinFile) : m_skinFile(skinFile) {}
  void Notify(TNotifyUI& msg) override {
    // Each notification is stored as its type and sender name joined by a colon, so a click on go
    // becomes "click:go".
    m_notes.push_back(std::wstring(msg.sType.GetData()) + L":" + msg.pSender->GetName().GetData());
  }
  CPaintManagerUI& Manager() { return m_PaintManager; }
  std::vector<std::wstring> m_notes;
  // InitWindow sets this, and the window test expects it to be true as soon as Create returns.
  bool m_initialised = false;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"SkinUiTestWindow"; }
  // The name is relative to the resource path that the fixture or the test sets on
  // CPaintManagerUI.
  CDuiString GetSkinFile() override { return m_skinFile; }
  void InitWindow() override { m_initialised = true; }

 private:
  const wchar_t* m_skinFile;
};

// This reads the WS_VISIBLE bit directly because IsWindowVisible also needs every parent shown.
// The skin window is created without WS_VISIBLE, so only the bit tells which page's controls are
// meant to show.
bool Shown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }
bool Shown(CControlUI* control) { return Shown(control->GetNativeWindow()); }

// The name a control's native window carries, as the layer publishes it in this process.
std::wstring PublishedName(HWND window) {
  // The user-data slot holds a pointer into this process's memory, so it can only be read here. A
  // window without one gives an empty name.
  const wchar_t* name = reinterpret_cast<const wchar_t*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return name != nullptr ? name : L"";
}

class SkinWindowTest : public ::testing::Test {
 protected:
  // The paint manager is pointed at the scratch folder as plain files before any window loads a
  // layout. SetUp writes the good layout, a resource list, a layout with an unclosed Label, and
  // one using Slider, which the refusal test expects not to be built.
  void SetUp() override {
    CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    CPaintManagerUI::SetResourceType(UILIB_FILE);
    CPaintManagerUI::SetResourcePath(m_skin.Path().c_str());
    ASSERT_TRUE(WriteBytes(m_skin / L"layout.xml", kLayout));
    ASSERT_TRUE(WriteBytes(m_skin / L"res.xml", "<Res><Image name=\"bg.png\"/></Res>"));
    ASSERT_TRUE(WriteBytes(m_skin / L"broken.xml", "<Window><Label></Window>"));
    ASSERT_TRUE(WriteBytes(m_skin / L"unknown.xml", "<Window><Slider name=\"s\"/></Window>"));
  }

  // The folder is created with the fixture before SetUp runs, and removed with its files when the
  // fixture is destroyed.
  ScratchFolder m_skin;
};

// Only the well-formed list is expected to load. Broken XML, a missing file and a numeric resource
// id are each expected to fail while file resources are selected.
TEST_F(SkinWindowTest, ResourceListIsCheckedForForm) {
  EXPECT_TRUE(CResourceManager::GetInstance()->LoadResource(L"res.xml", nullptr));
  EXPECT_FALSE(CResourceManager::GetInstance()->LoadResource(L"broken.xml", nullptr));
  EXPECT_FALSE(CResourceManager::GetInstance()->LoadResource(L"absent.xml", nullptr));
  EXPECT_FALSE(CResourceManager::GetInstance()->LoadResource(STRINGorID(101u), nullptr));
}

TEST_F(SkinWindowTest, ControlsAreNativeNamedAndNotifyClicks) {
  TestSkinWindow window(L"layout.xml");
  // The 10 by 10 size passed here is expected to give way to the layout's 400,300.
  ASSERT_NE(window.Create(nullptr, L"skin test", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  EXPECT_TRUE(window.m_initialised);
  RECT frame;
  GetWindowRect(window.GetHWND(), &frame);
  EXPECT_EQ(frame.right - frame.left, 400) << "the layout sizes the window";
  EXPECT_EQ(frame.bottom - frame.top, 300);

  CPaintManagerUI& manager = window.Manager();
  CControlUI* go = manager.FindControl(L"go");
  CControlUI* path = manager.FindControl(L"path");
  CTabLayoutUI* tabs = dynamic_cast<CTabLayoutUI*>(manager.FindControl(L"tabs"));
  CProgressUI* bar = dynamic_cast<CProgressUI*>(manager.FindControl(L"bar"));
  CControlUI* status = manager.FindControl(L"status");
  ASSERT_TRUE(go && path && tabs && bar && status);
  // Unknown and empty names give null rather than some control.
  EXPECT_EQ(manager.FindControl(L"nothing"), nullptr);
  EXPECT_EQ(manager.FindControl(L""), nullptr);

  // Names travel with the native windows, for tools outside the process.
  EXPECT_EQ(PublishedName(go->GetNativeWindow()), L"go");
  EXPECT_EQ(PublishedName(status->GetNativeWindow()), L"status");

  // Text: what the user typed is what the control reports.
  EXPECT_EQ(std::wstring(path->GetText().GetData()), L"C:\\start");
  // The edit's text is changed directly on the native window, and the control must report the new
  // text. SetText below then checks the opposite direction.
  SendMessageW(path->GetNativeWindow(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"D:\\typed\\"));
  EXPECT_EQ(std::wstring(path->GetText().GetData()), L"D:\\typed\\");
  EXPECT_EQ(std::wstring(go->GetText().GetData()), L"安装");
  status->SetText(L"37%");
  wchar_t shown[32] = {0};
  GetWindowTextW(status->GetNativeWindow(), shown, 32);
  EXPECT_EQ(std::wstring(shown), L"37%");

  // Enable switch, from the layout and at run time.
  EXPECT_FALSE(manager.FindControl(L"off")->IsEnabled());
  EXPECT_FALSE(IsWindowEnabled(manager.FindControl(L"off")->GetNativeWindow()));
  path->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(path->GetNativeWindow()));

  // Progress: the layout's value, then values held inside the range.
  EXPECT_EQ(SendMessageW(bar->GetNativeWindow(), PBM_GETPOS, 0, 0), 5);
  // The layout's range is 0 to 100, so 150 is held at 100 and -5 at 0. The control and the native
  // bar must both report the held value.
  struct { int set; int held; } const values[] = {{37, 37}, {150, 100}, {-5, 0}, {100, 100}};
  for (const auto& v : values) {
    bar->SetValue(v.set);
    EXPECT_EQ(bar->GetValue(), v.held) << v.set;
    EXPECT_EQ(SendMessageW(bar->GetNativeWindow(), PBM_GETPOS, 0, 0), v.held) << v.set;
  }

  // Pages: only the selected page's controls are shown.
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(Shown(go));
  EXPECT_FALSE(Shown(bar));
  // Selecting page 1 hides the page-0 controls and shows the page-1 ones. With two pages, index 2
  // is out of range, so SelectItem refuses it and the selection stays at 1.
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_FALSE(Shown(go));
  EXPECT_FALSE(Shown(path));
  EXPECT_TRUE(Shown(bar));
  EXPECT_TRUE(Shown(status));
  EXPECT_FALSE(tabs->SelectItem(2));
  EXPECT_EQ(tabs->GetCurSel(), 1);

  // Clicks become "click" notifications naming the sender.
  SendMessageW(manager.FindControl(L"close")->GetNativeWindow(), BM_CLICK, 0, 0);
  SendMessageW(go->GetNativeWindow(), BM_CLICK, 0, 0);
  ASSERT_EQ(window.m_notes.size(), 2u);
  EXPECT_EQ(window.m_notes[0], L"click:close");
  EXPECT_EQ(window.m_notes[1], L"click:go");

  // Once the native window is gone, GetHWND is expected to read null while the object is still in
  // scope.
  DestroyWindow(window.GetHWND());
  EXPECT_EQ(window.GetHWND(), nullptr);
}

// Each of the three files must make Create fail and show exactly one box naming that file. Create
// runs on a separate thread so that this thread stays free to wait for the box.
TEST_F(SkinWindowTest, LayoutThatCannotBeBuiltRefusesTheWindowWithABox) {
  for (const wchar_t* skin : {L"broken.xml", L"unknown.xml", L"absent.xml"}) {
    BoxWatcher watcher(GetCurrentProcessId());
    // This starts non-null so that only a real null result from Create passes the check.
    HWND made = reinterpret_cast<HWND>(1);
    std::thread creator([&] {
      TestSkinWindow window(skin);
      made = window.Create(nullptr, L"skin test", WS_POPUP, 0, 0, 0, 10, 10);
    });
    // The watcher waits up to 15 seconds for one box from this process before the creator thread
    // is joined.
    ASSERT_TRUE(watcher.WaitForBoxes(1, 15000)) << ToUtf8(skin);
    creator.join();
    EXPECT_EQ(made, nullptr) << ToUtf8(skin);
    std::vector<BoxRecord> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].TextUtf8().find(ToUtf8(skin)), std::string::npos) << boxes[0].TextUtf8();
  }
}

// --- The installer's skin as it ships ("DlgMain.xml" beside this program)

const COLORREF kInk = RGB(0x1F, 0x2D, 0x3D);    // textcolor #FF1F2D3D
const COLORREF kTip = RGB(0x5A, 0x6B, 0x7D);    // textcolor #FF5A6B7D
const COLORREF kPaper = RGB(0xF4, 0xF6, 0xFA);  // the window's bkcolor #FFF4F6FA
// The skin sets no colour: the system's stays.
const COLORREF kSystem = CLR_DEFAULT;

// What a control is given to paint with: text and background colour and the brush's colour.
struct Paint {
  COLORREF text;
  COLORREF back;
  // This is the colour of the returned brush, or CLR_INVALID when the answer is not a brush.
  COLORREF brush;
};

// The answer of the skin window to the colour message that `control` sends it, or, with
// `byDefault`, the system's default answer.
Paint PaintFor(HWND window, HWND control, UINT message, bool byDefault) {
  // The memory DC starts with marker colours RGB(1,2,3) and RGB(4,5,6). Anything the handler does
  // not set keeps these values, so the skin's answer and the default answer can be compared field
  // by field.
  HDC dc = CreateCompatibleDC(nullptr);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  WPARAM wParam = reinterpret_cast<WPARAM>(dc);
  LPARAM lParam = reinterpret_cast<LPARAM>(control);
  // With byDefault, the message goes straight to DefWindowProcW and skips the skin window's own
  // handler; otherwise it takes the window's normal path. In both cases the result is the brush to
  // paint with.
  HBRUSH brush = reinterpret_cast<HBRUSH>(byDefault ? DefWindowProcW(window, message, wParam, lParam)
                                                    : SendMessageW(window, message, wParam, lParam));
  LOGBRUSH drawn = {};
  Paint paint = {GetTextColor(dc), GetBkColor(dc),
                 GetObjectW(brush, sizeof drawn, &drawn) != 0 ? drawn.lbColor : CLR_INVALID};
  DeleteDC(dc);
  return paint;
}

std::wstring TextOf(HWND window) {
  wchar_t text[128] = {0};
  // Texts longer than 127 characters are cut; the expected texts are all shorter.
  GetWindowTextW(window, text, 128);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {0};
  GetClassNameW(window, name, 64);
  return name;
}

// The colour message each kind of native control sends its parent; 0 for one that sends none.
UINT ColorMessage(HWND control) {
  // Class names are compared without regard to case. A progress bar gets 0, and the test then
  // reads its colours from the bar itself.
  std::wstring kind = ClassOf(control);
  if (lstrcmpiW(kind.c_str(), L"Static") == 0) return WM_CTLCOLORSTATIC;
  if (lstrcmpiW(kind.c_str(), L"Button") == 0) return WM_CTLCOLORBTN;
  if (lstrcmpiW(kind.c_str(), L"Edit") == 0) return WM_CTLCOLOREDIT;
  return 0;
}

// The horizontal alignment of the control's text as its style gives it.
std::string Alignment(HWND control) {
  std::wstring kind = ClassOf(control);
  LONG style = GetWindowLongW(control, GWL_STYLE);
  if (lstrcmpiW(kind.c_str(), L"Static") == 0) {
    // SS_TYPEMASK isolates the static's type, so icon, bitmap, frame and other non-text types fall
    // to "not text".
    switch (style & SS_TYPEMASK) {
      case SS_LEFT: return "left";
      case SS_CENTER: return "center";
      case SS_RIGHT: return "right";
      default: return "not text";
    }
  }
  if (lstrcmpiW(kind.c_str(), L"Button") == 0) {
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so the mask leaves one of four values: left,
    // right, both or neither. Both and neither mean centred.
    switch (style & BS_CENTER) {
      case BS_LEFT: return "left";
      case BS_RIGHT: return "right";
      default: return "center";  // a push button without either centres
    }
  }
  if (lstrcmpiW(kind.c_str(), L"Edit") == 0) {
    // ES_CENTER is tested before ES_RIGHT, and neither bit set means left.
    return (style & ES_CENTER) != 0 ? "center" : (style & ES_RIGHT) != 0 ? "right" : "left";
  }
  // Other classes, such as the progress bar, have no text alignment, so their rows expect an empty
  // string.
  return "";
}

RECT ClientRectOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  // The two corners are mapped from screen coordinates into the parent's client area. The result
  // then compares directly with a row's pos, such as 100,276,676,308 for InstPath.
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::string Describe(const RECT& rect) {
  // Joining all four numbers makes a mismatch print the whole rectangle.
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom);
}

BOOL CALLBACK AddChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

std::vector<HWND> ChildWindows(HWND window) {
  std::vector<HWND> children;
  // EnumChildWindows visits every descendant, not just direct children, so controls nested in
  // containers are collected too.
  EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

TEST(ShippedSkin, EveryNamedControlAsTheNativeWindowsShowIt) {
  // The shipped skin is read from the skin folder that ProgramBesideSelf gives, not from a scratch
  // folder.
  CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  CPaintManagerUI::SetResourceType(UILIB_FILE);
  CPaintManagerUI::SetResourcePath(ProgramBesideSelf(L"skin").c_str());
  TestSkinWindow window(L"DlgMain.xml");
  ASSERT_NE(window.Create(nullptr, L"skin test", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
  HWND skin = window.GetHWND();
  // Gone before the object behind it, whichever check ends the test.
  struct WindowEnd {
    HWND window;
    ~WindowEnd() { DestroyWindow(window); }
  } end = {skin};

  // There is one row per named control of the shipped layout. Container rows have no class and
  // must have no window. The others give the class, text, client position, colours, alignment, and
  // whether the control shows on page 0 and on page 1.
  struct Row {
    const wchar_t* name;
    const wchar_t* nativeClass;  // null: a container, without a window of its own
    const wchar_t* text;
    RECT pos;  // client coordinates of the window
    COLORREF textColor;
    COLORREF backColor;
    const char* align;
    bool shownOnPage0;
    bool shownOnPage1;
  } const rows[] = {
      {L"title", L"Static", L"Norvex安装", {28, 14, 420, 44}, kInk, kPaper, "left", true, true},
      {L"closebtn1", L"Button", L"×", {846, 12, 884, 44}, kSystem, kSystem, "center", true, true},
      {L"stepTabLayout", nullptr, nullptr, {}, 0, 0, nullptr, false, false},
      {L"choosePage", nullptr, nullptr, {}, 0, 0, nullptr, false, false},
      {L"Install", L"Static", L"欢迎安装 Norvex 云电脑客户端", {60, 120, 840, 170}, kInk, kPaper, "center", true,
       false},
      {L"InstTip", L"Static", L"安装位置：", {100, 240, 800, 270}, kTip, kPaper, "left", true, false},
      {L"InstPath", L"Edit", L"C:\\Norvex", {100, 276, 676, 308}, kSystem, kSystem, "left", true, false},
      {L"browse", L"Button", L"浏览...", {688, 276, 800, 308}, kSystem, kSystem, "center", true, false},
      {L"BtnOneClick", L"Button", L"一键安装", {330, 400, 570, 452}, kSystem, kSystem, "center", true, false},
      {L"progressPage", nullptr, nullptr, {}, 0, 0, nullptr, false, false},
      {L"textProgress", L"Static", L"正在安装（0%）", {100, 230, 800, 270}, kInk, kPaper, "center", false, true},
      {L"install", L"msctls_progress32", L"", {100, 290, 800, 314}, kSystem, kSystem, "", false, true},
  };

  // Every native window carries the name of one row, and each row's name one window at most.
  std::vector<std::pair<std::wstring, HWND>> named;
  // Each descendant window is paired with its published name, which is empty for a window that has
  // none.
  for (HWND child : ChildWindows(skin)) named.emplace_back(PublishedName(child), child);
  std::set<std::wstring> natives;
  for (const Row& row : rows) {
    if (row.nativeClass != nullptr) natives.insert(row.name);
  }
  // The counts must be equal, and each native row below must find exactly one window. Together
  // these mean no window is unnamed, doubled or left without a row.
  ASSERT_EQ(named.size(), natives.size());
  // The scan covers every entry, so a second window with the same name is reported rather than
  // hidden; the last match is returned.
  auto windowOf = [&named](const wchar_t* name) -> HWND {
    HWND found = nullptr;
    for (const auto& entry : named) {
      if (entry.first == name) {
        EXPECT_EQ(found, nullptr) << "two windows named " << ToUtf8(name);
        found = entry.second;
      }
    }
    return found;
  };

  // Page 0 checks every property of every row. Page 1 is reached through SelectItem(1) and checks
  // only which controls are shown.
  for (int page = 0; page < 2; ++page) {
    if (page == 1) {
      CTabLayoutUI* tabs = dynamic_cast<CTabLayoutUI*>(window.Manager().FindControl(L"stepTabLayout"));
      ASSERT_NE(tabs, nullptr);
      ASSERT_TRUE(tabs->SelectItem(1));
    }
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
      const Row& row = rows[i];
      SCOPED_TRACE(ToUtf8(row.name) + " on page " + std::to_string(page));
      HWND control = windowOf(row.name);
      if (row.nativeClass == nullptr) {
        EXPECT_EQ(control, nullptr) << "a container has no window";
        continue;
      }
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(Shown(control), page == 0 ? row.shownOnPage0 : row.shownOnPage1);
      if (page == 1) continue;

      // Class names are compared without regard to case, as Windows treats them.
      EXPECT_EQ(lstrcmpiW(ClassOf(control).c_str(), row.nativeClass), 0) << ToUtf8(ClassOf(control));
      EXPECT_EQ(TextOf(control), row.text);
      EXPECT_EQ(Describe(ClientRectOf(control)), Describe(row.pos));
      EXPECT_EQ(Alignment(control), row.align);
      // Controls that send a colour message are judged by the skin window's answer. For a kSystem
      // entry, the skin must answer exactly as DefWindowProcW does. Otherwise the text colour,
      // background and brush must all equal the listed colour.
      UINT message = ColorMessage(control);
      if (message != 0) {
        Paint paint = PaintFor(skin, control, message, false);
        Paint system = PaintFor(skin, control, message, true);
        if (row.textColor == kSystem) {
          EXPECT_EQ(paint.text, system.text);
        } else {
          EXPECT_EQ(paint.text, row.textColor);
        }
        if (row.backColor == kSystem) {
          EXPECT_EQ(paint.back, system.back);
          EXPECT_EQ(paint.brush, system.brush);
        } else {
          EXPECT_EQ(paint.back, row.backColor);
          EXPECT_EQ(paint.brush, row.backColor);
        }
      } else {
        // The progress bar sends no colour message, so its bar and background colours are asked
        // for instead. Its row lists kSystem, so both are expected to read CLR_DEFAULT.
        EXPECT_EQ(static_cast<COLORREF>(SendMessageW(control, PBM_GETBARCOLOR, 0, 0)), row.textColor);
        EXPECT_EQ(static_cast<COLORREF>(SendMessageW(control, PBM_GETBKCOLOR, 0, 0)), row.backColor);
      }
      // Only controls with text have a font worth checking, so the progress bar's empty text skips
      // this block.
      if (*row.text != L'\0') {
        LOGFONTW font = {};
        HFONT handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_NE(GetObjectW(handle, sizeof font, &font), 0);
        EXPECT_EQ(std::wstring(font.lfFaceName), L"微软雅黑");
        // A negative lfHeight gives the character height, so -15 means glyphs 15 pixels tall
        // without internal leading.
        EXPECT_EQ(font.lfHeight, -15) << "15 pixels";
      }
    }
  }

  // The progress bar's range and start.
  HWND bar = windowOf(L"install");
  // With wParam TRUE, PBM_GETRANGE returns the low limit; with FALSE, it returns the high one.
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);

  // The window: its size, its background, and the caption strip 0,0,0,56 that moves it.
  RECT frame;
  GetWindowRect(skin, &frame);
  // The layout is expected to size the window to 900 by 600, whatever the 10 by 10 passed to
  // Create.
  EXPECT_EQ(frame.right - frame.left, 900);
  EXPECT_EQ(frame.bottom - frame.top, 600);
  HDC screen = GetDC(nullptr);
  // A memory DC starts with a 1 by 1 monochrome bitmap, so an 8 by 8 screen-compatible bitmap is
  // selected to hold real colours.
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(dc, picture);
  // A non-zero answer means the window erased the background itself, and the pixel at 3,3 must
  // then be the window's background colour.
  EXPECT_NE(SendMessageW(skin, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
  EXPECT_EQ(GetPixel(dc, 3, 3), kPaper);
  // The original bitmap is restored before the new one is deleted, because GDI will not delete a
  // bitmap that is still selected into a DC.
  SelectObject(dc, previous);
  DeleteObject(picture);
  DeleteDC(dc);
  // The points are in client coordinates. The strip covers rows 0 to 55, so y 55 is still caption
  // and y 56 is client. The title over the strip must still move the window, while the close
  // button keeps its clicks.
  struct Hit {
    POINT at;
    LRESULT hit;
    const char* why;
  } const hits[] = {
      {{600, 30}, HTCAPTION, "the strip"},
      {{600, 55}, HTCAPTION, "the strip's last row"},
      {{200, 28}, HTCAPTION, "the title over the strip"},
      {{860, 28}, HTCLIENT, "the close button over the strip"},
      {{600, 56}, HTCLIENT, "below the strip"},
      {{450, 420}, HTCLIENT, "a page"},
  };
  ShowWindow(skin, SW_SHOWNOACTIVATE);  // hidden controls cover nothing
  for (const Hit& h : hits) {
    POINT at = h.at;
    // WM_NCHITTEST takes screen coordinates, so each point is converted first, and MAKELPARAM
    // packs x into the low word and y into the high word.
    ClientToScreen(skin, &at);
    EXPECT_EQ(SendMessageW(skin, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), h.hit) << h.why;
  }
}

}  // namespace
