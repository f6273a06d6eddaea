/*
 * Makes a minisign key pair and signatures by running the minisign tool in the key's own temporary
 * folder, and encodes bytes as Base64 through libsodium. The files key.pub and key.sec stay in
 * that folder for the object's lifetime. Every signature is written to package.minisig there and
 * then read back.
 */
#include "support/minisign_key.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "support/file_contents.hpp"
#include "support/run_program.hpp"

namespace mesalo::testing {

MinisignKey::MinisignKey() {
  // -W makes the tool leave the secret key without a password, so neither key creation nor signing
  // waits for input.
  ProgramRun run = run_program({"minisign", "-G", "-W", "-p", (folder_.path() / "key.pub").string(), "-s",
                                (folder_.path() / "key.sec").string()});
  if (run.exit_code != 0) throw std::runtime_error("minisign -G failed: " + run.output);
}

std::string MinisignKey::public_key_setting() const {
  return base64(read_file(folder_.path() / "key.pub"));
}

std::string MinisignKey::sign(const std::filesystem::path& file, SignatureForm form,
                              std::string_view trusted_comment) const {
  std::filesystem::path signature = folder_.path() / "package.minisig";
  std::vector<std::string> args{"minisign", "-S",
                                "-s",       (folder_.path() / "key.sec").string(),
                                "-m",       file.string(),
                                "-x",       signature.string(),
                                "-t",       std::string(trusted_comment)};
  // Plain adds the tool's -l flag for its legacy, non-prehashed signature; Prehashed keeps the
  // tool's default.
  if (form == SignatureForm::Plain) args.push_back("-l");
  ProgramRun run = run_program(args);
  if (run.exit_code != 0) throw std::runtime_error("minisign -S failed: " + run.output);
  // Every call overwrites the same package.minisig, so two calls on one key must not overlap.
  return read_file(signature);
}

std::string base64(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  // The encoded length includes the terminating NUL that sodium_bin2base64 writes, and the
  // std::string copy stops at that NUL.
  std::vector<char> out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  return std::string(out.data());
}

}  // namespace mesalo::testing
