// The cost of delivering a backlog of parked attachments: N files of SIZE
// bytes parked in attachments_backup of a fresh working folder for one local
// target, then one delivery. Each file costs a write and a flush at the
// target; the journal is rewritten (and flushed) once for the lot. This shows
// what a week's backlog costs. The run log goes to standard error.
//
//   orvane_parked_delivery_bench [FOLDER [N [SIZE]]]     (defaults: a temporary folder, 1000, 100 KiB)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/file_write.h"
#include "storage/parked_delivery.h"
#include "storage/parked_journal.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  using namespace orvane;
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvane-parked-delivery-bench";
  const int count = argc > 2 ? std::stoi(argv[2]) : 1000;
  const std::size_t size = argc > 3 ? std::stoul(argv[3]) : std::size_t{100} << 10;
  fs::remove_all(work);
  fs::create_directories(work / "attachments_backup");
  fs::current_path(work);

  std::vector<ParkedEntry> entries;
  for (int number = 1; number <= count; ++number) {
    std::string bytes(size, static_cast<char>('a' + number % 26));
    bytes.replace(0, 8, fmt::format("{:08}", number));
    const std::string file = fmt::format("20240312_094130_invoice-{:05}.pdf", number);
    write_file_atomically(fs::path("attachments_backup") / file, bytes, Flush::by_system);
    entries.push_back({"filed\\in", file, bytes.size(), sha256_hex(bytes)});
  }
  add_parked_entries("attachments_backup", entries);

  const auto start = std::chrono::steady_clock::now();
  const ParkedDelivery result = deliver_parked_attachments({"filed\\in"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d files of %zu bytes: %zu delivered, %zu left, %.3f s (%.2f ms a file)\n", count, size,
              result.delivered, result.left_parked, seconds, seconds * 1000 / count);
  fs::current_path(work.parent_path());
  fs::remove_all(work);
  return result.delivered == static_cast<std::size_t>(count) ? 0 : 1;
}
