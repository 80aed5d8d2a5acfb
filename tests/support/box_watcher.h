// Watches another process for message boxes (top-level "#32770" dialogs with a button), records what each
// one shows and answers it from a script, so tests check boxes from outside the program.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct BoxButton {
    int id = 0;
    std::wstring text;
    std::string TextUtf8() const;
};

struct BoxRecord {
    HWND hwnd = nullptr;
    DWORD pid = 0;  // the process that owns the box
    DWORD threadId = 0;  // the thread that shows it
    std::wstring caption;
    std::wstring text;
    HWND owner = nullptr;  // GW_OWNER; null for a box shown without a parent window
    std::wstring ownerCaption;
    bool topmost = false;  // WS_EX_TOPMOST, as system-modal boxes are
    std::vector<BoxButton> buttons;
    int wanted = 0;    // the answer the script or the default rule chose; 0 when none applied
    int answered = 0;  // the button pressed; 0 when the box was left open
    std::chrono::milliseconds seenAt{0};  // since the watcher started

    std::string CaptionUtf8() const;
    std::string TextUtf8() const;
    std::string OwnerCaptionUtf8() const;
    bool HasButton(int id) const;
};

struct BoxWatchOptions {
    // The n-th box gets answers[n]. Past the end of the script: IDOK when the box has it,
    // else its only button, else the box stays open. 0 leaves that box open on purpose.
    std::vector<int> answers;
    DWORD pollMs = 50;
    // Also watch the processes the watched one starts (and theirs).
    bool includeDescendants = true;
};

class BoxWatcher {
public:
    BoxWatcher(DWORD pid, BoxWatchOptions options = {});
    ~BoxWatcher();  // stops and joins the watching thread
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    // True once at least count boxes were seen, false after timeoutMs without them.
    bool WaitForBoxes(size_t count, DWORD timeoutMs);
    std::vector<BoxRecord> Boxes() const;
    void Stop();

private:
    void Run();
    void Poll();
    std::set<DWORD> WatchedPids() const;
    int ChooseAnswer(const BoxRecord& box);

    const DWORD pid_;
    const BoxWatchOptions options_;
    const std::chrono::steady_clock::time_point started_;
    size_t scriptIndex_ = 0;       // watching thread only
    std::set<HWND> known_;         // watching thread only: boxes already recorded and still there

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BoxRecord> boxes_;
    bool stop_ = false;
    std::thread thread_;
};
