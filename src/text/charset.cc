#include "text/charset.h"

#include <memory>

#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

bool names_utf8(std::string_view charset) {
  const std::string lower = to_lower(charset);
  return lower == "utf-8" || lower == "utf8";
}

// ICU opens the process's default converter for an empty name; here an empty
// name is simply unknown.
Converter open_converter(std::string_view charset) {
  if (charset.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(std::string(charset).c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

enum class Invalid { stop, skip, replace };

// Converts with ICU's stop, skip or substitute callback; nullopt when the
// stop callback met an invalid sequence. The text goes straight into UTF-8
// through a small pivot buffer: a body of 50 MB costs its UTF-8 form and no
// UTF-16 copy of the whole.
std::optional<std::string> convert_with(UConverter* converter, std::string_view bytes, Invalid invalid) {
  UErrorCode status = U_ZERO_ERROR;
  switch (invalid) {
    case Invalid::stop:
      ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      break;
    case Invalid::skip:
      ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
      break;
    case Invalid::replace:
      ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
      break;
  }
  if (U_FAILURE(status)) return std::nullopt;
  const Converter utf8 = open_converter("UTF-8");
  if (!utf8) return std::nullopt;

  std::string out;
  // Most legacy charsets take two bytes for what UTF-8 takes three.
  out.reserve(bytes.size() + bytes.size() / 2);
  constexpr std::size_t kPivotUnits = 4096;
  constexpr std::size_t kChunkBytes = 64 * 1024;
  const auto pivot = std::make_unique<UChar[]>(kPivotUnits);
  const auto chunk = std::make_unique<char[]>(kChunkBytes);
  UChar* pivot_source = pivot.get();
  UChar* pivot_target = pivot.get();
  const char* source = bytes.data();
  const char* const source_limit = bytes.data() + bytes.size();
  bool reset = true;
  for (;;) {
    char* target = chunk.get();
    status = U_ZERO_ERROR;
    ucnv_convertEx(utf8.get(), converter, &target, chunk.get() + kChunkBytes, &source, source_limit, pivot.get(),
                   &pivot_source, &pivot_target, pivot.get() + kPivotUnits, reset, /*flush=*/true, &status);
    reset = false;
    out.append(chunk.get(), static_cast<std::size_t>(target - chunk.get()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return std::nullopt;
    return out;
  }
}

}  // namespace

std::optional<std::string> convert_strict(std::string_view bytes, std::string_view charset) {
  if (names_utf8(charset)) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  Converter converter = open_converter(charset);
  if (!converter) return std::nullopt;
  return convert_with(converter.get(), bytes, Invalid::stop);
}

std::string convert_dropping_invalid(std::string&& bytes, std::string_view charset) {
  // Valid UTF-8 is already the answer; no copy of a long text is made.
  if (names_utf8(charset) && is_valid_utf8(bytes)) return std::move(bytes);
  return convert_dropping_invalid(std::string_view(bytes), charset);
}

std::string convert_dropping_invalid(std::string_view bytes, std::string_view charset) {
  if (names_utf8(charset)) return utf8_dropping_invalid(bytes);
  Converter converter = open_converter(charset);
  if (!converter) throw UnsupportedCharset(fmt::format("不支持的字符集: {}", charset));
  auto text = convert_with(converter.get(), bytes, Invalid::skip);
  if (!text) throw UnsupportedCharset(fmt::format("字符集转换失败: {}", charset));
  return std::move(*text);
}

std::string convert_replacing_invalid(std::string_view bytes, std::string_view charset) {
  if (names_utf8(charset)) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      const std::size_t start = pos;
      if (next_code_point(bytes, pos)) {
        out.append(bytes.substr(start, pos - start));
      } else {
        append_utf8(out, U'\uFFFD');
      }
    }
    return out;
  }
  Converter converter = open_converter(charset);
  if (!converter) throw UnsupportedCharset(fmt::format("不支持的字符集: {}", charset));
  auto text = convert_with(converter.get(), bytes, Invalid::replace);
  if (!text) throw UnsupportedCharset(fmt::format("字符集转换失败: {}", charset));
  return std::move(*text);
}

}  // namespace orvane
