#pragma once

namespace merlan {

// The framed banner on rows 1 to 5: product line with version, build date, banner line.
// Leaves the colours 15 on 1 and the cursor at column 1 of row 5.
void ShowConverterBanner();

}  // namespace merlan
