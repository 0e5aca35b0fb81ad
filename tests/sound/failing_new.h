// Makes allocations fail on demand, on the calling thread only: the global operator new
// of the test binary that links failing_new.cpp throws std::bad_alloc at the chosen
// allocation (the nothrow forms then give null), as a process out of memory would.
#pragma once

namespace humbird::test {

// The `n`th allocation from now on this thread fails (0: the next one); -1 for none.
void fail_allocation(int n);
// Whether the chosen allocation has failed since.
bool allocation_failed();

} // namespace humbird::test
