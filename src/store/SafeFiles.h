#pragma once
// Files of the program folder that hold keyed data (the databases, the escrow
// record, declaration files): written only by their owner's account and
// readable by it alone, never through a symbolic link, and built beside their
// final name before they are renamed into place.
#include <filesystem>
#include <string_view>

namespace wm {

// Removes whatever is at path (a symbolic link itself, never its target).
// Quiet: nothing there is not an error.
void RemoveEntry(const std::filesystem::path& path);

// Creates path afresh (whatever was there, a link included, is removed first)
// with mode 0600 and writes bytes to it, flushed to the disk. The file is
// opened with O_EXCL | O_NOFOLLOW, so a link planted in between is refused.
void WriteOwnerOnlyFile(const std::filesystem::path& path, std::string_view bytes);

// Copies the regular file from to a fresh owner-only file to, as above.
void CopyToOwnerOnlyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes an existing file readable and writable by its owner only.
void RestrictToOwner(const std::filesystem::path& path);

// Test hook: the file swaps of the store call ReachedStep with the name of
// each step, so that a test can stop the process at that point.
using StepHook = void (*)(const char* step);
void SetStepHook(StepHook hook);
void ReachedStep(const char* step);

}  // namespace wm
