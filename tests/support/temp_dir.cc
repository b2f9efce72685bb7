#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/path.h"

namespace orvane::test_support {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate =
        fs::temp_directory_path() / path_from_utf8(std::string(prefix) + "-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(std::string_view name) const { return path_ / path_from_utf8(name); }

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool host_takes_longest_names(const fs::path& dir) {
  // "名" is one UTF-16 unit but three UTF-8 bytes, so the name fills the limit
  // in whichever units the host counts.
  std::string name;
  while (file_name_units(name + "名") <= file_name_limit(dir)) name += "名";
  const fs::path path = dir / path_from_utf8(name);
  std::ofstream(path, std::ios::binary).put('x');
  // Wine cuts a name that is too long for the host silently, so look for the
  // whole name rather than trust the open.
  bool taken = false;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (path_to_utf8(entry.path().filename()) == name) taken = true;
  }
  std::error_code ec;
  fs::remove(path, ec);
  return taken;
}

std::string read_test_data(std::string_view relative) {
  return read_file(fs::path(ORVANE_TEST_DATA_DIR) / path_from_utf8(relative));
}

namespace {

// Every test process works in a fresh folder of its own, so orvane.log and
// the fallback folders that the code under test writes into the working
// directory never meet another test's.
class FreshWorkingDirectory : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>("orvane-cwd");
    fs::current_path(dir_->path());
  }
  void TearDown() override {
    fs::current_path(fs::temp_directory_path());
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const fresh_working_directory =
    ::testing::AddGlobalTestEnvironment(new FreshWorkingDirectory);

}  // namespace

}  // namespace orvane::test_support
