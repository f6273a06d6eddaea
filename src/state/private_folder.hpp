#pragma once
// Folders of the local data area. Missing folders are created readable by their owner only,
// since the data folder holds the computer's credential.
#include <expected>
#include <filesystem>
#include <string>

namespace mesalo::state {

// Creates `folder` and every missing parent, each new one with mode 0700; folders that exist
// already are left as they are. The error is the file layer's text (for example
// "Permission denied").
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder);

}  // namespace mesalo::state
