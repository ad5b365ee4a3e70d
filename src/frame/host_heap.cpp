// Host far heap: _fmalloc and _ffree over malloc, with the counts and the
// failing call that the tests of running out of memory need.
#include "frame/host_layer.h"

#include <cstdlib>

void HostFailAllocation(int nth) {
    hostLayer.failAt = nth > 0 ? hostLayer.allocationCalls + nth : 0;
}
HostAllocationStats HostAllocations() {
    return {hostLayer.allocationCalls, hostLayer.allocationsLive, hostLayer.bytesLive};
}
const std::vector<long>& HostAllocationSizes() { return hostLayer.allocationSizes; }
void HostResetAllocations() {
    hostLayer.allocationCalls = hostLayer.allocationsLive = hostLayer.failAt = 0;
    hostLayer.bytesLive = 0;
    hostLayer.allocationSizes.clear();
    hostLayer.keepAllocationSizes = true;
}

void* _fmalloc(size_t size) {
    ++hostLayer.allocationCalls;
    // The tool never reads the sizes: kept for it, two per Deflate block,
    // they would grow without end over a long extraction.
    if (hostLayer.keepAllocationSizes) hostLayer.allocationSizes.push_back((long)size);
    if (hostLayer.failAt != 0 && hostLayer.allocationCalls == hostLayer.failAt) return nullptr;
    if (size > 65535) return nullptr;   // far-heap blocks stay within one segment
    size_t* block = (size_t*)malloc(sizeof(size_t) * 2 + size);
    if (!block) return nullptr;
    block[0] = size;
    ++hostLayer.allocationsLive;
    hostLayer.bytesLive += (long)size;
    return block + 2;
}

void _ffree(void* p) {
    if (!p) return;
    size_t* block = (size_t*)p - 2;
    --hostLayer.allocationsLive;
    hostLayer.bytesLive -= (long)block[0];
    free(block);
}
