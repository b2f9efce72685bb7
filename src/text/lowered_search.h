#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Looks for texts in the lower-cased form (to_lower) of a long text without
// ever holding that form whole: the text is lower-cased and searched a piece
// of about 64 KiB at a time. Pieces are cut only beside a character that is
// neither cased nor case-ignorable (a space, a digit, a Chinese character
// ...), where lower-casing cannot look across (a capital sigma's form depends
// on the letters around it), so what is found is exactly what a search of
// to_lower(whole text) finds. A text without any such character is kept
// until one comes or the end: it costs what lower-casing it whole would.
class LoweredSearch {
 public:
  // `needles` as configured; each is lower-cased here. An empty needle is
  // found in any text, even an empty one, as std::string::find finds it.
  explicit LoweredSearch(const std::vector<std::string>& needles);

  // Appends `text` to the searched text. Texts are joined as given; each
  // must hold whole characters.
  void add(std::string_view text);

  // Whether each needle occurs, in the order given; call after the last add.
  std::vector<bool> found();

 private:
  void search_piece(std::string_view raw);
  bool all_found() const;

  std::vector<std::string> needles_;
  std::vector<bool> found_;
  std::size_t longest_ = 0;
  // Bytes of the text not yet lower-cased, after the last cut.
  std::string pending_;
  // The end of the lower-cased text searched so far, one byte shorter than
  // the longest needle: a needle across two pieces is still found.
  std::string carry_;
};

}  // namespace orvane
