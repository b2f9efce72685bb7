/*
 * Defines a text line end of a single line feed.
 */
#include "platform/line_end.h"

namespace orvane {
const std::string_view TEXT_LINE_END = "\n";
}
