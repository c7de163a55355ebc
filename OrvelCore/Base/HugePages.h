#pragma once

#include <cstddef>
#include <vector>

namespace orvel::HugePages {

// Asks the kernel to back the 2 MiB-aligned stretches inside [data, data + bytes) with huge
// pages. On virtual machines every first touch of a 4 KiB page can cost tens of microseconds;
// a list of a hundred thousand records that is filled once then costs a few hundred faults
// instead of tens of thousands. Only a hint: regions under 4 MiB and kernels that decline are
// left as they are.
void advise(void* data, std::size_t bytes);

// The same for the room a vector has reserved.
template <class T> void adviseCapacity(std::vector<T>& list) {
    advise(static_cast<void*>(list.data()), list.capacity() * sizeof(T));
}

} // namespace orvel::HugePages
