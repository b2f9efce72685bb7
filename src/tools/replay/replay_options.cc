/*
 * Turns the argument list into a ReplayOptions and refuses combinations that make no sense
 * together. parse_replay_options works in two stages: a loop records what was given, then a chain
 * of checks looks at the modes in a fixed order, and most modes return as soon as their own rules
 * hold. What is left at the end is a plain replay, which needs at least one input. Every refusal
 * is a UsageError whose text is meant for the user. The help text at the end describes the same
 * options and has to be kept in step by hand.
 */
#include "tools/replay/replay_options.h"

#include <fmt/format.h>

namespace orvane {
namespace {

// Sets a value option once; a second one is more likely a slip than a wish.
void set_once(std::optional<std::string>& slot, std::string_view option, std::string value) {
  // Applies across both spellings: "--config a.json --config=b.json" fails at the second.
  if (slot) throw UsageError(fmt::format("选项 {} 只能给一次", option));
  // Catches "--log=" as well as an empty argument after "--log", so a slot that is set never holds
  // an empty string.
  if (value.empty()) throw UsageError(fmt::format("选项 {} 的值为空", option));
  slot = std::move(value);
}

}  // namespace

// Combinations are judged only after the loop, so the order of options does not matter:
// "--fix-encoding --check-config" works like the reverse. A new mode needs a branch in the loop,
// its own check below, and a place in the lists of the modes that exclude it.
ReplayOptions parse_replay_options(const std::vector<std::string>& args) {
  ReplayOptions options;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as inputs. The length test must come before arg[0] is
    // looked at.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      options.inputs.push_back(arg);
      continue;
    }
    // Only the first "--" is consumed; after it everything is an input, so a file named "--save"
    // or a second "--" can be given.
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Splits at the first "=", so "--config=a=b.json" gives the value "a=b.json". Without one,
    // substr(0, npos) yields the whole argument as the name.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool takes_value = name == "--config" || name == "--log";
    // Comes before the name is looked up, so an unknown option with "=" gets this message and not
    // the one for unknown options.
    if (!takes_value && equals != std::string::npos) throw UsageError(fmt::format("选项 {} 不带值", name));
    if (takes_value) {
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like and steps past it: "--log --save" logs to
        // a file named "--save" and leaves save off.
        value = args[++i];
      } else {
        throw UsageError(fmt::format("选项 {} 缺少文件名", name));
      }
      set_once(name == "--config" ? options.config_path : options.log_path, name, std::move(value));
    } else if (name == "--save") {
      options.save = true;
    } else if (name == "--check-config") {
      options.check_config = true;
    } else if (name == "--fix-encoding") {
      options.fix_encoding = true;
    } else if (name == "--authorize") {
      options.authorize = true;
    } else if (name == "--check-connection") {
      options.check_connection = true;
    } else if (name == "--register-event-source") {
      options.register_event_source = true;
    } else if (name == "--list-parked") {
      options.list_parked = true;
    } else if (name == "--status") {
      options.status = true;
    } else if (name == "--protect-password") {
      options.protect_password = true;
    } else if (name == "--protect-client-secret") {
      options.protect_client_secret = true;
    } else if (name == "--protect-alert-secret") {
      options.protect_alert_secret = true;
    } else if (name == "-h" || name == "--help") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else {
      // Short options cannot be joined: "-hx" ends here.
      throw UsageError(fmt::format("未知选项 {}", arg));
    }
  }
  // Help and version win over any combination refused below, but not over errors the loop has
  // already thrown: "--help --bogus" still fails.
  if (options.help || options.version) return options;
  // Must precede the mode checks, since those that return early do not look at fix_encoding
  // themselves.
  if (options.fix_encoding && !options.check_config) {
    throw UsageError("--fix-encoding 只与 --check-config 一起使用：去掉配置文件开头的字节顺序标记，再检查它");
  }
  if (options.register_event_source) {
    if (!options.inputs.empty() || options.save || options.check_config || options.config_path || options.log_path ||
        options.authorize || options.check_connection || options.protect_password || options.protect_client_secret ||
        options.protect_alert_secret || options.list_parked || options.status) {
      throw UsageError("--register-event-source 只注册 Windows 事件源，不与其他选项或输入一起使用");
    }
    // Returns before the final check, which would otherwise complain that no input was given.
    return options;
  }
  // Counts the protect options so that two of them can be refused: "--protect-password
  // --protect-client-secret" gives 2.
  const int protects = static_cast<int>(options.protect_password) + static_cast<int>(options.protect_client_secret) +
                       static_cast<int>(options.protect_alert_secret);
  if (protects > 0) {
    if (!options.inputs.empty() || options.save || options.check_config || options.config_path || options.list_parked ||
        options.status || protects > 1) {
      // When several protect options are given, the message is that of the first one set, in the
      // order tested here.
      throw UsageError(
          options.protect_password ? "--protect-password 只读入密码并输出加密后的一行，不与其他选项或输入一起使用"
          : options.protect_client_secret
              ? "--protect-client-secret 只读入客户端密钥并输出加密后的一行，不与其他选项或输入一起使用"
              : "--protect-alert-secret 只读入机器人的签名密钥并输出加密后的一行，不与其他选项或输入一起使用");
    }
    return options;
  }
  if (options.status) {
    // The one input allowed is the working folder; with none, inputs stays empty and the caller
    // has to supply the default.
    if (options.inputs.size() > 1 || options.save || options.check_config || options.authorize ||
        options.check_connection || options.config_path || options.log_path || options.list_parked ||
        options.protect_password || options.protect_client_secret || options.protect_alert_secret ||
        options.register_event_source) {
      throw UsageError("--status 只显示一个工作文件夹中上次运行的状态，不与其他选项一起使用");
    }
    return options;
  }
  if (options.list_parked) {
    // Reached only without --status, which has already refused this option, so the two need no
    // test against each other here.
    if (options.inputs.size() > 1 || options.save || options.check_config || options.authorize ||
        options.check_connection || options.config_path || options.log_path) {
      throw UsageError("--list-parked 只列出一个工作文件夹中暂存的附件，不与其他选项一起使用");
    }
    return options;
  }
  if (options.check_connection) {
    // config_path and log_path are not refused: this mode reads a configuration and may keep a
    // log.
    if (!options.inputs.empty() || options.save || options.check_config) {
      throw UsageError("--check-connection 只检查邮箱和目录，不与 --check-config、--save 或邮件输入一起使用");
    }
    return options;
  }
  if (options.authorize) {
    // Like the connection check, this accepts --config and --log. It does not return here but
    // falls through to the end, past the branch that demands an input.
    if (!options.inputs.empty() || options.save || options.check_config) {
      throw UsageError("--authorize 只做一次性授权，不能与其他选项或邮件输入一起使用");
    }
  } else if (options.check_config) {
    if (!options.inputs.empty()) throw UsageError("--check-config 只检查配置文件，不接受邮件输入");
    if (options.save) throw UsageError("--check-config 不能与 --save 一起使用");
  } else if (options.inputs.empty()) {
    // Only a plain replay gets this far; --save, --config and --log change how it runs but do not
    // replace an input.
    throw UsageError("缺少输入：请给出 .eml 文件、文件夹或 Maildir");
  }
  return options;
}

std::string replay_usage() {
  // The raw string is printed as it stands, so its lines start at column 0 and any indentation
  // added here would show. It ends at the first closing parenthesis directly followed by a
  // straight double quote, a pair the text must therefore not contain.
  return R"(用法: orvane-replay [--config 文件] [--save] [--log 文件] 输入...
      orvane-replay [--config 文件] --check-config [--fix-encoding]
      orvane-replay [--config 文件] --authorize
      orvane-replay [--config 文件] --check-connection
      orvane-replay --list-parked [工作文件夹]
      orvane-replay --status [工作文件夹]
      orvane-replay --protect-password
      orvane-replay --protect-client-secret
      orvane-replay --protect-alert-secret
      orvane-replay --register-event-source

用 email_config.json 的过滤规则处理保存下来的邮件，与运行时逐封处理的代码相同，
但不连接邮箱，也不标记任何邮件。输入可以是 .eml 文件、装有 .eml 文件的文件夹，
或 Maildir 文件夹（读取其中 cur/ 和 new/ 的全部邮件）。

默认是试运行：不创建目录、不写入任何文件，只在标准输出列出每封邮件的主题、
发件人、是否符合过滤条件（规则和关键词）、保存目录（以及共享是否可访问）和
将要写入的文件名。运行日志照常写到标准错误。

选项:
  --config 文件    使用这个配置文件（默认：程序所在文件夹中的 email_config.json）
  --save           像运行时一样保存附件：相同的目录、回退目录、文件名和日志
  --log 文件       运行日志追加到这个文件（默认：--save 时为当前文件夹的
                   orvane.log，试运行和 --check-config 时不写日志文件）
  --check-config   检查配置文件，按键和规则序号列出问题，然后结束；
                   有 mail_password_protected 时试着解密它
  --fix-encoding   与 --check-config 一起用：配置文件以字节顺序标记 (BOM)
                   开头时（旧版记事本保存为“UTF-8”会加上它），先把原文件另存
                   为“文件名.bom.bak”，再写回去掉标记的文件，然后检查
  --check-connection
                   按运行时的方式登录邮箱（只读打开收件箱，报告未读邮件数，
                   不读取、不标记任何邮件），再检查每条规则和 content_mapping
                   的目录（在已存在的共享目录中写入并删除测试文件），逐项报告
  --list-parked [工作文件夹]
                   列出工作文件夹（默认：当前文件夹，应为计划任务的工作文件夹）
                   的 attachments_backup 和 attachments_emergency 中暂存的附件：
                   文件名、大小、原目标目录，以及暂存文件是否仍与记录相符；
                   不移动任何文件（投递由配置项 deliver_parked 开启）
  --status [工作文件夹]
                   显示工作文件夹（默认：当前文件夹）中 orvane-status.json
                   记录的上次运行：开始和结束时间、结果、退出状态、各项计数、
                   上次成功处理的时间、事件 ID 和最先记录的问题、暂存的附件，
                   以及登录暂停到何时
  --protect-password
                   读入邮箱密码（控制台上输入时不显示；也可从标准输入读入），
                   用 Windows 数据保护 (DPAPI) 为当前账户加密，输出可粘贴到
                   配置文件中的一行 "mail_password_protected"。请以运行计划
                   任务的账户运行它（runas /user:账户 ...），只有这个账户能解密
  --protect-client-secret
                   同上，读入 OAuth2 客户端密钥，输出 oauth2 对象中的一行
                   "client_secret_protected"
  --protect-alert-secret
                   同上，读入钉钉或飞书机器人的签名密钥，输出 alerts 对象中的
                   一行 "secret_protected"
  --authorize      OAuth2 refresh_token 流程的一次性授权（Microsoft：设备代码；
                   Google：在本机浏览器中同意，回到 127.0.0.1）：以计划任务
                   的账户运行，刷新令牌保存在配置文件旁，只有这个账户能读取
  --register-event-source
                   在 Windows 应用程序日志中注册事件源 orvane，消息文件为
                   同一文件夹中的 orvane.exe，事件查看器才能正常显示 orvane
                   写入的条目（需要管理员权限；不注册也会写入条目）
  -h, --help       显示本帮助并结束
  --version        显示版本并结束

退出状态:
  0  每个输入都已读取（--check-config：没有发现错误；--protect-password、
     --protect-client-secret、--protect-alert-secret：已输出；
     --register-event-source：已注册）
  1  --check-config 发现了错误；--check-connection 发现运行所需的某项不可用
  2  有输入或配置文件无法读取或解析（原因写在标准错误），命令行有误，
     或 --protect-password、--protect-client-secret、--protect-alert-secret
     没有读到可用的内容或无法加密，
     或 --register-event-source 无法注册（没有管理员权限、不是 Windows），
     或 --list-parked 无法读取暂存记录，或 --fix-encoding 无法写入备份或文件，
     或 --status 没有找到状态文件或无法读取它
)";
}

}  // namespace orvane
