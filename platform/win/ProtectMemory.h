#pragma once
// In-process memory protection (the same-process scope): AES-256-CBC without padding under a key and IV
// made at random for this process, kept in a locked page that is wiped at exit. A protected block means
// nothing outside the process that made it and is never stored.
#include <cstddef>
#include <cstdint>

constexpr uint32_t CRYPTPROTECTMEMORY_BLOCK_SIZE = 16;
constexpr uint32_t CRYPTPROTECTMEMORY_SAME_PROCESS = 0;

// Encrypt or decrypt Size bytes in place; Size must be a multiple of the block size. On failure errno
// holds the reason (EINVAL for a bad size) and the data are unchanged.
bool CryptProtectMemory(void* Data, size_t Size, uint32_t Flags = CRYPTPROTECTMEMORY_SAME_PROCESS);
bool CryptUnprotectMemory(void* Data, size_t Size, uint32_t Flags = CRYPTPROTECTMEMORY_SAME_PROCESS);
