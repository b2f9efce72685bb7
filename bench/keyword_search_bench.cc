// The memory and time of the filter check on a long body: a text of N MB of
// Chinese prose (as a GBK body becomes once decoded), judged against rules
// whose keywords are looked for through all of it. Prints the peak resident
// set the check added and its time; with "whole" as the second argument it
// instead lower-cases subject and body joined in one piece, as the check
// did before it searched a piece at a time, for comparison.
//
//   orvane_keyword_search_bench [MB [whole]]     (default: 50 MB, piecewise)
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "peak_memory.h"
#include "config/settings.h"
#include "log/run_log.h"
#include "routing/filter_rules.h"
#include "text/unicode.h"

int main(int argc, char** argv) {
  using namespace orvane;
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
  const bool whole = argc > 2 && std::string(argv[2]) == "whole";
  set_log_file(std::nullopt);
  std::string body;
  const std::string line = "这是一份关于本月发票的说明，请查收附件中的票据。Invoice No. 2024-001\n";
  // Reserved, so that growing it leaves no peak of its own before the check.
  body.reserve(megabytes * 1000 * 1000 + line.size());
  while (body.size() < megabytes * 1000 * 1000) body += line;
  const Settings settings(ConfigDocument::parse(
      R"({"email_filters": [{"sender": "vendor.com", "keywords": ["no such words", "ΟΔΟΣ", "附件 zz"]}]})"));

  const long before = bench::peak_kib();
  const auto start = std::chrono::steady_clock::now();
  bool matched = false;
  if (whole) {
    const std::string joined = to_lower(fmt::format("{} {}", "发票", body));
    matched = joined.find("no such words") != std::string::npos;
  } else {
    matched = check_email_filter("billing@vendor.com", "发票", body, settings).matched;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s, body %.1f MB: peak +%.1f MB, %.3f s, matched %d\n", whole ? "whole text lower-cased" : "piecewise",
              static_cast<double>(body.size()) / 1e6, static_cast<double>(bench::peak_kib() - before) / 1024.0, seconds,
              matched ? 1 : 0);
  return 0;
}
