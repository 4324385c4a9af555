#pragma once

namespace zorodi {

// Freed small blocks go back to the allocator's general lists at once instead of waiting in per-size
// caches. Dropping a queue of 100,000 rows (a reload, a campaign switch) then pays for itself in the
// frees, instead of stalling for tens of milliseconds whatever next asks for a larger block — typically
// the window's first text measurement after the reload. Call once at process start, before any queue is
// loaded. Does nothing where the C library offers no such setting.
void tune_allocator_for_large_queues();

} // namespace zorodi
