#pragma once
// Replacing a file so that a crash at any moment leaves either the old file or the new one.
#include <string>
#include <string_view>

// Writes bytes to a temporary file beside fileName with the old file's mode (0600 for a new file),
// fsyncs it, renames it over fileName and fsyncs the folder. A file without any write permission bit
// is read-only and is not replaced (also for root). Raises EFCreateError "Cannot create file "%s". %s".
void WriteFileAtomic(const std::string& fileName, std::string_view bytes);
