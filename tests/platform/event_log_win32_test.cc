// Event Viewer shows an entry of a registered source by formatting the
// entry's id from the message table of the source's EventMessageFile with
// the entry's insertion strings. orvane_probe carries orvane.exe's
// resources, so FormatMessageW on it shows what Event Viewer would.
#include "platform/event_log.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32_support.h"
#include "run/pass_event.h"

namespace orvane {
namespace {

TEST(EventMessageTable, EveryIdShowsTheEntrysTextAsWritten) {
  const std::filesystem::path program = std::filesystem::path(ORVANE_TEST_EXE_DIR) / "orvane_probe.exe";
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetLastError();
  const std::wstring text = L"orvane 无法连接或登录邮箱。\r\n  连接邮箱失败: 100% {x} %1 %%";
  const EventId ids[] = {EventId::configuration_unusable, EventId::no_connection,      EventId::inbox_unsearchable,
                         EventId::pass_broke_off,         EventId::log_unavailable,    EventId::arguments_refused,
                         EventId::files_in_backup,        EventId::files_in_emergency, EventId::messages_left_unseen,
                         EventId::mailbox_busy_too_long,  EventId::messages_set_aside, EventId::parked_reminder};
  for (const EventId id : ids) {
    SCOPED_TRACE(static_cast<std::uint32_t>(id));
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(text.c_str())};
    wchar_t* shown = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
        static_cast<DWORD>(id), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), reinterpret_cast<wchar_t*>(&shown), 0,
        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    ASSERT_NE(length, 0u) << GetLastError();
    // An insertion string is not formatted again: its % signs stay.
    EXPECT_TRUE(std::wstring(shown, length) == text + L"\r\n");
    LocalFree(shown);
  }
  FreeLibrary(module);
}

// A viewer expands the insertion codes in what it inserted as well, and no
// escape keeps one literal: an entry quoting mail text that holds one shows
// something else, unless the entry holds none. Formatting the shown text
// once more with the same insertion string is what such a viewer does.
TEST(EventMessageTable, QuotedMailTextExpandsToNothingElse) {
  const std::filesystem::path program = std::filesystem::path(ORVANE_TEST_EXE_DIR) / "orvane_probe.exe";
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetLastError();
  PassSummary summary;
  summary.end = PassEnd::no_connection;
  summary.failure_lines = {"保存附件时出错 付款%1.pdf: disk full", "保存附件时出错 %%2 与 %{S-1-5-18}.pdf: 100% 失败"};
  summary.log_file = "C:\\orvane\\orvane.log";
  const std::optional<EventEntry> entry = pass_event(summary);
  ASSERT_TRUE(entry.has_value());
  const std::wstring text = win32::wide_from_utf8(entry->text);
  const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(text.c_str())};
  const auto format = [&](DWORD source, const void* from, DWORD id) {
    wchar_t* shown = nullptr;
    const DWORD length =
        FormatMessageW(source | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, from, id,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), reinterpret_cast<wchar_t*>(&shown), 0,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    std::wstring result(shown ? shown : L"", length);
    if (shown) LocalFree(shown);
    return result;
  };
  const std::wstring shown = format(FORMAT_MESSAGE_FROM_HMODULE, module, static_cast<DWORD>(EventId::no_connection));
  EXPECT_TRUE(shown == text + L"\r\n");
  const std::wstring again = format(FORMAT_MESSAGE_FROM_STRING, shown.c_str(), 0);
  EXPECT_TRUE(again == shown) << win32::utf8_from_wide(again);
  FreeLibrary(module);
}

// Writing works without a registered source (Wine's event log only prints
// the entries; Windows keeps them under the source name).
TEST(WriteEventLogEntry, WritesWithoutARegisteredSource) {
  EXPECT_NO_THROW(write_event_log_entry(EventLevel::warning, 2001, "orvane 测试条目"));
}

}  // namespace
}  // namespace orvane
