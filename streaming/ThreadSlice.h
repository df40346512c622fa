#pragma once
// A short scheduler time slice for the calling thread (Linux 6.12 and later, ordinary and batch
// threads): woken on a processor that runs another task, the thread runs at once instead of after
// that task's slice. Policy, nice value and reset-on-fork stay as they are.
#include <cstdint>

// Asks for a slice of that many microseconds; true when the thread now has it. False for real-time
// threads and kernels without per-thread slices (nothing changed), and for a request outside 100 to
// 100,000, which the kernel clamps.
bool AskShortTimeSlice(uint32_t Microseconds);
// The calling thread's slice in microseconds as the kernel reports it; 0 when it reports none.
uint32_t ThreadTimeSlice();
