#pragma once

// Refusals as the providers word them (case varies between their servers),
// and the advice each must bring: the tests of the advice and of the
// connection share them.
namespace orvane {

struct ProviderRefusal {
  const char* text;
  const char* advice;  // a fragment of it; nullptr: none
};

inline constexpr ProviderRefusal kProviderRefusals[] = {
    {"[ALERT] Application-specific password required: https://support.google.com/accounts/answer/185833 (Failure)",
     "应用专用密码"},
    {"LOGIN fail. Please using authorized code to login.", "授权码"},
    {"Login fail. Please use your Authorization Code to login", "授权码"},
    {"NO LOGIN 登录失败，请使用授权码登录", "授权码"},
    {"[ALERT] Your account is not enabled for IMAP use. Please visit your Gmail settings page. (Failure)",
     "IMAP 访问没有开启"},
    {"IMAP access is disabled for this account", "IMAP 访问没有开启"},
    {"LOGIN IMAP service is not open for this account", "IMAP 访问没有开启"},
    {"SELECT Unsafe Login. Please contact kefu@188.com for help", "网易邮箱"},
    {"SELECT UNSAFE LOGIN. please contact kefu@188.com for help", "网易邮箱"},
    {"LOGIN failed.", "OAuth2"},
    {"AUTHENTICATE failed: BasicAuthBlocked", "OAuth2"},
    {"User is authenticated but not connected.", "Add-MailboxPermission"},
    {"[AUTHENTICATIONFAILED] Authentication failed.", nullptr},
    {"Mailbox doesn't exist", nullptr},
};

}  // namespace orvane
