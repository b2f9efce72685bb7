// The configuration file: load_email_config_from on the input as the whole
// email_config.json (strict UTF-8 JSON, then the directory escape repair),
// then what a run reads from the document: the flags, the filter rules with
// their directory normalisation, and the content mapping; and --check-config
// on the same file, which must agree with the loader and survive anything.
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_check.h"
#include "config/config_document.h"
#include "config/config_loader.h"
#include "config/escape_repair.h"
#include "fuzz_support.h"
#include "routing/content_mapping.h"
#include "routing/filter_rules.h"
#include "text/utf8.h"

namespace orvane {
namespace {

using fuzzing::require;

// A message text that the document's first rule matches, when it has one,
// so that the scan goes on to the keywords and the rule's directory.
std::string matching_text(const ConfigDocument& config, const char* key) {
  const auto filters = config.find("email_filters");
  if (filters == config.end() || !filters->is_array() || filters->empty()) return {};
  const ConfigDocument& rule = filters->front();
  if (!rule.is_object()) return {};
  const auto value = rule.find(key);
  if (value == rule.end()) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_array() && !value->empty() && value->front().is_string()) return value->front().get<std::string>();
  return {};
}

// What a run reads from the document. Values of the wrong JSON type are
// refused with an exception, as the run's handlers expect.
void read_like_a_run(const ConfigDocument& config) {
  counts_as_true(config);
  if (!config.is_object()) {
    bool refused = false;
    try {
      find_key(config, "mail_password");
    } catch (const std::runtime_error&) {
      refused = true;
    }
    require(refused, "a document that is not an object cannot be read by key");
    return;
  }
  config_flag(config, "mail_password", false);
  config_flag(config, "mark_as_read", false);

  const std::string sender = "Billing <" + matching_text(config, "sender") + ">";
  const std::string subject = matching_text(config, "keywords");
  const std::string body = "正文 branch-north.example North " + subject;
  try {
    const FilterVerdict verdict = check_email_filter(sender, subject, body, config);
    require(verdict.matched || !verdict.directory, "only a match names a directory");
  } catch (const std::exception&) {
  }
  // Never fails outward.
  get_attachment_directory(body, config);
}

}  // namespace
}  // namespace orvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvane;
  static const std::filesystem::path file = fuzzing::scratch_folder() / "email_config.json";
  const std::string_view text = fuzzing::as_text(data, size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    require(static_cast<bool>(out.flush()), "the fuzz input can be written");
  }

  if (is_valid_utf8(text)) {
    const std::string repaired = repair_directory_escapes(text);
    require(is_valid_utf8(repaired), "the repair keeps UTF-8 text");
    if (text.find(R"("directory")") == std::string_view::npos) {
      require(repaired == text, "the repair changes nothing but directory values");
    }
  }

  std::optional<ConfigDocument> config;
  try {
    config = load_email_config_from(file.string());
  } catch (const ConfigLoadError& e) {
    // Not UTF-8, or not JSON even after the repair: the run ends with the
    // description on standard error. What the reader read last may be the
    // password, so a syntax error is told by place and kind alone.
    const std::string_view what = e.what();
    if (is_valid_utf8(text)) {
      require(what.starts_with("JSON 语法错误: 第 "), "a syntax error names its line and column");
      require(what.find("last read") == std::string_view::npos, "a syntax error quotes nothing of the file");
    }
  }
  // The file was just written: it is neither missing nor unreadable, so any
  // other failure is a finding.
  if (config) read_like_a_run(*config);

  const ConfigCheck check = check_config_file(file.string());
  require(check.load_failure.has_value() == !config.has_value(), "the checker loads what the run loads");
  const std::string report = format_config_check(check);
  require(!report.empty(), "the checker always reports");
  return 0;
}
