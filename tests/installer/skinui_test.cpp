// The skin UI layer: its XML reader, and a skin window built from a layout file, driven
// through its native controls as a user (or a tool outside the process) would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <thread>
#include <vector>

#include "box_watcher.h"
#include "control_ui.h"
#include "paint_manager_ui.h"
#include "resource_manager.h"
#include "scratch_tree.h"
#include "skin_xml.h"
#include "window_impl_base.h"

namespace {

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
    EXPECT_EQ(c.ok, ParseSkinXml(c.text, &root, &error)) << c.name << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }

  SkinXmlNode root;
  ASSERT_TRUE(ParseSkinXml("<W t=\"&lt;&#20013;\xE6\x96\x87\"><L n='a'/><L n='b'><X/></L></W>", &root, nullptr));
  EXPECT_EQ(root.name, L"W");
  ASSERT_NE(root.Attribute(L"t"), nullptr);
  EXPECT_EQ(std::wstring(root.Attribute(L"t")), L"<中文");
  EXPECT_EQ(root.Attribute(L"missing"), nullptr);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(std::wstring(root.children[1].Attribute(L"n")), L"b");
  EXPECT_EQ(root.children[1].children.size(), 1u);
}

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
  explicit TestSkinWindow(const wchar_t* skinFile) : m_skinFile(skinFile) {}
  void Notify(TNotifyUI& msg) override {
    m_notes.push_back(std::wstring(msg.sType.GetData()) + L":" + msg.pSender->GetName().GetData());
  }
  CPaintManagerUI& Manager() { return m_PaintManager; }
  std::vector<std::wstring> m_notes;
  bool m_initialised = false;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"SkinUiTestWindow"; }
  CDuiString GetSkinFile() override { return m_skinFile; }
  void InitWindow() override { m_initialised = true; }

 private:
  const wchar_t* m_skinFile;
};

bool Shown(CControlUI* control) {
  return (GetWindowLongW(control->GetNativeWindow(), GWL_STYLE) & WS_VISIBLE) != 0;
}

class SkinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    CPaintManagerUI::SetResourceType(UILIB_FILE);
    CPaintManagerUI::SetResourcePath(m_skin.Path().c_str());
    ASSERT_TRUE(WriteBytes(m_skin / L"layout.xml", kLayout));
    ASSERT_TRUE(WriteBytes(m_skin / L"res.xml", "<Res><Image name=\"bg.png\"/></Res>"));
    ASSERT_TRUE(WriteBytes(m_skin / L"broken.xml", "<Window><Label></Window>"));
    ASSERT_TRUE(WriteBytes(m_skin / L"unknown.xml", "<Window><Slider name=\"s\"/></Window>"));
  }

  ScratchFolder m_skin;
};

TEST_F(SkinWindowTest, ResourceListIsCheckedForForm) {
  EXPECT_TRUE(CResourceManager::GetInstance()->LoadResource(L"res.xml", nullptr));
  EXPECT_FALSE(CResourceManager::GetInstance()->LoadResource(L"broken.xml", nullptr));
  EXPECT_FALSE(CResourceManager::GetInstance()->LoadResource(L"absent.xml", nullptr));
  EXPECT_FALSE(CResourceManager::GetInstance()->LoadResource(STRINGorID(101u), nullptr));
}

TEST_F(SkinWindowTest, ControlsAreNativeNamedAndNotifyClicks) {
  TestSkinWindow window(L"layout.xml");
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
  EXPECT_EQ(manager.FindControl(L"nothing"), nullptr);
  EXPECT_EQ(manager.FindControl(L""), nullptr);

  // Names travel with the native windows, for tools outside the process.
  ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(go->GetNativeWindow(), DUI_CONTROL_NAME_PROPERTY)));
  wchar_t name[256] = {0};
  ASSERT_NE(GlobalGetAtomNameW(atom, name, 256), 0u);
  EXPECT_EQ(ControlNameFromAtomText(name), L"go");
  for (const wchar_t* sample : {L"Install", L"install", L"名字", L""}) {
    EXPECT_EQ(ControlNameFromAtomText(ControlNameAtomText(sample)), sample);
  }
  EXPECT_NE(ControlNameAtomText(L"Install"), ControlNameAtomText(L"install"));

  // Text: what the user typed is what the control reports.
  EXPECT_EQ(std::wstring(path->GetText().GetData()), L"C:\\start");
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

  DestroyWindow(window.GetHWND());
  EXPECT_EQ(window.GetHWND(), nullptr);
}

TEST_F(SkinWindowTest, LayoutThatCannotBeBuiltRefusesTheWindowWithABox) {
  for (const wchar_t* skin : {L"broken.xml", L"unknown.xml", L"absent.xml"}) {
    BoxWatcher watcher(GetCurrentProcessId());
    HWND made = reinterpret_cast<HWND>(1);
    std::thread creator([&] {
      TestSkinWindow window(skin);
      made = window.Create(nullptr, L"skin test", WS_POPUP, 0, 0, 0, 10, 10);
    });
    ASSERT_TRUE(watcher.WaitForBoxes(1, 15000)) << ToUtf8(skin);
    creator.join();
    EXPECT_EQ(made, nullptr) << ToUtf8(skin);
    std::vector<BoxRecord> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].TextUtf8().find(ToUtf8(skin)), std::string::npos) << boxes[0].TextUtf8();
  }
}

}  // namespace
