/*
 * Defines the Windows text line end, carriage return then line feed.
 */
#include "platform/line_end.h"

namespace orvane {
const std::string_view kTextLineEnd = "\r\n";
}
