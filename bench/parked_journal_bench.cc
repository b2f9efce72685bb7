// The cost of a huge parked journal: LINES lines in attachments_backup of a
// fresh working folder, DELIVERED of them for parked files that are there,
// the rest for files that are gone (a journal someone filled by hand, or a
// backlog whose files were moved away), all for one configured local target;
// then one delivery, which reads the journal once, looks at every line and
// rewrites the journal once. Prints the time and the peak resident set the
// delivery added. Time and memory should grow in proportion to LINES. The
// run log (one line for each gone file) goes to standard error: send it to
// /dev/null.
//
//   orvane_parked_journal_bench [FOLDER [LINES [DELIVERED]]]   (defaults: a temporary folder, 1000000, 100)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "peak_memory.h"
#include "platform/file_write.h"
#include "storage/parked_delivery.h"
#include "storage/parked_journal.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  using namespace orvane;
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvane-parked-journal-bench";
  const long lines = argc > 2 ? std::stol(argv[2]) : 1000000;
  const long delivered = argc > 3 ? std::stol(argv[3]) : 100;
  fs::remove_all(work);
  fs::create_directories(work / "attachments_backup");
  fs::current_path(work);

  // Written straight, not through add_parked_entries: a hand-made journal.
  std::string journal;
  for (long number = 1; number <= lines; ++number) {
    const std::string file = fmt::format("20240312_094130_invoice-{:07}.pdf", number);
    std::string bytes = fmt::format("%PDF-1.4 {:07}", number);
    if (number <= delivered) write_file_atomically(fs::path("attachments_backup") / file, bytes, Flush::by_system);
    journal += journal_text({"filed\\in", file, bytes.size(), sha256_hex(bytes)}) + "\n";
  }
  write_file_atomically(fs::path("attachments_backup") / std::string(kParkedJournalFile), journal, Flush::by_system);
  const double journal_mib = static_cast<double>(journal.size()) / (1 << 20);
  journal = std::string();

  const long before = bench::peak_kib();
  const auto start = std::chrono::steady_clock::now();
  const ParkedDelivery result = deliver_parked_attachments({"filed\\in"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld lines (%.1f MiB), %ld of them delivered: %zu delivered, %zu left, %.2f s, peak +%.1f MiB\n", lines,
              journal_mib, delivered, result.delivered, result.left_parked, seconds,
              static_cast<double>(bench::peak_kib() - before) / 1024.0);
  fs::current_path(work.parent_path());
  fs::remove_all(work);
  return result.delivered == static_cast<std::size_t>(delivered) ? 0 : 1;
}
