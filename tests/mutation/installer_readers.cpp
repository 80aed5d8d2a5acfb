/*
 * Feeds the installer's skin files and its Config.ini, one mutated input at a time, to the code
 * that reads them, as rows the mutation runner drives. The skin rows parse guarded bytes through
 * Parse, which checks that the result, its error text and the tree agree. The layout rows then
 * build controls from the tree: one with a paint manager alone, one on a real host window whose
 * leftover windows are counted. The Config.ini row writes the input as the old file, has the
 * installer record a root into it, and checks the reported result against what reads back.
 */
#include "installer_readers.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "config_file.h"
#include "control_ui.h"
#include "dialog_builder.h"
#include "paint_manager_ui.h"
#include "scratch_tree.h"
#include "skin_xml.h"

namespace {

// The shipped file comes first and the extra texts follow it; when the shipped file reads back
// empty the whole corpus is empty, extras included, and the runner records that as its one
// finding.
std::vector<ChunkedInput> SkinFiles(std::initializer_list<std::string> extra, const wchar_t* installerFile) {
  std::vector<ChunkedInput> corpus;
  std::string shipped = ReadSharedFile(std::wstring(SKIN_DIR) + L"\\" + installerFile);
  if (shipped.empty()) return corpus;
  corpus.push_back(LinesOf(shipped));
  for (const std::string& text : extra) corpus.push_back(LinesOf(text));
  return corpus;
}

MutationShape SkinShape() {
  MutationShape shape;
  // Chunks of at most 8192 bytes, at most 256 of them, and a joined input of at most 32768 bytes;
  // the runner sizes its guarded slots from these numbers.
  shape.maxChunkBytes = 8192;
  shape.maxChunks = 256;
  shape.maxInputBytes = 32768;
  // Tokens the mutator splices in: markup delimiters, character references at and past the largest
  // code point or with too many digits, raw byte sequences, the installer's element names, and
  // attributes whose numbers overflow or whose colours are malformed.
  shape.tokens = {"<", ">", "/>", "</", "<!--", "-->", "<?", "?>", "<!DOCTYPE", "\"", "'", "=", "&", ";",
                  "&amp;", "&lt;", "&#", "&#x", "&#0;", "&#xD800;", "&#x10FFFF;", "&#x110000;", "&#99999999999;",
                  "\xEF\xBB\xBF", "\xC3\x28", "\xF4\x90\x80\x80", "<Window>", "</Window>", "<Label/>",
                  "<Container>", "</Container>", "<TabLayout selectedid=\"9\">", "<Progress min=\"5\" max=\"-5\"/>",
                  "<Slider/>", " name=\"InstPath\"", " pos=\"1,2,3\"", " pos=\"-2147483648,0,2147483647,99999999999\"",
                  " size=\"0,0\"", " bkcolor=\"#FFFFFFFFF\"", " bkcolor=\"#\"", " textcolor=\"#12345G\"",
                  " fontsize=\"-99999999999\"", " font=\"" + std::string(64, 'f') + "\"", " visible=\"false\"",
                  " selectedid=\"-1\"", std::string(80, '<')};
  return shape;
}

// Parses the bytes as they lie before the guard; false when they are no skin document.
bool Parse(const ChunkedInput& input, MutationFeed& feed, SkinXmlNode* root) {
  // The joined bytes end where the guarded page begins, so a parser reading one byte past the
  // document faults instead of reading other memory; a null buffer was already recorded as a
  // failure by Guarded.
  const Bytes bytes = JoinChunks(input);
  const uint8_t* text = feed.Guarded(bytes);
  if (text == nullptr) return false;
  std::string error;
  bool parsed = ParseSkinXml(std::string_view(reinterpret_cast<const char*>(text), bytes.size()), root, &error);
  // Three rules for every input: success exactly when no error text was given, a refused document
  // leaves the root with no name and no children, and an accepted one has a root name.
  if (parsed != error.empty()) feed.Fail("a result and its reason disagree");
  if (!parsed && (!root->name.empty() || !root->children.empty())) feed.Fail("a refused document left a tree");
  if (parsed && root->name.empty()) feed.Fail("a document without a root's name");
  if (parsed) feed.Count("read");
  return parsed;
}

// --- "res.xml": read and checked for form.

std::vector<ChunkedInput> ResourceListCorpus() {
  return SkinFiles({"<Res><Image name=\"bg.png\"/></Res>"}, L"res.xml");
}

void FeedResourceList(const ChunkedInput& input, MutationFeed& feed) {
  SkinXmlNode root;
  Parse(input, feed, &root);
}

// --- "DlgMain.xml": read, then its controls made with their attributes, as the window does
// before it makes their native windows.

std::vector<ChunkedInput> LayoutCorpus() {
  return SkinFiles({"<Window size=\"400,300\" caption=\"0,0,0,30\" bkcolor=\"#F0F0F0\" font=\"Tahoma\" fontsize=\"13\">\n"
                    "  <HorizontalLayout name=\"row\">\n"
                    "    <Text name=\"status\" pos=\"10,40,390,64\" text=\"&#20013;&amp;\" align=\"right\"/>\n"
                    "    <Control name=\"spare\" visible=\"false\" enabled=\"true\"/>\n"
                    "  </HorizontalLayout>\n"
                    "</Window>\n"},
                   L"DlgMain.xml");
}

// Counts each control depth first, itself included; past 1000 levels the walk stops there, and a
// child that is null or whose parent pointer names another control is reported and not descended
// into.
int CountControls(CControlUI* control, int depth, MutationFeed& feed) {
  if (depth > 1000) {
    feed.Fail("a control tree deeper than any layout");
    return 0;
  }
  int count = 1;
  for (int i = 0; i < control->GetCount(); ++i) {
    CControlUI* item = control->GetItemAt(i);
    if (item == nullptr || item->GetParent() != control) {
      feed.Fail("a control that is not its container's");
      continue;
    }
    count += CountControls(item, depth + 1, feed);
  }
  return count;
}

void FeedLayout(const ChunkedInput& input, MutationFeed& feed) {
  SkinXmlNode window;
  if (!Parse(input, feed, &window)) return;
  CPaintManagerUI manager;
  std::string error;
  // The tree is deleted at the end while the manager it was built against is still in scope.
  CControlUI* root = CDialogBuilder().Create(window, &manager, &error);
  if (root == nullptr) {
    if (error.empty()) feed.Fail("a layout refused without a reason");
    return;
  }
  CountControls(root, 0, feed);
  feed.Count("built");
  delete root;
}

// --- "DlgMain.xml" as the window takes it: the controls' native windows made on a window of
// the test's, the controls the installer binds looked up as it does, the progress page shown,
// and the window destroyed with nothing of it left.

const wchar_t kHostClass[] = L"MutationSkinHost";
HWND g_host = nullptr;

// Runs once before the run: gives the UI library the module handle and registers the class every
// input's host window is made from.
void BeginWindowedLayout() {
  CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kHostClass;
  RegisterClassW(&windowClass);
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

void FeedWindowedLayout(const ChunkedInput& input, MutationFeed& feed) {
  SkinXmlNode window;
  if (!Parse(input, feed, &window)) return;
  g_host = CreateWindowExW(0, kHostClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 900, 600, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (g_host == nullptr) {
    feed.Fail("no window to build on, error " + std::to_string(GetLastError()));
    return;
  }
  {
    // Scoped so that the manager is destroyed after DestroyWindow and ReapObjects and before the
    // windows left on the thread are counted.
    CPaintManagerUI manager;
    manager.Init(g_host);
    std::string error;
    CControlUI* root = CDialogBuilder().Create(window, &manager, &error);
    // The root is deleted here only when building or attaching failed; an attached root is not
    // deleted by this function.
    if (root != nullptr && manager.AttachDialog(root)) {
      feed.Count("shown");
      // Selecting the second page and back exercises a page change; dynamic_cast skips a control
      // of that name that is not a tab layout, as it does for the progress bar below.
      if (auto* steps = dynamic_cast<CTabLayoutUI*>(manager.FindControl(L"stepTabLayout"))) {
        steps->SelectItem(1);
        steps->SelectItem(0);
      }
      if (auto* progress = dynamic_cast<CProgressUI*>(manager.FindControl(L"install"))) progress->SetValue(50);
      for (const wchar_t* name : {L"textProgress", L"BtnOneClick", L"browse", L"closebtn1", L"InstPath", L"InstTip"}) {
        if (CControlUI* control = manager.FindControl(name)) {
          control->SetText(L"50%");
          control->GetText();
          control->SetEnabled(false);
        }
      }
    } else {
      delete root;
    }
    DestroyWindow(g_host);
    manager.ReapObjects();
  }
  g_host = nullptr;
  int left = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&left));
  if (left != 0) feed.Fail(std::to_string(left) + " windows left");
}

// --- "Config.ini": whatever an earlier install (or anything else) left in the file, the
// installer's record goes into it and reads back.

ScratchFolder* g_scratch = nullptr;
std::wstring g_configFile;
const wchar_t* const kRoots[] = {L"C:\\Norvex\\QuelinYun", L"D:\\Program Files (x86)\\云电脑\\QuelinYun",
                                 L"E:\\a\\QuelinYun"};

void BeginConfigFile() {
  g_scratch = new ScratchFolder();
  MakeFolders(*g_scratch / L"Install");
  g_configFile = *g_scratch / L"Install\\Config.ini";
}

void EndConfigFile() {
  // All-null arguments flush the profile functions' cached copy of the file, so none outlives the
  // scratch folder deleted next.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_configFile.c_str());
  delete g_scratch;
  g_scratch = nullptr;
}

std::vector<ChunkedInput> ConfigFileCorpus() {
  return {LinesOf("[config]\r\nroot=C:\\Norvex\\QuelinYun\r\n"),
          LinesOf("[other]\r\nkey=value\r\n\r\n[config]\r\nroot=D:\\old\\QuelinYun\r\nversion=3\r\n"),
          LinesOf("; kept by the launcher\r\n[config]\r\n"), LinesOf("")};
}

MutationShape ConfigFileShape() {
  MutationShape shape;
  shape.maxChunkBytes = 2048;
  shape.maxChunks = 64;
  shape.maxInputBytes = 8192;
  shape.tokens = {"[", "]", "=", "\r\n", "\n", "\r", ";", "[config]", "[CONFIG]", "root=", "ROOT = ", "\xEF\xBB\xBF",
                  std::string("\xFF\xFE", 2), std::string("\xFE\xFF", 2), std::string("\0", 1), "[config", "root"};
  return shape;
}

void FeedConfigFile(const ChunkedInput& input, MutationFeed& feed) {
  const Bytes bytes = JoinChunks(input);
  HANDLE file = CreateFileW(g_configFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    feed.Fail("the old Config.ini could not be made");
    return;
  }
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // The cache is flushed after the raw write and again after the installer's write, so each
  // profile call sees the bytes on disk, not a copy cached from an earlier input.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_configFile.c_str());

  // The root varies with the input's number: input 7 takes 7 % 3 = 1, the second root, so paths
  // with spaces and non-ASCII text are all tried.
  const wchar_t* root = kRoots[feed.Index() % (sizeof kRoots / sizeof kRoots[0])];
  const int recorded = WriteInstallRoot(g_configFile.c_str(), root);
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, g_configFile.c_str());
  wchar_t read[1024] = {0};
  // A missing section or key gives the empty default, which never equals a root; a value longer
  // than the buffer comes back cut short and does not match either.
  GetPrivateProfileStringW(CONFIG_FILE_SECTION, CONFIG_FILE_KEY_ROOT, L"", read, 1024, g_configFile.c_str());
  const bool readsBack = wcscmp(read, root) == 0;
  // A file the profile functions cannot keep the record in is a failed install, never a false
  // success.
  if (recorded == 1 && !readsBack) feed.Fail("the record was reported written and does not read back");
  if (recorded != 1 && readsBack) feed.Fail("the record reads back and was reported not written");
  if (recorded != 1) feed.Count("not written");
}

// The reset of readers that keep no state between inputs.
void Nothing() {}

}  // namespace

// Fields in MutationReader order: name, corpus, shape, begin, end, feed, reset, inputs before
// scaling, and whether heap blocks the feed leaves are counted.
const MutationReader kResourceListReader = {
    "res.xml", ResourceListCorpus, SkinShape, nullptr, nullptr, FeedResourceList, Nothing, 100000, true};
const MutationReader kLayoutReader = {
    "DlgMain.xml", LayoutCorpus, SkinShape, nullptr, nullptr, FeedLayout, Nothing, 100000, true};
// Native windows for every input: far fewer inputs than the layout without them.
const MutationReader kWindowedLayoutReader = {
    "DlgMain.xml, in a window", LayoutCorpus, SkinShape, BeginWindowedLayout, nullptr, FeedWindowedLayout, Nothing,
    2000, true};
// Written and read back through the profile functions, which open the file for every call:
// a few hundred inputs a second.
const MutationReader kConfigFileReader = {
    "Config.ini", ConfigFileCorpus, ConfigFileShape, BeginConfigFile, EndConfigFile, FeedConfigFile, Nothing,
    5000, true};
