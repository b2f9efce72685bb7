/*
 * Writes entries to the Application log and registers the source they appear under. Each write
 * opens and closes its own handle and does not depend on an earlier registration. Registering
 * creates one key under HKEY_LOCAL_MACHINE and fills in two values through set_value. A refused
 * call becomes an exception that carries the Windows error code, except that a lack of rights to
 * create the key has its own type.
 */
#include "platform/event_log.h"

#include <string>

#include <fmt/format.h>

#include "platform/win32_support.h"

namespace orvane {
namespace {

constexpr const wchar_t* kSourceKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\orvane";

// ReportEventW takes at most 31,839 characters per insertion string; the
// text is a few lines, so this only guards against a pathological one.
constexpr std::size_t kMaxInsertionChars = 31000;

// Owns an open key, so that a throw from set_value still closes it.
class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  ~RegistryKey() { RegCloseKey(key_); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

void set_value(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  if (const LSTATUS status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
      status != ERROR_SUCCESS) {
    win32::throw_error(static_cast<DWORD>(status), fmt::format("无法写入注册表值 {}", win32::utf8_from_wide(name)));
  }
}

}  // namespace

void write_event_log_entry(EventLevel level, std::uint32_t event_id, std::string_view text) {
  const std::wstring source = win32::wide_from_utf8(kEventSourceName);
  HANDLE log = RegisterEventSourceW(nullptr, source.c_str());
  if (log == nullptr) win32::throw_last_error("无法打开 Windows 事件日志");
  std::wstring insertion = win32::wide_from_utf8(text);
  if (insertion.size() > kMaxInsertionChars) insertion.resize(kMaxInsertionChars);
  const wchar_t* strings[] = {insertion.c_str()};
  const WORD type = level == EventLevel::error ? EVENTLOG_ERROR_TYPE : EVENTLOG_WARNING_TYPE;
  const BOOL written = ReportEventW(log, type, 0, event_id, nullptr, 1, 0, strings, nullptr);
  // Read before DeregisterEventSource, which may overwrite the thread's last error.
  const DWORD code = GetLastError();
  DeregisterEventSource(log);
  if (!written) win32::throw_error(code, "无法写入 Windows 事件日志");
}

bool event_log_available() { return true; }

void register_event_source(const std::filesystem::path& message_file) {
  HKEY created = nullptr;
  const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &created, nullptr);
  // Tested ahead of the general failure so that a caller can tell missing rights from other
  // refusals.
  if (status == ERROR_ACCESS_DENIED) {
    throw EventSourceAccessDenied("注册事件源需要管理员权限：请在“以管理员身份运行”的命令提示符中重试");
  }
  if (status != ERROR_SUCCESS) {
    win32::throw_error(static_cast<DWORD>(status), "无法创建事件源的注册表项");
  }
  // Wrapped only after success: the destructor closes its key without a null check.
  const RegistryKey key(created);
  const std::wstring file = message_file.wstring();
  // The registry counts bytes and wants the terminating null included: a path of 10 characters
  // gives (10 + 1) * 2 = 22.
  set_value(key.get(), L"EventMessageFile", REG_EXPAND_SZ, file.c_str(),
            static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  set_value(key.get(), L"TypesSupported", REG_DWORD, &types, sizeof types);
}

}  // namespace orvane
