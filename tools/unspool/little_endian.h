// The little-endian numbers of ZIP and PE records, read from bytes held in
// memory: the tool's readers of the stub's head and of an SFX's tail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The 16-bit value at bytes[at]; the caller has checked that two bytes are there.
static inline uint16_t Get16(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint16_t)(bytes[at] | bytes[at + 1] << 8);
}

// The 32-bit value at bytes[at]; the caller has checked that four bytes are there.
static inline uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t)Get16(bytes, at) | (uint32_t)Get16(bytes, at + 2) << 16;
}
