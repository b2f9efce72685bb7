// The cost of choosing a saved file's name beside many namesakes: a folder
// with N files "{stamp}_invoice.pdf", "{stamp}_invoice (2).pdf", ... of the
// attachment's size but other bytes, and one attachment of that name to
// file. Prints the bytes read and the time of the choice, and, for
// comparison, of reading every namesake as a choice without a bound would
// (each compared up to its first differing piece, as file_holds does).
//
//   orvane_name_choice_bench [FOLDER [N [SIZE]]]     (defaults: a temporary folder, 2000, 1 MiB)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "storage/file_naming.h"
#include "storage/save_directory.h"

namespace fs = std::filesystem;

namespace {

// Bytes this process has read so far (Linux: /proc/self/io, "rchar").
unsigned long long bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

template <typename Step>
void measure(const char* what, Step step) {
  const unsigned long long before = bytes_read();
  const auto start = std::chrono::steady_clock::now();
  const std::string result = step();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-28s %12.1f MiB read %9.3f s  %s\n", what, static_cast<double>(bytes_read() - before) / (1 << 20),
              seconds, result.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "orvane-name-choice-bench";
  const int count = argc > 2 ? std::stoi(argv[2]) : 2000;
  const std::size_t size = argc > 3 ? std::stoul(argv[3]) : std::size_t{1} << 20;
  constexpr std::string_view stamp = "20240312_094130";
  const auto name_of = [&](int number) {
    return number == 1 ? fmt::format("{}_invoice.pdf", stamp) : fmt::format("{}_invoice ({}).pdf", stamp, number);
  };
  fs::create_directories(folder);
  for (int number = 1; number <= count; ++number) {
    const fs::path path = folder / name_of(number);
    if (fs::exists(path) && fs::file_size(path) == size) continue;
    std::string bytes(size, 'x');
    bytes.replace(0, 8, fmt::format("{:08}", number));
    std::ofstream(path, std::ios::binary) << bytes;
  }
  const std::string attachment(size, 'y');
  measure("every namesake read", [&] {
    int compared = 0;
    for (int number = 1; number <= count; ++number)
      compared += file_holds(folder / name_of(number), attachment) ? 0 : 1;
    return fmt::format("{} compared", compared);
  });
  measure("bounded choice", [&] {
    SavedFileNames names;
    return choose_attachment_file_name(names, stamp, "invoice.pdf", LocalPath(folder.string()), attachment).file_name;
  });
  return 0;
}
