#pragma once
// What a refused allocation asked for. Every allocation of the program, the standard containers'
// included, goes through operator new (replaced here) or allocate_large; a refusal of either is noted
// before std::bad_alloc is thrown, so that main() can end the run with the allocation message and
// the size that was asked for.

#include <cstddef>

namespace trackrev {

// The size of the last allocation refused on this thread; 0 when none was.
std::size_t refused_allocation_size();
void note_refused_allocation(std::size_t bytes);

// Whether an allocation of `bytes` is to be refused as if memory had run out: from now on every one
// of at least `threshold` bytes is (0: none). For the tests of what a refusal does.
void refuse_allocations_from(std::size_t threshold);
bool allocation_refused_on_demand(std::size_t bytes);

// False where operator new is the sanitizers' own (which then notes nothing).
bool operator_new_notes_refusals();

}  // namespace trackrev
