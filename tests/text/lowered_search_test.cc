#include "text/lowered_search.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/unicode.h"

namespace orvane {
namespace {

// What a search of the whole lower-cased text finds, the answer the pieces
// must give.
std::vector<bool> found_in_whole(const std::vector<std::string>& parts, const std::vector<std::string>& needles) {
  std::string whole;
  for (const std::string& part : parts) whole += part;
  const std::string lowered = to_lower(whole);
  std::vector<bool> found;
  for (const std::string& needle : needles) found.push_back(lowered.find(to_lower(needle)) != std::string::npos);
  return found;
}

std::vector<bool> found_in_pieces(const std::vector<std::string>& parts, const std::vector<std::string>& needles) {
  LoweredSearch search(needles);
  for (const std::string& part : parts) search.add(part);
  return search.found();
}

// Texts of about 64 KiB and more, so that the search cuts them, with what
// lower-casing treats by context or by length at and around the cuts: a
// capital sigma (final or not, by the letters beside it, across
// case-ignorable ones), a dotted capital I (one letter that lower-cases to
// two characters), bytes that are not UTF-8, letters without any place to
// cut, and needles across the join of two added texts.
TEST(LoweredSearch, FindsWhatTheWholeLowerCasedTextHolds) {
  const std::string filler_ascii(70000, 'x');
  const std::string filler_words = [] {
    std::string text;
    while (text.size() < 200000) text += "Some Words ";
    return text;
  }();
  const std::string filler_chinese = [] {
    std::string text;
    while (text.size() < 140000) text += "发票金额";
    return text;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::vector<std::string> needles;
  };
  const Case cases[] = {
      {"short text", {"Your INVOICE 42"}, {"invoice", "Invoice 42", "43", ""}},
      {"empty text", {}, {"", "a"}},
      {"joined by a space", {"the END", " ", "Start here"}, {"end start", "endstart", "end  start"}},
      {"final sigma before a space and at the end", {"ΟΔΟΣ ΟΔΟΣ"}, {"οδος οδος", "οδοσ", "οδος"}},
      {"sigma in a word", {"ΟΔΟΣΟ"}, {"οδοσο", "οδοςο"}},
      {"sigma across a case-ignorable apostrophe", {"ΟΔΟΣ'Α"}, {"οδοσ'α", "οδος'α"}},
      {"dotted capital I", {"İSTANBUL"}, {"i̇stanbul", "istanbul"}},
      {"sigma at a cut among words", {filler_words + "ΟΔΟΣ ΑΣ'Β " + filler_words}, {"οδος ας'β", "ας'β", "words some"}},
      {"sigma beside Chinese at a cut", {filler_chinese + "ΟΔΟΣ发票ΑΣ" + filler_chinese}, {"οδος发票ας", "οδοσ"}},
      {"needle across a cut", {filler_words + "INVOICE-2024 NUMBER 7" + filler_words}, {"invoice-2024 number 7"}},
      {"no place to cut", {filler_ascii + "ΟΔΟΣ" + filler_ascii}, {"xοδοσx", "xοδοςx", "xxxx"}},
      {"needle across added texts", {filler_words, "ΤΈΛΟΣ", " ", filler_chinese}, {"words τέλος 发票", "τέλοσ"}},
      {"bytes that are not UTF-8",
       {filler_words + "\xFF\xE4\xB8 ΣΑ \xC3" + filler_words},
       {"\xEF\xBF\xBD", "σα", "ςα"}},
      {"sigma after bad bytes at the end", {"Α\xFFΣ", " ", "x"}, {"α\xEF\xBF\xBDσ", "α\xEF\xBF\xBDς"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found_in_pieces(c.parts, c.needles), found_in_whole(c.parts, c.needles));
  }
}

// The answers themselves, for a few cases whose outcome a reader can check.
TEST(LoweredSearch, Answers) {
  EXPECT_EQ(found_in_pieces({"ΟΔΟΣ ΟΔΟΣ"}, {"οδος οδος", "οδοσ"}), (std::vector<bool>{true, false}));
  EXPECT_EQ(found_in_pieces({}, {"", "a"}), (std::vector<bool>{true, false}));
  EXPECT_EQ(found_in_pieces({"the END", " ", "Start"}, {"end start"}), (std::vector<bool>{true}));
}

}  // namespace
}  // namespace orvane
