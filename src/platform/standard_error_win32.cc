#include "platform/standard_error.h"

#include <algorithm>

#include "platform/win32_support.h"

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

void write_bytes(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) win32::throw_last_error("写入标准错误失败");
    done += written;
  }
}

}  // namespace

void write_standard_error(std::string_view utf8) {
  // A program started without a console (detached, or by a service) has no
  // standard error; there is nowhere to write then.
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
  // A console shows bytes in its own code page (437 or 936, rarely UTF-8),
  // so it gets UTF-16; a file or a pipe gets the UTF-8 bytes unchanged.
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    write_console(handle, utf8);
  } else {
    write_bytes(handle, utf8);
  }
}

}  // namespace orvane
