#pragma once

// How the C library's allocator treats memory that a large series gives back.
//
// A device transfer of 10,000 measurements builds about 12 MB of small records in one go, and
// replacing or clearing the working series frees as much. By default glibc hands freed memory at
// the top of the heap back to the system at once and keeps blocks above 128 KB in separate
// mappings, so the next transfer or load pays a page fault for every 4 KB again: in measurements
// that was half of the time spent turning a transfer into measurements. Keeping up to 64 MB of
// freed memory for reuse makes repeated loads run at full speed; the price is that much resident
// memory after a large series is cleared, which is below what the series itself occupied.
namespace HeapSettings {

// Call once at start-up, before large allocations. Does nothing where the allocator is not glibc's.
void keepFreedMemoryForReuse();

// Hands the memory that is free in the allocator back to the system, in every thread's arena.
// A worker thread allocates from an arena of its own, and glibc keeps what a job freed there for
// that thread (above the threshold set by keepFreedMemoryForReuse, and every page between blocks
// still in use): a PDF report of 10,000 measurements leaves 300 MB and more behind for good.
// Takes milliseconds: call it on a worker. Does nothing where the allocator is not glibc's.
void releaseFreedMemory();

} // namespace HeapSettings
