/*
 * Reads one line from standard input by one of two routes, chosen by whether GetConsoleMode
 * accepts the handle. A console is read as UTF-16 with echo off and converted to UTF-8; a file or
 * pipe is read as bytes and passed on unconverted. With no standard input handle the result is
 * nullopt.
 */
#include "platform/secret_input.h"

#include "platform/win32_support.h"

namespace orvane {
namespace {

std::optional<std::string> read_console_line(HANDLE console, DWORD mode) {
  // Line input without echo: the characters typed stay unseen.
  SetConsoleMode(console, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::wstring line;
  bool ended = false;
  while (!ended) {
    wchar_t buffer[256];
    DWORD read = 0;
    if (!ReadConsoleW(console, buffer, 256, &read, nullptr)) {
      // Saved first, because restoring the console mode may overwrite the last error.
      const DWORD code = GetLastError();
      SetConsoleMode(console, mode);
      win32::throw_error(code, "读取控制台输入失败");
    }
    if (read == 0) break;
    // A line longer than 256 units takes several rounds; whatever follows the newline in a round
    // is dropped.
    for (DWORD i = 0; i < read; ++i) {
      if (buffer[i] == L'\n') ended = true;
      if (!ended) line += buffer[i];
    }
  }
  SetConsoleMode(console, mode);
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  std::string out = win32::utf8_from_wide(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  // Enter alone sets ended and gives an empty string, which differs from input that ended with
  // nothing typed.
  if (out.empty() && !ended) return std::nullopt;
  return out;
}

std::optional<std::string> read_stream_line(HANDLE input) {
  std::string line;
  char c = 0;
  while (true) {
    DWORD read = 0;
    // One byte per call leaves everything after the newline in the pipe or file for the next
    // reader.
    if (!ReadFile(input, &c, 1, &read, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) break;  // the writer is done
      win32::throw_error(code, "读取标准输入失败");
    }
    if (read == 0) break;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += c;
  }
  if (line.empty()) return std::nullopt;
  if (line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> read_secret_line() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) return read_console_line(input, mode);
  return read_stream_line(input);
}

}  // namespace orvane
