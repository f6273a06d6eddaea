#pragma once
// The package's tree, checked before anything of it can become `current`: the member names
// (listed by tar before unpacking) stay inside the tree, and after unpacking every link
// resolves inside it and the program is a regular file of its own.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::update {

// Why a member name as tar lists it (escaped, one per line) is refused: an absolute name or a
// ".." component. Nothing for an acceptable name.
std::optional<std::string> refused_member_name(std::string_view name);

// Lists the package's members with tar and refuses the first unacceptable name, and a hard
// link whose target is absolute or has a ".." component.
std::expected<void, std::string> check_package_members(int package_fd);

// Unpacks the package into `folder` (which exists). The error carries tar's first complaint.
std::expected<void, std::string> unpack_package(int package_fd, const std::filesystem::path& folder);

// Refuses an unpacked tree with a link whose target is absolute or resolves outside the tree,
// or whose program "bin/mesalo-impressao" is not an executable regular file under a real
// "bin" folder.
std::expected<void, std::string> check_unpacked_tree(const std::filesystem::path& tree);

}  // namespace mesalo::update
