#include "platform/process.h"

#include <algorithm>

// windows.h (through win32_support.h) must come before shellapi.h.
#include "platform/win32_support.h"

#include <shellapi.h>

namespace orvane {
namespace {

// WriteConsoleW on older Windows fails for large buffers (the console's
// shared heap is 64 KB); stay well below that and never split a surrogate
// pair between two calls.
constexpr std::size_t kConsoleChunk = 8192;

void write_console(HANDLE console, std::string_view utf8) {
  const std::wstring wide = win32::wide_from_utf8(utf8);
  std::size_t done = 0;
  while (done < wide.size()) {
    std::size_t chunk = std::min(wide.size() - done, kConsoleChunk);
    if (done + chunk < wide.size() && IS_HIGH_SURROGATE(wide[done + chunk - 1])) --chunk;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(chunk), &written, nullptr) || written == 0) {
      win32::throw_last_error("写入控制台失败");
    }
    done += written;
  }
}

void write_bytes(HANDLE file, std::string_view bytes, const char* what) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) win32::throw_last_error(what);
    done += written;
  }
}

void write_standard_stream(DWORD which, std::string_view utf8, const char* what) {
  // A program started without a console (detached, or by a service) has no
  // standard streams; there is nowhere to write then.
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
  // A console shows bytes in its own code page (437 or 936, rarely UTF-8),
  // so it gets UTF-16; a file or a pipe gets the UTF-8 bytes unchanged.
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    write_console(handle, utf8);
  } else {
    write_bytes(handle, utf8, what);
  }
}

}  // namespace

std::string host_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = L"";
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  try {
    return win32::utf8_from_wide(std::wstring_view(name, size));
  } catch (const std::exception&) {
    return {};
  }
}

// GetModuleFileNameW gives the path the process was started by, in UTF-16,
// so a folder with Chinese characters or one deeper than MAX_PATH comes back
// whole; the buffer grows until the path fits.
std::filesystem::path executable_dir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) win32::throw_last_error("GetModuleFileNameW");
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 1; i < count; ++i) arguments.push_back(win32::utf8_from_wide(wide[i]));
  LocalFree(wide);
  return arguments;
}

// The Windows heap decides by itself when to give memory back; nothing here
// has been measured to beat it.
void reuse_freed_memory() {}

const std::string_view kTextLineEnd = "\r\n";

void write_standard_error(std::string_view utf8) { write_standard_stream(STD_ERROR_HANDLE, utf8, "写入标准错误失败"); }

void write_standard_output(std::string_view utf8) {
  write_standard_stream(STD_OUTPUT_HANDLE, utf8, "写入标准输出失败");
}

}  // namespace orvane
