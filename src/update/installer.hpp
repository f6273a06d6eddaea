#pragma once
// Installing a verified package on Linux. The package is a gzip-compressed tar archive of
// the install tree, which holds the program at "bin/mesalo-impressao". An install root looks
// like this:
//
//   <root>/current -> versions/0.2.7        the link the launcher and the desktop entry follow
//   <root>/versions/0.2.7/bin/mesalo-impressao
//   <root>/versions/0.2.8/...               unpacked beside it by an update
//
// An update unpacks into a fresh folder under versions/, moves it to versions/<version>, then
// switches `current` in one rename, starts the new program once this process has ended, and
// ends this process with exit code 0. The older version's folder stays as it was.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace mesalo::update {

inline constexpr std::string_view kProgramInTree = "bin/mesalo-impressao";

// What the update service hands a verified package to.
class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // `package_fd` is the verified file itself. On success the process normally ends here.
  virtual std::expected<void, std::string> install(int package_fd, std::string_view version) = 0;
};

// The install root of the running program: three folders above its real path, when that
// root's `current` is a link. Nothing for a program run from elsewhere (a build folder).
std::expected<std::filesystem::path, std::string> running_install_root();

// Unpacks the package into <root>/versions/<version> and points <root>/current at it. Answers
// the program to start. On failure `current` is untouched and no unpacked file stays.
std::expected<std::filesystem::path, std::string> unpack_and_switch(const std::filesystem::path& root,
                                                                    int package_fd, std::string_view version);

// Starts `program` as soon as this process has ended (a small shell waits for a pipe that
// only this process holds open). The child does not outlive a failure to start it.
std::expected<void, std::string> start_after_exit(const std::filesystem::path& program);

// unpack_and_switch, start_after_exit, then ends the process with exit code 0.
class TreeInstaller final : public PackageInstaller {
 public:
  explicit TreeInstaller(std::filesystem::path root) : root_(std::move(root)) {}
  std::expected<void, std::string> install(int package_fd, std::string_view version) override;

 private:
  std::filesystem::path root_;
};

}  // namespace mesalo::update
