/*
 * Turns the outcome of each replayed message into a block of text and keeps the totals that close
 * the report. message() is the way in: it counts the message, then joins the verdict, the planned
 * or saved files, the skipped parts and what a run would do in the mailbox. plan_lines() and
 * saved_lines() also add to the shared file count, so summary() is right once message() has run
 * for the last message. Nothing is printed or written here; callers get strings.
 */
#include "tools/replay/replay_report.h"

#include <fmt/format.h>

#include "config/settings.h"
#include "log/visible_text.h"
#include "platform/path.h"

namespace orvane {
namespace {

const char* kind_name(DirectoryPlan::Kind kind) {
  switch (kind) {
    case DirectoryPlan::Kind::local:
      return "本地目录";
    case DirectoryPlan::Kind::network:
      return "网络共享";
    case DirectoryPlan::Kind::backup:
      return "本地备份目录";
    case DirectoryPlan::Kind::emergency:
      return "紧急备份目录";
  }
  // Reached when the value matches no case; without it control would run off the end of a function
  // that must return a value.
  return "";
}

// "共享 \\fs01\finance 可访问", "驱动器 D: 不存在", or "" for a path that
// lies on no share or drive.
std::string volume_state(const std::string& target, bool reachable) {
  const std::string volume = windows_volume_text(target);
  if (volume.empty()) return {};
  // Two leading slashes of either kind mark a share. The same `reachable` flag then reads as
  // access for a share but as existence for a drive.
  if (volume.starts_with("\\\\") || volume.starts_with("//")) {
    return fmt::format("共享 {} {}", volume, reachable ? "可访问" : "无法访问");
  }
  return fmt::format("驱动器 {} {}", volume, reachable ? "存在" : "不存在");
}

// The `sender` of rule `index` as configured, for the verdict line.
std::string rule_sender(const Settings& settings, std::size_t index) {
  // Each test guards the access after it, down to a refused sender key. Any of them gives "", so
  // the verdict line still prints, with an empty sender.
  if (!settings.is_object()) return {};
  const Checked<std::vector<FilterRule>>& filters = settings.email_filters();
  if (filters.refusal() != nullptr || index >= filters.get().size()) return {};
  const FilterRule& rule = filters.get()[index];
  if (rule.not_an_object || rule.keys.refusal(kRuleSenderKey) != nullptr) return {};
  return rule.sender();
}

// A value from a message, shown on one line and cut like a log record: a
// subject of 25 MB must not make a report of 100 MB.
std::string shown(std::string_view text) {
  constexpr std::size_t kMaxShownBytes = 16 * 1024;
  return visible_text(text, kMaxShownBytes);
}

}  // namespace

std::string ReplayReport::message(const MessageOutcome& outcome, std::size_t index, std::size_t total) {
  // Counted before the failure check, so failed messages are part of the total that summary()
  // subtracts them from.
  ++messages_;
  std::string out = fmt::format("[{}/{}] {}\n", index, total, shown(outcome.path));
  if (!outcome.handled) {
    ++failed_;
    return out + fmt::format("  处理出错: {}\n", shown(outcome.failure));
  }
  const HandledMessage& handled = *outcome.handled;
  // A subject or name may hold anything; on a terminal it must stay text.
  out += fmt::format("  主题: {}\n  发件人: {}\n", shown(handled.subject), shown(handled.sender));
  out += verdict_line(handled);
  if (!handled.matched) return out + mailbox_line(handled);
  ++matched_;
  // Both calls change files_ as well as giving text, so exactly one of them may run per message,
  // or files would be counted twice.
  out += saving_ ? saved_lines(handled) : plan_lines(handled);
  // What the walk and the rule's filter left out, so that a rule can be
  // tuned on saved mail before it meets the mailbox.
  if (!handled.attachments.skipped.empty()) {
    out += fmt::format("  不保存 {} 个:\n", handled.attachments.skipped.size());
    for (const SkippedPart& skipped : handled.attachments.skipped) {
      out += fmt::format("    {}（{}）\n", shown(skipped.name), shown(skipped.reason));
    }
  }
  return out + mailbox_line(handled);
}

std::string ReplayReport::mailbox_line(const HandledMessage& handled) const {
  // A policy that cannot be used is the check's to report; a run would not
  // start with it.
  MailboxPolicy policy;
  try {
    policy = settings_.mailbox_policy();
  } catch (const std::exception&) {
    return "";
  }
  // Settled before the rule lookup below, where a missing index falls back to 0 and would credit
  // an unmatched message with the first rule's steps.
  if (!handled.matched) {
    return policy.unmatched_mail == UnmatchedMail::leave
               ? "  邮箱中: 保持原样，不标记为已读（unmatched_mail 为 \"leave\"）\n"
               : "";
  }
  const std::vector<FilterRule>& rules = settings_.email_filters().get();
  const std::size_t index = handled.rule_index.value_or(0);
  if (index >= rules.size()) return "";
  const AfterFiling after = after_filing(rules[index], policy.after_filing);
  if (!after.any()) return "";
  std::string steps;
  if (after.flag) steps = "加星标";
  // The comma appears only after a flag step: flag and move read as "加星标，移到文件夹 ...", a move alone
  // starts the phrase.
  if (after.move_to) steps += fmt::format("{}移到文件夹 \"{}\"", steps.empty() ? "" : "，", shown(*after.move_to));
  // A single attachment that cannot be saved holds back all the steps, so the line names them as
  // what will not happen.
  if (unsaved_count(handled.attachments.files) > 0) {
    return fmt::format("  邮箱中: 有附件无法保存，运行时不会{}\n", steps);
  }
  return fmt::format("  邮箱中: 附件保存后{}\n", steps);
}

std::string ReplayReport::verdict_line(const HandledMessage& handled) const {
  if (!handled.matched) return "  结果: 不符合过滤条件，不保存附件\n";
  const std::size_t index = handled.rule_index.value_or(0);
  // `index` counts from 0 but readers count from 1: a rule_index of 2 prints as rule 3.
  return fmt::format("  结果: 符合过滤条件 — 第 {} 条规则（sender \"{}\"），关键词 \"{}\"\n", index + 1,
                     rule_sender(settings_, index), handled.keyword.value_or(""));
}

std::string ReplayReport::plan_lines(const HandledMessage& handled) {
  std::string out;
  const AttachmentFiling& plan = handled.attachments;
  // A directory that is present but empty counts as not given by the rule, so the note then
  // credits content matching.
  const bool from_rule = handled.directory && !handled.directory->empty();
  if (!plan.target) {
    out += "  目标目录: 无（规则未指定，内容匹配也没有找到）\n";
  } else {
    std::string notes = from_rule ? "规则指定" : "内容匹配";
    // Whether the volume can be reached is known from the directory plan alone; without a plan the
    // note stops at how the target was found.
    if (plan.directory) {
      const std::string volume = volume_state(*plan.target, plan.directory->target_reachable);
      if (!volume.empty()) notes += "，" + volume;
    }
    out += fmt::format("  目标目录: {}（{}）\n", *plan.target, notes);
  }
  if (!plan.directory) return out + "  附件: 无（不会创建目录）\n";

  const DirectoryPlan& directory = *plan.directory;
  const std::string state = directory.exists ? "已存在" : "不存在，将创建";
  if (directory.fallback_reason.empty()) {
    out += fmt::format("  保存到: {}（{}，{}）\n", directory.directory.text(), kind_name(directory.kind), state);
  } else {
    out += fmt::format("  保存到: {}（{}，{}；原因: {}）\n", directory.directory.text(), kind_name(directory.kind),
                       state, directory.fallback_reason);
  }

  // The names are collected apart from `out` because their heading carries the count, which is
  // known only after the loop.
  std::size_t written = 0;
  std::string names;
  for (const FiledAttachment& file : plan.files) {
    // The failure is tested first, so a failed file is listed with its reason whatever its outcome
    // says. One failed, one empty, one duplicate and one ordinary file give four lines but a count
    // of 1.
    if (file.failure) {
      names += fmt::format("    {}（无法保存: {}）\n", shown(file.file_name), shown(*file.failure));
    } else if (file.outcome == SaveOutcome::empty) {
      names += fmt::format("    {}（数据为空，不会写入）\n", shown(file.file_name));
    } else if (file.outcome == SaveOutcome::duplicate) {
      names += fmt::format("    {}（与已保存的 {} 内容相同，不会写入）\n", shown(file.file_name),
                           shown(file.duplicate_of.value_or("")));
    } else {
      ++written;
      const std::string kept = file.kept ? fmt::format("（保留内容不同的 {}）", shown(*file.kept)) : "";
      names +=
          fmt::format("    {}{}{}\n", shown(file.file_name), file.replaces_existing ? "（覆盖已有文件）" : "", kept);
    }
  }
  files_ += written;
  return out + fmt::format("  将写入 {} 个文件:\n", written) + names;
}

std::string ReplayReport::saved_lines(const HandledMessage& handled) {
  std::string out;
  const std::vector<std::string> paths = saved_paths(handled.attachments.files);
  if (paths.empty()) {
    out = "  已保存: 无（没有附件，或附件都无法写入，详见运行日志）\n";
  } else {
    files_ += paths.size();
    out = fmt::format("  已保存 {} 个文件:\n", paths.size());
    for (const std::string& path : paths) out += fmt::format("    {}\n", shown(path));
  }
  // Stands outside the branch above so that it can follow either text: when nothing was saved, the
  // number of failures is still told.
  if (const std::size_t unsaved = unsaved_count(handled.attachments.files); unsaved > 0) {
    out += fmt::format("  {} 个附件未能写入（原因见运行日志）\n", unsaved);
  }
  return out;
}

std::string ReplayReport::summary(std::size_t unreadable_inputs) const {
  // message() raises failed_ or matched_ for a message, not both, so the unsigned subtraction
  // cannot wrap. Of 10 messages with 3 matched and 1 failed, 6 did not match.
  std::string out =
      fmt::format("共 {} 封邮件: {} 封符合过滤条件，{} 封不符合", messages_, matched_, messages_ - matched_ - failed_);
  if (failed_ > 0) out += fmt::format("，{} 封处理出错", failed_);
  out += saving_ ? fmt::format("；已写入 {} 个文件\n", files_)
                 : fmt::format("；将写入 {} 个文件（试运行，未写入任何文件）\n", files_);
  if (unreadable_inputs > 0) out += fmt::format("{} 个输入无法读取\n", unreadable_inputs);
  return out;
}

}  // namespace orvane
