/*
 * Turns a token endpoint's HTTP answer into a TokenGrant or into an exception with one line of
 * text. The body is parsed first, then an error answer is recognised by its status or its `error`
 * field, and only after that are the token fields read. The provider's error texts are shortened
 * and escaped before they enter the message, and the advice is looked up from those shortened
 * texts.
 */
#include "auth/token_answer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/outside_json.h"
#include "log/visible_text.h"
#include "text/ascii.h"

namespace orvane {
namespace {

using Json = nlohmann::json;

// Provider error codes, matched as fragments of the description, before the
// generic `error` codes: the same invalid_client means a wrong secret or an
// unknown application.
struct Advice {
  std::string_view fragment;  // in the description, or "" for any
  std::string_view error;     // the error code, or "" for any
  std::string_view sentence;
};

// The order matters, since token_error_advice takes the first row that fits. An invalid_client
// whose description holds AADSTS7000222 gets the sentence about the expired secret; with the
// generic rows first it would get the vaguer one. Each row fills either the fragment or the error
// code and leaves the other open.
constexpr Advice kAdvice[] = {
    {"AADSTS7000215", "", "客户端密钥错误：请在应用注册的“证书和密码”中核对或新建客户端密钥，写入 client_secret"},
    {"AADSTS7000222", "", "客户端密钥已过期：请在应用注册中新建客户端密钥，写入 client_secret"},
    {"AADSTS700016", "",
     "目录中找不到这个应用：请核对 client_id（应用程序 ID）和 tenant（目录 ID），应用须注册在该邮箱所在的租户中"},
    {"AADSTS65001", "",
     "应用尚未获得同意：仅应用方式请管理员为 IMAP.AccessAsApp 授予管理员同意；委托方式请重新运行 orvane-replay "
     "--authorize"},
    {"AADSTS90002", "", "找不到该租户：请核对 tenant（目录 ID 或域名，如 contoso.onmicrosoft.com）"},
    {"AADSTS70011", "",
     "scope 无效：仅应用方式用 https://outlook.office365.com/.default，委托方式用 IMAP.AccessAsUser.All"},
    {"AADSTS7000218", "", "这个应用是公共客户端以外的类型，需要 client_secret：请在应用注册中新建客户端密钥并写入配置"},
    {"", "invalid_client", "应用身份验证失败：请核对 client_id 和 client_secret（密钥可能错误或已过期）"},
    {"", "unauthorized_client",
     "这个应用不允许使用此流程：请在应用注册中启用相应的授权方式（仅应用：应用程序权限；委托：允许公共客户端流）"},
    {"", "invalid_grant",
     "刷新令牌已失效（被撤销、过期、或账户密码已更改）：请以计划任务的账户重新运行 orvane-replay --authorize"},
    {"", "invalid_scope", "scope 无效：请删除配置中的 oauth2.scope 以使用默认值，或改成提供方要求的值"},
    {"", "consent_required", "应用尚未获得同意：请让管理员授予同意，然后重新运行 orvane-replay --authorize"},
};

// A field that is absent or not text reads as "", so callers need only test for empty. `object`
// must be a JSON object, which read_token_answer checks first.
std::string text_field(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A provider's text fit for one log line and a terminal: first line, at
// most 300 bytes, control characters shown as escapes.
std::string excerpt(std::string text) {
  if (const std::size_t end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
  return visible_text(text, 300);
}

// Accepts a positive whole number or its digits as text and caps it at a day: 3600 and "3600" both
// give 3600 s, 172800 gives 86400 s. Zero, negative numbers, fractions and other types end in the
// exception at the bottom.
std::chrono::seconds read_expires_in(const Json& answer) {
  const auto it = answer.find("expires_in");
  if (it == answer.end()) throw std::runtime_error("令牌端点的回答中没有 expires_in（访问令牌的有效期）");
  std::optional<long long> seconds;
  if (it->is_number_unsigned()) {
    // Capped while still unsigned: a value above the range of long long would turn negative in the
    // cast and be refused instead of shortened.
    seconds = static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kLongestTokenLife.count()));
  } else if (it->is_number_integer()) {
    seconds = it->get<long long>();
  } else if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    // At most nine digits, so std::stoll can neither overflow nor meet a character it cannot read.
    // A sign, a space or a decimal point fails the digit test.
    if (!text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), is_ascii_digit)) {
      seconds = std::stoll(text);
    }
  }
  if (seconds && *seconds > 0) return std::min(std::chrono::seconds(*seconds), kLongestTokenLife);
  // Reached with `seconds` unset, for a type or text not accepted above, as well as with a number
  // that is not positive.
  throw std::runtime_error(fmt::format("令牌端点回答的 expires_in 不是正整数秒数: {}", outside_json_summary(*it)));
}

}  // namespace

std::string token_error_advice(std::string_view error, std::string_view description) {
  for (const Advice& advice : kAdvice) {
    // An empty column in a row fits anything. The fragment may stand anywhere in the description,
    // while the error code must be equal as a whole; both comparisons respect case.
    if (!advice.fragment.empty() && description.find(advice.fragment) == std::string_view::npos) continue;
    if (!advice.error.empty() && advice.error != error) continue;
    return std::string(advice.sentence);
  }
  return {};
}

namespace {

// What can be told of an answer without quoting it.
std::string answer_shape(int status, std::string_view body, std::string_view content_type) {
  return fmt::format("HTTP {}，{}，{} 字节", status,
                     content_type.empty() ? std::string("没有 Content-Type") : visible_text(content_type, 100),
                     body.size());
}

}  // namespace

TokenGrant read_token_answer(int status, std::string_view body, std::string_view content_type) {
  Json answer;
  try {
    answer = parse_outside_json(body);
  } catch (const OutsideJsonError& e) {
    // Never the body itself: a proxy's or a login page's HTML may echo the
    // form just sent, refresh token and client secret included.
    throw std::runtime_error(
        fmt::format("令牌端点的回答 ({}) 不是可用的 JSON: {}", answer_shape(status, body, content_type), e.what()));
  }
  // Valid JSON may still be a list or a bare number, and the field lookups below need an object.
  if (!answer.is_object()) {
    throw std::runtime_error(
        fmt::format("令牌端点的回答 ({}) 不是 JSON 对象", answer_shape(status, body, content_type)));
  }
  const std::string error = excerpt(text_field(answer, "error"));
  // An `error` field makes the answer a refusal even with status 200, and another status does so
  // even without the field. A token in such an answer is not used.
  if (status != 200 || !error.empty()) {
    const std::string description = excerpt(text_field(answer, "error_description"));
    std::string line = fmt::format("令牌端点拒绝了请求 (HTTP {}): {}", status, error.empty() ? "(无 error)" : error);
    if (!description.empty()) line += fmt::format(" - {}", description);
    if (const std::string advice = token_error_advice(error, description); !advice.empty()) {
      line += fmt::format("。{}", advice);
    }
    throw std::runtime_error(line);
  }
  TokenGrant grant;
  grant.access_token = text_field(answer, "access_token");
  if (grant.access_token.empty()) throw std::runtime_error("令牌端点的回答中没有 access_token（访问令牌）");
  grant.expires_in = read_expires_in(answer);
  // Set only for a non-empty text, so that an unset refresh_token tells the caller that no new one
  // was handed out and an empty text can't take the place of a working token.
  if (const std::string refresh = text_field(answer, "refresh_token"); !refresh.empty()) grant.refresh_token = refresh;
  return grant;
}

}  // namespace orvane
