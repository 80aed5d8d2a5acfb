// Copy benchmark (a plain program, not a test): the installer's copy engine `CopyFolder` beside
// the system's own copy tool, "xcopy /E /I /Q /Y" started as a child process, on the same
// payload in the same run: a few thousand small files in nested folders and a few large files,
// made in a fresh scratch folder of the run's temp folder. Each tool copies the whole payload
// several times into a new folder, the two taking turns at going first; the median counts, and
// a copy counts only when every folder and every file of the payload is in place with its
// size. Beside it, for the detail: each tool on the small files alone and on the large files
// alone, and xcopy on an empty folder (what starting it costs).
//
//   install_copy_bench [runs=7]
//
// Prints a table and RATIO lines; the exit code is 0 unless a copy came out incomplete.
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "payload_copy.h"
#include "process_runner.h"
#include "scratch_tree.h"

namespace {

// The payload: kTopFolders x kSubFolders folders of kFilesPerFolder small files (a few
// hundred bytes to 16 KB, as program files, scripts and resources are), and the large files
// (as the archives and libraries of a real payload are).
const int kTopFolders = 12;
const int kSubFolders = 8;
const int kFilesPerFolder = 32;
const int kLargeFiles = 4;
const size_t kLargeFileBytes = 24u << 20;

struct Payload {
  std::wstring whole;  // holds "small" and "large"
  std::wstring small;
  std::wstring large;
  long entries = 0;  // folders and files below `whole`
  long smallFiles = 0;
  unsigned long long bytes = 0;
};

bool MakePayload(const std::wstring& root, Payload* payload) {
  payload->whole = root + L"\\payload";
  payload->small = payload->whole + L"\\small";
  payload->large = payload->whole + L"\\large";
  unsigned seed = 1;
  for (int top = 0; top < kTopFolders; top++) {
    for (int sub = 0; sub < kSubFolders; sub++) {
      wchar_t folder[64];
      swprintf(folder, 64, L"\\module%02d\\part%02d", top, sub);
      for (int file = 0; file < kFilesPerFolder; file++, seed++) {
        wchar_t name[32];
        swprintf(name, 32, L"\\file%03d.dat", file);
        size_t size = 200 + (seed * 2654435761u) % (16u << 10);
        if (!WriteBytes(payload->small + folder + name, PatternBytes(size, seed))) return false;
        payload->smallFiles++;
        payload->bytes += size;
      }
    }
  }
  for (int file = 0; file < kLargeFiles; file++) {
    wchar_t name[32];
    swprintf(name, 32, L"\\archive%d.pak", file);
    if (!WriteBytes(payload->large + name, PatternBytes(kLargeFileBytes, 1000 + file))) {
      return false;
    }
    payload->bytes += kLargeFileBytes;
  }
  payload->entries = 2 + kTopFolders + kTopFolders * kSubFolders + payload->smallFiles + kLargeFiles;
  return true;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

// The installer's own way: the target folder made first, then the engine into it.
std::optional<double> TimeCopyFolder(const std::wstring& source, const std::wstring& target) {
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  SHCreateDirectoryExW(nullptr, target.c_str(), nullptr);
  int copied = CopyFolder(source, target, FALSE);
  QueryPerformanceCounter(&end);
  if (!copied) return std::nullopt;
  return Seconds(start, end);
}

std::wstring XcopyPath() {
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, length) + L"\\xcopy.exe";
}

// From the start of the child to its exit; nothing when it failed or did not end in time.
std::optional<double> TimeXcopy(const std::wstring& source, const std::wstring& target) {
  LaunchSpec request;
  request.program = XcopyPath();
  request.args = {source, target, L"/E", L"/I", L"/Q", L"/Y"};
  request.captureStdout = true;
  request.captureStderr = true;
  ChildProcess xcopy;
  std::string error;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  if (!xcopy.Start(request, &error)) {
    printf("xcopy does not start: %s\n", error.c_str());
    return std::nullopt;
  }
  std::optional<DWORD> code = xcopy.WaitExit(600000);
  QueryPerformanceCounter(&end);
  if (!code.has_value() || *code != 0) {
    printf("xcopy %s: %s\n", code.has_value() ? "failed" : "did not end in 600 s",
           xcopy.Output(1000).c_str());
    return std::nullopt;
  }
  return Seconds(start, end);
}

enum Tool { COPY_FOLDER, XCOPY };
const char* const kToolNames[] = {"CopyFolder", "xcopy /E /I /Q /Y"};

struct Part {
  const char* name;
  std::wstring source;
  std::vector<double> times[2];  // by Tool
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One copy of `part` by `tool` into a new folder below `root`, checked and removed again.
bool CopyOnce(Tool tool, const std::wstring& root, Part* part) {
  static int copies = 0;
  wchar_t name[32];
  swprintf(name, 32, L"\\copy%04d", ++copies);
  const std::wstring target = root + name;
  std::optional<double> seconds = tool == COPY_FOLDER ? TimeCopyFolder(part->source, target)
                                                      : TimeXcopy(part->source, target);
  bool complete = seconds.has_value() && PayloadInPlace(part->source, target);
  RemoveTree(target);
  if (!complete) {
    printf("%s did not copy the %s completely\n", kToolNames[tool], part->name);
    return false;
  }
  part->times[tool].push_back(*seconds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // On a busy machine some copies of either tool take twice as long as the rest; with seven
  // runs a few of those do not move the median.
  int runs = 7;
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "runs=", 5) == 0) runs = std::max(1, atoi(argv[i] + 5));
  }
  ScratchFolder scratch;
  Payload payload;
  if (!MakePayload(scratch.Path(), &payload)) {
    printf("the payload cannot be written below %ls\n", scratch.Path().c_str());
    return 1;
  }
  const std::wstring empty = scratch / L"empty";
  MakeFolders(empty);

  Part parts[] = {
      {"whole payload", payload.whole, {}},
      {"small files", payload.small, {}},
      {"large files", payload.large, {}},
      {"empty folder", empty, {}},
  };
  for (int run = 0; run < runs; run++) {
    for (Part& part : parts) {
      Tool first = run % 2 == 0 ? COPY_FOLDER : XCOPY;
      Tool second = first == COPY_FOLDER ? XCOPY : COPY_FOLDER;
      if (!CopyOnce(first, scratch.Path(), &part)) return 1;
      if (!CopyOnce(second, scratch.Path(), &part)) return 1;
    }
  }

  printf("Copy: CopyFolder beside xcopy /E /I /Q /Y (a child process) on the same payload,\n");
  printf("%ld small files in %d nested folders and %d files of %u MB, %.1f MB in all;\n",
         payload.smallFiles, kTopFolders + kTopFolders * kSubFolders, kLargeFiles,
         static_cast<unsigned>(kLargeFileBytes >> 20), payload.bytes / 1048576.0);
  printf("median of %d runs each, seconds (fastest and slowest in brackets)\n", runs);
  printf("  %-14s %26s %26s %8s\n", "", kToolNames[COPY_FOLDER], kToolNames[XCOPY], "ratio");
  for (const Part& part : parts) {
    double medians[2];
    char cells[2][64];
    for (int tool = 0; tool < 2; tool++) {
      const std::vector<double>& times = part.times[tool];
      medians[tool] = Median(times);
      snprintf(cells[tool], sizeof(cells[tool]), "%.3f (%.3f-%.3f)", medians[tool],
               *std::min_element(times.begin(), times.end()),
               *std::max_element(times.begin(), times.end()));
    }
    printf("  %-14s %26s %26s %8.2f\n", part.name, cells[COPY_FOLDER], cells[XCOPY],
           medians[XCOPY] > 0 ? medians[COPY_FOLDER] / medians[XCOPY] : 0);
  }
  const char* kBench = "installer copy";
  const char* kCompared[] = {
      "whole payload, median time: CopyFolder / xcopy /E /I /Q /Y (child process)",
      "small files alone, median time: CopyFolder / xcopy",
      "large files alone, median time: CopyFolder / xcopy"};
  for (int part = 0; part < 3; part++) {
    PrintRatio(kBench, kCompared[part], Median(parts[part].times[COPY_FOLDER]) * 1000,
               Median(parts[part].times[XCOPY]) * 1000, "ms");
  }
  return 0;
}
