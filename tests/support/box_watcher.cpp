#include "box_watcher.h"

#include <tlhelp32.h>

#include "text_utf8.h"

namespace {

// Message boxes belong to another process: WM_GETTEXT is sent (GetWindowText does not fetch a
// foreign control's text), with a time-out so a stuck program cannot stall the watcher.
std::wstring ControlText(HWND control)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return std::wstring();
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                             SMTO_ABORTIFHUNG, 2000, &copied))
        return std::wstring();
    text.resize(copied < length ? copied : length);
    return text;
}

std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[64] = {};
    int length = GetClassNameW(hwnd, name, 64);
    return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring CaptionOf(HWND hwnd)
{
    int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, &text[0], length + 1)));
    return text;
}

bool IsSameClass(const std::wstring& name, const wchar_t* wanted)
{
    return CompareStringOrdinal(name.c_str(), -1, wanted, -1, TRUE) == CSTR_EQUAL;
}

struct ChildScan {
    std::vector<std::wstring> statics;
    std::vector<BoxButton> buttons;
    std::vector<HWND> buttonWindows;
};

BOOL CALLBACK ScanChild(HWND child, LPARAM param)
{
    ChildScan* scan = reinterpret_cast<ChildScan*>(param);
    if (!IsWindowVisible(child))
        return TRUE;
    std::wstring cls = ClassOf(child);
    if (IsSameClass(cls, L"Button")) {
        scan->buttons.push_back(BoxButton{GetDlgCtrlID(child), ControlText(child)});
        scan->buttonWindows.push_back(child);
    } else if (IsSameClass(cls, L"Static")) {
        // The icon beside the text is a static control too; it has no text to offer.
        LONG type = GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK;
        if (type == SS_ICON || type == SS_BITMAP || type == SS_ENHMETAFILE)
            return TRUE;
        std::wstring text = ControlText(child);
        if (!text.empty())
            scan->statics.push_back(text);
    }
    return TRUE;
}

struct TopLevelScan {
    const std::set<DWORD>* pids;
    std::vector<std::pair<HWND, DWORD>> boxes;
};

BOOL CALLBACK ScanTopLevel(HWND hwnd, LPARAM param)
{
    TopLevelScan* scan = reinterpret_cast<TopLevelScan*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (scan->pids->count(pid) == 0)
        return TRUE;
    // A dialog turns visible only after WM_INITDIALOG, when its text and buttons are final.
    if (!IsWindowVisible(hwnd) || ClassOf(hwnd) != L"#32770")
        return TRUE;
    scan->boxes.emplace_back(hwnd, pid);
    return TRUE;
}

}  // namespace

std::string BoxButton::TextUtf8() const { return ToUtf8(text); }
std::string BoxRecord::CaptionUtf8() const { return ToUtf8(caption); }
std::string BoxRecord::TextUtf8() const { return ToUtf8(text); }
std::string BoxRecord::OwnerCaptionUtf8() const { return ToUtf8(ownerCaption); }

bool BoxRecord::HasButton(int id) const
{
    for (const BoxButton& button : buttons) {
        if (button.id == id)
            return true;
    }
    return false;
}

BoxWatcher::BoxWatcher(DWORD pid, BoxWatchOptions options)
    : pid_(pid), options_(std::move(options)), started_(std::chrono::steady_clock::now())
{
    thread_ = std::thread(&BoxWatcher::Run, this);
}

BoxWatcher::~BoxWatcher() { Stop(); }

void BoxWatcher::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

bool BoxWatcher::WaitForBoxes(size_t count, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return boxes_.size() >= count; });
}

std::vector<BoxRecord> BoxWatcher::Boxes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

void BoxWatcher::Run()
{
    for (;;) {
        Poll();
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(options_.pollMs), [this] { return stop_; }))
            return;
    }
}

std::set<DWORD> BoxWatcher::WatchedPids() const
{
    std::set<DWORD> pids = {pid_};
    if (!options_.includeDescendants)
        return pids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return pids;
    std::vector<std::pair<DWORD, DWORD>> parentOf;  // (pid, parent pid)
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        parentOf.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    CloseHandle(snapshot);
    // Grow the set until nothing is added: the snapshot may list a child before its parent.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf) {
            if (pids.count(parent) && !pids.count(pid)) {
                pids.insert(pid);
                grew = true;
            }
        }
    }
    return pids;
}

int BoxWatcher::ChooseAnswer(const BoxRecord& box)
{
    if (scriptIndex_ < options_.answers.size())
        return options_.answers[scriptIndex_++];
    if (box.HasButton(IDOK))
        return IDOK;
    if (box.buttons.size() == 1)
        return box.buttons[0].id;
    return 0;
}

void BoxWatcher::Poll()
{
    std::set<DWORD> pids = WatchedPids();
    TopLevelScan scan{&pids, {}};
    EnumWindows(ScanTopLevel, reinterpret_cast<LPARAM>(&scan));

    // Forget boxes that have closed, so a handle that comes back is a new box.
    for (auto it = known_.begin(); it != known_.end();)
        it = IsWindow(*it) ? std::next(it) : known_.erase(it);

    for (const auto& [hwnd, pid] : scan.boxes) {
        if (known_.count(hwnd))
            continue;
        ChildScan children;
        EnumChildWindows(hwnd, ScanChild, reinterpret_cast<LPARAM>(&children));
        // A program's own dialog is a "#32770" window too; a message box always has a button.
        if (children.buttons.empty())
            continue;
        known_.insert(hwnd);

        BoxRecord box;
        box.hwnd = hwnd;
        box.pid = pid;
        box.threadId = GetWindowThreadProcessId(hwnd, nullptr);
        box.seenAt =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
        box.caption = CaptionOf(hwnd);
        box.owner = GetWindow(hwnd, GW_OWNER);
        if (box.owner)
            box.ownerCaption = CaptionOf(box.owner);
        box.topmost = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;

        box.buttons = children.buttons;
        // Windows gives the text control of a message box the id 0xFFFF; other
        // implementations number it differently, so any text-bearing static will do.
        if (HWND textControl = GetDlgItem(hwnd, 0xFFFF))
            box.text = ControlText(textControl);
        if (box.text.empty()) {
            for (size_t i = 0; i < children.statics.size(); ++i)
                box.text += (i ? L"\n" : L"") + children.statics[i];
        }

        box.wanted = ChooseAnswer(box);
        for (size_t i = 0; i < children.buttons.size(); ++i) {
            if (box.wanted != 0 && children.buttons[i].id == box.wanted) {
                // WM_COMMAND to the dialog, as the button would send it: BM_CLICK depends on
                // the box being the active window, which a box in another process may not be.
                if (PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(box.wanted, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(children.buttonWindows[i])))
                    box.answered = box.wanted;
                break;
            }
        }

        std::lock_guard<std::mutex> lock(mutex_);
        boxes_.push_back(std::move(box));
        changed_.notify_all();
    }
}
