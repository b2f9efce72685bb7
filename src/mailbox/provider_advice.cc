#include "mailbox/provider_advice.h"

#include <fmt/format.h>

#include "text/ascii.h"

namespace orvane {
namespace {

struct Advice {
  std::string_view fragment;  // lower case
  std::string_view advice;
};

constexpr std::string_view kAuthorisationCode =
    "这个邮箱要用授权码登录，不接受账户密码：请在网页版邮箱的设置中开启 IMAP 服务并生成授权码，"
    "把授权码填入 mail_password";
constexpr std::string_view kImapOff = "这个邮箱的 IMAP 访问没有开启：请在网页版邮箱的设置中开启 IMAP 后再试";

// The providers' own words, as their servers send them.
constexpr Advice kAdvice[] = {
    // Gmail, for an account with 2-step verification.
    {"application-specific password required",
     "Gmail 不接受账户密码：请在 Google 账户中开启两步验证，生成“应用专用密码”，把它填入 mail_password"},
    // QQ Mail, Tencent Exmail and NetEase mailboxes.
    {"authorized code", kAuthorisationCode},
    {"authorization code", kAuthorisationCode},
    {"授权码", kAuthorisationCode},
    // Gmail and others with IMAP switched off for the account.
    {"not enabled for imap", kImapOff},
    {"imap access is disabled", kImapOff},
    {"imap service is not open", kImapOff},
    {"imap服务未开启", kImapOff},
    // NetEase (163.com, 126.com, yeah.net) before the client has sent ID.
    {"unsafe login",
     "网易邮箱拒绝了它认为不安全的登录：请在网页版邮箱的设置中开启 IMAP 服务、用授权码作为 mail_password，"
     "并在安全设置中查看是否拦截了这次登录"},
    // Microsoft 365 and Outlook.com take no password logins any more.
    {"basicauthblocked", "Microsoft 365 已不接受密码登录，需要 OAuth2 登录"},
    {"login failed.",
     "若这是 Microsoft 365 或 Outlook.com（outlook.office365.com），它已不接受密码登录，需要 OAuth2 登录；"
     "否则请检查 email 和 mail_password"},
    // Exchange Online after an app-only OAuth2 login, when the app's service
    // principal has no right to the mailbox.
    {"user is authenticated but not connected",
     "Exchange Online 接受了应用的令牌，但这个应用无权访问该邮箱：请在 Exchange Online PowerShell 中用 "
     "New-ServicePrincipal 登记应用的服务主体，再用 Add-MailboxPermission 授予它对该邮箱的 FullAccess 权限"
     "（见使用说明）"},
};

}  // namespace

std::optional<std::string_view> provider_advice(std::string_view server_text) {
  const std::string text = to_ascii_lower(server_text);
  for (const Advice& row : kAdvice) {
    if (text.find(row.fragment) != std::string::npos) return row.advice;
  }
  return std::nullopt;
}

std::string with_provider_advice(std::string text) {
  if (const std::optional<std::string_view> advice = provider_advice(text)) {
    return fmt::format("{}（{}）", text, *advice);
  }
  return text;
}

}  // namespace orvane
