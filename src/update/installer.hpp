#pragma once
// Installing a verified package on Linux. The package is a gzip-compressed tar archive of
// the install tree, which holds the program at "bin/mesalo-impressao". An install root looks
// like this:
//
//   <root>/current -> versions/0.2.7        the link the launcher and the desktop entry follow
//   <root>/versions/0.2.7/bin/mesalo-impressao
//   <root>/versions/0.2.8/...               unpacked beside it by an update
//
// An update checks the package's member names, unpacks it into a fresh folder under versions/,
// checks the unpacked tree, syncs it, moves it to versions/<version>, then switches `current`
// in one rename and syncs the root. The running program then hands over to the new one and
// waits for it to come up; when it does not, `current` goes back to the running version.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "update/hand_over.hpp"

namespace mesalo::update {

inline constexpr std::string_view kProgramInTree = "bin/mesalo-impressao";

// What the update service hands a verified package to.
class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // `package_fd` is the verified file itself. On success the new version is in place.
  virtual std::expected<void, std::string> install(int package_fd, std::string_view version) = 0;
  // Whether `version` can be installed at all, asked before its package is downloaded.
  virtual std::expected<void, std::string> can_install(std::string_view /*version*/) const { return {}; }
  // Called after a successful install once the package's folder is gone; the tree installer
  // ends the process here.
  virtual void finish() {}
};

// The install root of the program at `program` (a real path): three folders above it, when it
// lies in <root>/versions/<version>/bin and that root's `current` is a link.
std::expected<std::filesystem::path, std::string> install_root_of(const std::filesystem::path& program);

// install_root_of the running program's real path. Nothing for a program run from elsewhere (a
// build folder).
std::expected<std::filesystem::path, std::string> running_install_root();

// Whether `version` can be installed under `root`: a usable folder name, and not the version
// `current` already names (a launcher that names a version folder can start an older program
// than `current` names), which is refused as already installed.
std::expected<void, std::string> check_installable(const std::filesystem::path& root,
                                                   std::string_view version);

// Unpacks the package into <root>/versions/<version> and points <root>/current at it. Answers
// the program to start. On failure `current` is untouched and no unpacked file stays. The
// folder `current` names is never replaced: that version is refused as already installed.
std::expected<std::filesystem::path, std::string> unpack_and_switch(const std::filesystem::path& root,
                                                                    int package_fd, std::string_view version);

// Removes every entry of `folder` (files and trees) whose name starts with `prefix`, as far as
// it can.
void remove_entries_starting_with(const std::filesystem::path& folder, std::string_view prefix);

// Removes what an interrupted install left: versions/.desempacotando-* folders and the root's
// .current-* links.
void remove_unpack_leftovers(const std::filesystem::path& root);

// The running program's single-instance claim, lent to the new version while it starts.
struct InstanceClaim {
  std::function<void()> give_up;
  std::function<std::expected<void, std::string>()> take_back;
};

struct TreeInstallerOptions {
  std::string running_version;
  InstanceClaim claim{};
  std::chrono::milliseconds start_patience = kStartPatience;
};

// unpack_and_switch, then hands over: gives up the claim, starts the new program and waits for
// it to come up. When it does, the versions ranked below the running one are removed (never the
// new one nor the one `current` named before) and finish() ends the process with exit code 0.
// When it does not, `current` goes back to what it named, only the folder this install
// unpacked is removed, the claim is taken back, the failure is reported as a version not
// installed, the version is remembered so the automatic loop leaves it alone, and install
// answers why.
class TreeInstaller final : public PackageInstaller {
 public:
  TreeInstaller(std::filesystem::path root, TreeInstallerOptions options)
      : root_(std::move(root)), options_(std::move(options)) {}
  std::expected<void, std::string> install(int package_fd, std::string_view version) override;
  std::expected<void, std::string> can_install(std::string_view version) const override {
    return check_installable(root_, version);
  }
  void finish() override;

 private:
  std::expected<void, std::string> roll_back(const std::filesystem::path& previous, std::string_view version,
                                             const std::string& reason);

  std::filesystem::path root_;
  TreeInstallerOptions options_;
};

}  // namespace mesalo::update
