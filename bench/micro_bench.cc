// Micro-benchmarks of the pieces that decide the extraction figures: base64
// decoding beside memcpy of the same bytes (the ceiling), the MIME walk of a
// 25 MiB message with and without decoding its payloads, and RFC 2047
// decoding of a typical Chinese subject.
//
//   build/bench/orvane_micro_bench [--benchmark_filter=REGEX]
#include <cstring>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "message/header_words.h"
#include "mime/base64.h"
#include "mime/parsed_message.h"

namespace orvane {
namespace {

constexpr std::size_t kAttachment = 25 << 20;

std::string random_bytes(std::size_t size) {
  std::mt19937_64 random(42);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&bytes[i], &word, 8);
  }
  return bytes;
}

// Base64 in 76-character lines with CR LF, as mail carries it.
std::string encode_base64_lines(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + bytes.size() / 57 * 2 + 8);
  std::size_t line = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    if ((line += 4) == 76) {
      out += "\r\n";
      line = 0;
    }
  }
  return out + "\r\n";
}

const std::string& attachment() {
  static const std::string bytes = random_bytes(kAttachment);
  return bytes;
}

const std::string& encoded_attachment() {
  static const std::string text = encode_base64_lines(attachment());
  return text;
}

const std::string& big_message() {
  static const std::string message =
      "Received: from mx by mail; Mon, 15 Jan 2024 10:30:45 +0800\r\nFrom: a@b.example\r\nSubject: big\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nsee attachment\r\n--b\r\n"
      "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      encoded_attachment() + "--b--\r\n";
  return message;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& source = encoded_attachment();
  std::string target(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Bytes processed count the encoded input, as for memcpy.
void BM_DecodeBase64(benchmark::State& state) {
  const std::string& source = encoded_attachment();
  for (auto _ : state) benchmark::DoNotOptimize(decode_base64(source));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_DecodeBase64)->Unit(benchmark::kMillisecond);

// parse() owns its bytes, as a fetched message is handed over; the copy that
// stands in for the fetch is not timed.
std::string fetched_copy(benchmark::State& state) {
  state.PauseTiming();
  std::string bytes = big_message();
  state.ResumeTiming();
  return bytes;
}

void BM_ParseBigMessage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParsedMessage::parse(fetched_copy(state)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_message().size()));
}
BENCHMARK(BM_ParseBigMessage)->Unit(benchmark::kMillisecond);

void BM_ParseAndDecodeBigMessage(benchmark::State& state) {
  for (auto _ : state) {
    const ParsedMessage message = ParsedMessage::parse(fetched_copy(state));
    for (const MimePart& part : message.walk()) benchmark::DoNotOptimize(part.payload());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big_message().size()));
}
BENCHMARK(BM_ParseAndDecodeBigMessage)->Unit(benchmark::kMillisecond);

void BM_DecodeMimeWords(benchmark::State& state) {
  const std::string subject =
      "=?GBK?B?uanTpsnMw/vCvKO6u6q2q8f4o6g=?=\r\n =?GBK?B?tdoyusWjqQ==?= =?UTF-8?B?5LuY5qy+6YCa55+lLmRvY3g=?=";
  for (auto _ : state) benchmark::DoNotOptimize(decode_mime_words(subject));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeMimeWords);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
