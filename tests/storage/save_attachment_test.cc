/*
 * Checks save_attachment() by the SaveOutcome it returns, the lines it logs and what is on disk
 * afterwards. Payloads come in as callables from bytes(), targets as paths joined onto a fresh
 * temp folder or a TestShare. Tests of an empty, failed or interrupted save also look for what an
 * unwanted write would leave: a changed earlier file, a stray name or a created share folder.
 */
#include "storage/save_attachment.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::TestShare;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Captures the payload by value, so the source gives the same answer on every call. An empty
// optional is an attachment without a payload, not one of zero bytes.
PayloadSource bytes(std::optional<std::string> payload) {
  return [payload] { return payload; };
}

class SaveAttachment : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  // Built from dir_.path(), so it must stay declared below dir_: members are initialised in
  // declaration order.
  SaveDirectory directory_ = LocalPath(path_to_utf8(dir_.path()));
  std::vector<std::string> names_in_dir() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.push_back(path_to_utf8(entry.path().filename()));
    // directory_iterator gives no fixed order, and ElementsAre compares position by position.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SaveAttachment, WritesThePayloadAndLogsTheSizeOnDisk) {
  const SaveDirectory path = directory_.join("20240101_120000_发票.pdf");
  test_support::LogCapture log;
  // 2048 bytes / 1024 = 2.00 KB in the success line.
  EXPECT_EQ(save_attachment(bytes(std::string(2048, '%')), path, "20240101_120000_发票.pdf"), SaveOutcome::saved);
  EXPECT_THAT(log.lines(), ElementsAre("准备保存附件: 20240101_120000_发票.pdf 到 " + path.text(),
                                       "成功保存附件: 20240101_120000_发票.pdf, 大小: 2.00 KB"));
  EXPECT_EQ(test_support::read_file(dir_ / "20240101_120000_发票.pdf"), std::string(2048, '%'));
}

TEST_F(SaveAttachment, BinaryBytesAreWrittenAsTheyAre) {
  const std::string payload("\r\n\0\xff\n", 5);
  EXPECT_EQ(save_attachment(bytes(payload), directory_.join("b.bin"), "b.bin"), SaveOutcome::saved);
  EXPECT_EQ(test_support::read_file(dir_ / "b.bin"), payload);
}

TEST_F(SaveAttachment, EmptyPayloadLeavesAnEarlierFile) {
  test_support::write_file(dir_ / "a.pdf", "earlier");
  // No payload and a zero-byte payload must end alike: outcome empty, and no write over the
  // earlier file.
  for (const std::optional<std::string>& payload : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(payload ? "empty" : "container");
    test_support::LogCapture log;
    EXPECT_EQ(save_attachment(bytes(payload), directory_.join("a.pdf"), "a.pdf"), SaveOutcome::empty);
    EXPECT_THAT(log.lines(), ElementsAre(StartsWith("准备保存附件: a.pdf 到 "), "附件 a.pdf 数据为空"));
    EXPECT_EQ(test_support::read_file(dir_ / "a.pdf"), "earlier");
  }
}

TEST_F(SaveAttachment, ReplacesOnlyAnEarlierFileOfTheSameBytes) {
  test_support::write_file(dir_ / "a.pdf", "a much longer earlier version");
  test_support::LogCapture log;
  EXPECT_EQ(save_attachment(bytes("new"), directory_.join("a.pdf"), "a.pdf"), SaveOutcome::failed);
  EXPECT_THAT(log.lines(), ElementsAre(StartsWith("准备保存附件: a.pdf 到 "), StartsWith("保存附件时出错 a.pdf: ")));
  // Without over_same_bytes the existing file made the save fail; with it, "new" still fails, and
  // only a payload equal to the file's 29 bytes is saved.
  const SaveTarget over{directory_.join("a.pdf"), "a.pdf", Publish::over_same_bytes};
  EXPECT_EQ(save_attachment(bytes("new"), over), SaveOutcome::failed);
  EXPECT_EQ(test_support::read_file(dir_ / "a.pdf"), "a much longer earlier version");
  EXPECT_EQ(save_attachment(bytes("a much longer earlier version"), over), SaveOutcome::saved);
  EXPECT_THAT(names_in_dir(), ElementsAre("a.pdf"));
}

TEST_F(SaveAttachment, PathThatIsADirectoryFails) {
  fs::create_directories(dir_ / "a.pdf" / "inside");
  test_support::LogCapture log;
  EXPECT_EQ(save_attachment(bytes("bytes"), directory_.join("a.pdf"), "a.pdf"), SaveOutcome::failed);
  EXPECT_THAT(log.lines(), ElementsAre(StartsWith("准备保存附件: a.pdf 到 "), StartsWith("保存附件时出错 a.pdf: ")));
  EXPECT_TRUE(fs::is_directory(dir_ / "a.pdf" / "inside"));
  EXPECT_THAT(names_in_dir(), ElementsAre("a.pdf"));
}

TEST_F(SaveAttachment, NameWithNulIsNeverCutShort) {
  test_support::write_file(dir_ / "20240101_120000_a", "another file");
  // 17 characters, the NUL and 4 more make 22. A cut at the NUL would give the name of the file
  // above, hence the two checks at the end.
  const std::string name("20240101_120000_a\0.exe", 22);
  test_support::LogCapture log;
  EXPECT_EQ(save_attachment(bytes("bytes"), directory_.join(name), name), SaveOutcome::failed);
  // The log shows the NUL as an escape.
  EXPECT_THAT(log.lines(),
              ElementsAre(StartsWith("准备保存附件: "), StartsWith(R"(保存附件时出错 20240101_120000_a\x00.exe: )")));
  EXPECT_EQ(test_support::read_file(dir_ / "20240101_120000_a"), "another file");
  EXPECT_THAT(names_in_dir(), ElementsAre("20240101_120000_a"));
}

TEST_F(SaveAttachment, InterruptInMidWriteLeavesNoHalfFile) {
  test_support::write_file(dir_ / "a.pdf", "good copy");
  test_support::LogCapture log;
  // Requested before the call, so the save meets it with 3 MiB to write. It must leave as an
  // exception, with no failure line in the log.
  request_interrupt();
  EXPECT_THROW(save_attachment(bytes(std::string(3 << 20, 'x')), directory_.join("a.pdf"), "a.pdf"),
               InterruptRequested);
  // Reached even when EXPECT_THROW fails, as that does not return, so no request carries over into
  // later tests.
  clear_interrupt_request();
  EXPECT_THAT(log.lines(), ElementsAre(StartsWith("准备保存附件: a.pdf 到 ")));
  EXPECT_EQ(test_support::read_file(dir_ / "a.pdf"), "good copy");
  EXPECT_THAT(names_in_dir(), ElementsAre("a.pdf"));
}

TEST_F(SaveAttachment, WritesOntoAShare) {
  TestShare share;
  // The UNC text already ends in "/", so join() adds no backslash and the log shows "/x.pdf".
  const SaveDirectory path = SaveDirectory(NetworkPath{share.unc() + "/"}).join("x.pdf");
  test_support::LogCapture log;
  EXPECT_EQ(save_attachment(bytes("pdf"), path, "x.pdf"), SaveOutcome::saved);
  EXPECT_THAT(log.lines(),
              ElementsAre("准备保存附件: x.pdf 到 " + share.unc() + "/x.pdf", "成功保存附件: x.pdf, 大小: 3.00 B"));
  EXPECT_EQ(test_support::read_file(share.folder() / "x.pdf"), "pdf");
}

TEST_F(SaveAttachment, ShareGoneBeforeTheWriteFails) {
  // State::missing has no share folder, and the save must not create one to make its write
  // succeed.
  TestShare share(TestShare::State::missing);
  test_support::LogCapture log;
  EXPECT_EQ(save_attachment(bytes("pdf"), SaveDirectory(NetworkPath{share.unc()}).join("x.pdf"), "x.pdf"),
            SaveOutcome::failed);
  EXPECT_THAT(log.lines(), ElementsAre(StartsWith("准备保存附件: "), StartsWith("保存附件时出错 x.pdf: ")));
  EXPECT_FALSE(fs::exists(share.folder()));
}

}  // namespace
}  // namespace orvane
