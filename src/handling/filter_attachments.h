#pragma once

#include <string_view>

#include "config/attachment_filter.h"
#include "message/find_attachments.h"

namespace orvane {

// Whether `name` matches `pattern`, where "*" stands for any run of
// characters and "?" for one character; case is ignored by full Unicode
// lower-casing, so "*.PDF" matches "发票.pdf".
bool matches_name_pattern(std::string_view pattern, std::string_view name);

// Leaves out of `found.attachments` those that `filter` does not file,
// keeping the order of the rest: a name matching an exclude pattern, a name
// matching no include pattern (when there are any), a decoded size below
// min_size or above max_size. Each one left out is logged with the filter
// that left it out and added to `found.skipped`. Reads the bytes of an
// attachment only for a size filter, and hands them on, so that they are
// decoded once.
void filter_attachments(FoundAttachments& found, const AttachmentFilter& filter);

}  // namespace orvane
