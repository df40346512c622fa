#pragma once
// How a signal entry's caption shows its counts, and where a separator goes beside it.

enum TCaptionStyle { csBothActiveTotal, csTotalEventsOnly, csJustText };
enum TSignalSeparator { spNone, spBefore, spAfter };
