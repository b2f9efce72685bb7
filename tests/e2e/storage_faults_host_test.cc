// The whole program when the place for the attachments fails it: a share
// that disappears between two messages, a full disk, a read-only file system
// and a file where the folder should be. An attachment is either filed (in
// its folder or a fallback) and its message marked, or it is not filed and
// its message stays unseen for the next run; no half file is left behind.
// Host-only: the faults change the host's mounts and folders while the
// program runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "e2e/fault_run.h"
#include "support/test_certificates.h"
#include "support/tmpfs_mount.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using namespace std::chrono_literals;

// A share \\fs-vanishing\finance that the program can reach until the server
// script removes it, between the first and the second message.
const std::string kShare = R"(\\fs-vanishing\finance\in)";
fs::path share_server() { return fs::path(ORVANE_TEST_WINDOWS_ROOT) / "unc" / "fs-vanishing"; }

// A share where someone put a symbolic link at the probe's name, pointing
// into the working folder where nothing is.
const std::string kLinkedShare = R"(\\fs-linked\finance\in)";
fs::path linked_share_server() { return fs::path(ORVANE_TEST_WINDOWS_ROOT) / "unc" / "fs-linked"; }

std::string big_invoice() { return invoice_message("big.pdf", std::string(std::size_t{2} << 20, 'b')); }

// Two invoices, `first` and `second`, with the STOREs the program should
// send. The second is asked for as soon as the first has arrived; `between`
// runs once the first is filed and its STORE came, or, when it is not
// marked, before the second is sent.
ImapScript two_invoices(const std::string& first, const std::string& second, std::function<void()> between,
                        bool first_marked, bool second_marked) {
  ImapScript script = searched(2).answer(fetch(1), fetch_reply(1, first)).expect(fetch(2));
  if (first_marked) {
    script.expect(store(1)).call(std::move(between));
    script.send(fetch_reply(2, second, "{tag-1}") + "{tag} OK Store completed\r\n");
  } else {
    script.call(std::move(between)).send(fetch_reply(2, second));
  }
  if (second_marked) script.answer(store(2), "{tag} OK Store completed\r\n");
  return script.answer("LOGOUT", kLogoutReply);
}

Lines two_handled(const Lines& first, const Lines& second) {
  return kConnecting + kLoggedIn + Lines{"发现 2 封新邮件"} + first + second + kFinished;
}

// The attachment could not be written: the message stays unseen.
Lines not_saved(int number, std::string_view name, const std::string& error) {
  const std::string file = fmt::format("20240115_103045_{}", name);
  return {fmt::format("准备保存附件: {} 到 filed\\{}", file, file), fmt::format("保存附件时出错 {}: {}", file, error),
          "该邮件没有附件", "有 1 个附件未能保存，邮件不标记为已读，下次运行时重试",
          fmt::format("邮件 {} 保持未读状态", number)};
}

struct StorageFault {
  std::string name;
  std::string directory;  // of the rule
  // Prepares the working folder; what it returns lives through the run.
  std::function<std::shared_ptr<void>(const fs::path& work)> prepare;
  std::function<ImapScript()> script;
  Lines log;  // comparable(), the working folder "{work}": the whole log or from_fault()
  Lines files;
  Lines stores;
};

void PrintTo(const StorageFault& fault, std::ostream* out) { *out << fault.name; }

std::shared_ptr<void> mount_on_filed(const fs::path& work, std::size_t bytes, bool read_only) {
  fs::create_directories(work / "filed");
  auto mount = std::make_shared<TmpfsMount>(work / "filed", bytes, read_only);
  if (!mount->mounted()) return nullptr;
  return mount;
}

std::vector<StorageFault> storage_faults() {
  return {
      {"ShareDisappearsBetweenMessages",
       kShare,
       [](const fs::path&) -> std::shared_ptr<void> {
         fs::create_directories(share_server() / "finance");
         return std::shared_ptr<void>(new int(0), [](void* p) {
           delete static_cast<int*>(p);
           fs::remove_all(share_server());
         });
       },
       [] {
         return two_invoices(
             invoice("first.pdf"), invoice("second.pdf"), [] { fs::remove_all(share_server()); }, true, true);
       },
       two_handled(
           reading(1, 1, 2, "first.pdf", kShare) + share_steps(kShare) +
               Lines{"网络路径不存在，尝试创建...", "网络路径创建成功: " + kShare, "网络路径可写: " + kShare,
                     "最终使用的保存目录: " + kShare} +
               kStamping + saved(1, "first.pdf", kShare),
           reading(2, 2, 2, "second.pdf", kShare) + share_steps(kShare) +
               Lines{"网络路径不存在，尝试创建...", R"(创建网络路径失败: 无法访问网络共享 \\fs-vanishing\finance)",
                     "回退到本地备份目录: {work}/attachments_backup", "最终使用的保存目录: attachments_backup"} +
               kStamping + saved(2, "second.pdf", "attachments_backup")),
       {"attachments_backup/20240115_103045_second.pdf", "attachments_backup/parked.jsonl"},
       {store(1), store(2)}},
      // Followed, the link would have made the probe create a file beside
      // the program (or overwrite whatever it points to).
      {"LinkAtTheProbeName",
       kLinkedShare,
       [](const fs::path& work) {
         fs::create_directories(linked_share_server() / "finance" / "in");
         fs::create_symlink(work / "written_through_link", linked_share_server() / "finance" / "in" / "test_write.tmp");
         return std::shared_ptr<void>(new int(0), [](void* p) {
           delete static_cast<int*>(p);
           fs::remove_all(linked_share_server());
         });
       },
       [] {
         return searched()
             .answer(fetch(1), fetch_reply(1, invoice()))
             .answer(store(1), "{tag} OK Store completed\r\n")
             .answer("LOGOUT", kLogoutReply);
       },
       kConnecting + kLoggedIn + Lines{"发现 1 封新邮件"} + reading(1, 1, 1, "invoice.pdf", kLinkedShare) +
           share_steps(kLinkedShare) + Lines{"网络路径可写: " + kLinkedShare, "最终使用的保存目录: " + kLinkedShare} +
           kStamping + saved(1, "invoice.pdf", kLinkedShare) + kFinished,
       {},
       {store(1)}},
      // Stamps have one-second resolution: a billing system's second invoice
      // of the same name in the same second is filed beside the first.
      {"SameNameSameSecondOtherBytes",
       "filed",
       [](const fs::path&) { return std::make_shared<int>(0); },
       [] {
         return two_invoices(
             invoice(), invoice_message("invoice.pdf", kOtherPdf), [] {}, true, true);
       },
       from_fault(Lines{"附件已存在且内容不同，保留原文件 20240115_103045_invoice.pdf，附件另存为: "
                        "20240115_103045_invoice (2).pdf"} +
                  saved(2, "invoice (2).pdf", "filed", "2.94 KB") + kFinished),
       {"filed/20240115_103045_invoice (2).pdf", "filed/20240115_103045_invoice.pdf"},
       {store(1), store(2)}},
      {"DiskFull",
       "filed",
       [](const fs::path& work) { return mount_on_filed(work, 1 << 20, false); },
       [] {
         return two_invoices(
             invoice("first.pdf"), big_invoice(), [] {}, true, false);
       },
       from_fault(not_saved(2, "big.pdf", "写入文件失败 filed/.orvane-….tmp: No space left on device") + kFinished),
       {"filed/20240115_103045_first.pdf"},
       {store(1)}},
      {"ReadOnlyTarget",
       "filed",
       [](const fs::path& work) { return mount_on_filed(work, 1 << 20, true); },
       [] {
         return two_invoices(
             invoice("first.pdf"), invoice("second.pdf"), [] {}, false, false);
       },
       two_handled(reading(1, 1, 2, "first.pdf") + Lines{"最终使用的保存目录: filed"} + kStamping +
                       not_saved(1, "first.pdf", "无法创建临时文件 filed/.orvane-….tmp: Read-only file system"),
                   reading(2, 2, 2, "second.pdf") + Lines{"最终使用的保存目录: filed"} + kStamping +
                       not_saved(2, "second.pdf", "无法创建临时文件 filed/.orvane-….tmp: Read-only file system")),
       {},
       {}},
      {"FileWhereTheFolderShouldBe",
       "filed",
       [](const fs::path& work) -> std::shared_ptr<void> {
         write_file(work / "filed", "not a folder");
         return std::make_shared<int>(0);
       },
       [] {
         return two_invoices(
             invoice("first.pdf"), invoice("second.pdf"), [] {}, true, true);
       },
       two_handled(
           reading(1, 1, 2, "first.pdf") +
               Lines{"创建目录失败: 无法创建目录 filed: Not a directory",
                     "使用紧急备份目录: {work}/attachments_emergency", "最终使用的保存目录: attachments_emergency"} +
               kStamping + saved(1, "first.pdf", "attachments_emergency"),
           reading(2, 2, 2, "second.pdf") +
               Lines{"创建目录失败: 无法创建目录 filed: Not a directory",
                     "使用紧急备份目录: {work}/attachments_emergency", "最终使用的保存目录: attachments_emergency"} +
               kStamping + saved(2, "second.pdf", "attachments_emergency")),
       {"attachments_emergency/20240115_103045_first.pdf", "attachments_emergency/20240115_103045_second.pdf",
        "attachments_emergency/parked.jsonl", "filed"},
       {store(1), store(2)}},
  };
}

class StorageFaultTest : public ::testing::TestWithParam<StorageFault> {
 protected:
  TrustTestCa trust_;
};

TEST_P(StorageFaultTest, FilesOrLeavesUnseen) {
  const StorageFault& fault = GetParam();
  const LoopbackRun run(fault_config(fault.directory));
  const std::shared_ptr<void> prepared = fault.prepare(run.work());
  if (!prepared) GTEST_SKIP() << "needs root to mount a tmpfs";
  ScriptedImapServer server(fault.script());
  const RunOutcome outcome = run.run(server.port(), 30s);
  expect_sound_end(outcome);
  EXPECT_EQ(outcome.program.exit_status, 0) << outcome.program.standard_error;
  EXPECT_SAME_LINES(as_expected(comparable(outcome.connection_stage(), run.work(), server.port()), fault.log),
                    fault.log);
  EXPECT_EQ(outcome.files, fault.files);
  EXPECT_EQ(stores(server.commands()), fault.stores);
  EXPECT_TRUE(server.mismatches().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StorageFaultTest, ::testing::ValuesIn(storage_faults()),
                         [](const ::testing::TestParamInfo<StorageFault>& info) { return info.param.name; });

}  // namespace
}  // namespace orvane
