// A small GUI program that shows message boxes and ends with exit(code), where the code
// tells which button was pressed: the subject on which the box watcher is proven.
//
//   boxdemo yesno                          "提示" box, Yes/No, system-modal, no owner:
//                                          exit 7 on IDYES, 3 on IDNO
//   boxdemo ask BUTTONS CAPTION TEXT       BUTTONS: ok, okcancel, yesno, yesnocancel,
//                                          retrycancel, abortretryignore; exit 100 + answer
//   boxdemo twice                          two boxes in a row (OK/Cancel, then Yes/No):
//                                          exit 10 * first answer + second answer
//   boxdemo owned                          OK/Cancel box owned by a visible window of its
//                                          own; exit 100 + answer
//   boxdemo where NAME                     box with the working folder as caption and the
//                                          value of variable NAME as text; exit 100 + answer
//   boxdemo exit CODE                      no box, exit CODE
//   boxdemo hang                           no box, never ends
// A bad command line exits with 64.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

const int kBadUsage = 64;

struct ButtonSet {
    const wchar_t* name;
    UINT type;
};

const ButtonSet kButtonSets[] = {
    {L"ok", MB_OK},
    {L"okcancel", MB_OKCANCEL},
    {L"yesno", MB_YESNO},
    {L"yesnocancel", MB_YESNOCANCEL},
    {L"retrycancel", MB_RETRYCANCEL},
    {L"abortretryignore", MB_ABORTRETRYIGNORE},
};

[[noreturn]] void ShowYesNo()
{
    int answer = MessageBoxW(nullptr, L"网络波动导致连接断开，请重新连接(0x5003)。", L"提示",
                             MB_YESNO | MB_SYSTEMMODAL);
    std::exit(answer == IDYES ? 7 : answer == IDNO ? 3 : 99);
}

[[noreturn]] void Ask(const wchar_t* buttons, const wchar_t* caption, const wchar_t* text)
{
    for (const ButtonSet& set : kButtonSets) {
        if (std::wcscmp(set.name, buttons) == 0)
            std::exit(100 + MessageBoxW(nullptr, text, caption, set.type));
    }
    std::exit(kBadUsage);
}

[[noreturn]] void Twice()
{
    int first = MessageBoxW(nullptr, L"第一个对话框", L"提示", MB_OKCANCEL);
    int second = MessageBoxW(nullptr, L"第二个对话框", L"错误", MB_YESNO);
    std::exit(10 * first + second);
}

[[noreturn]] void Owned(HINSTANCE instance)
{
    WNDCLASSW cls = {};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = instance;
    cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = L"BoxDemoOwner";
    RegisterClassW(&cls);
    HWND owner = CreateWindowExW(0, cls.lpszClassName, L"boxdemo owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 100, 100, 400, 300, nullptr, nullptr, instance, nullptr);
    if (!owner)
        std::exit(kBadUsage);
    std::exit(100 + MessageBoxW(owner, L"窗口拥有的对话框", L"错误", MB_OKCANCEL));
}

[[noreturn]] void Where(const wchar_t* name)
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring value(32767, L'\0');
    value.resize(GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size())));
    std::exit(100 + MessageBoxW(nullptr, value.c_str(), folder, MB_OK));
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2)
        std::exit(kBadUsage);
    std::wstring mode = argv[1];
    if (mode == L"yesno")
        ShowYesNo();
    if (mode == L"ask" && argc == 5)
        Ask(argv[2], argv[3], argv[4]);
    if (mode == L"twice")
        Twice();
    if (mode == L"owned")
        Owned(instance);
    if (mode == L"where" && argc == 3)
        Where(argv[2]);
    if (mode == L"exit" && argc == 3)
        std::exit(_wtoi(argv[2]));
    if (mode == L"hang") {
        for (;;)
            Sleep(INFINITE);
    }
    std::exit(kBadUsage);
}
