#include "support/test_ca.hpp"

#include <stdexcept>

#include "support/file_contents.hpp"
#include "support/run_program.hpp"

namespace mesalo::testing {

namespace {

// Prepends the program name and throws with the tool's captured output when it exits non-zero.
void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run = run_program(argv);
  if (run.exit_code != 0) throw std::runtime_error("openssl failed: " + run.output);
}

}  // namespace

// The paths are built from folder_, which the class declares first, so the folder exists before
// they are initialised.
TestCertificateAuthority::TestCertificateAuthority()
    : ca_file_(folder_.path() / "ca.pem"),
      server_certificate_(folder_.path() / "server.pem"),
      server_key_(folder_.path() / "server.key") {
  const auto& dir = folder_.path();
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           (dir / "ca.key").string(), "-out", ca_file_.string(), "-days", "2", "-subj", "/CN=Mesalo Test CA",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"});
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           server_key_.string(), "-out", (dir / "server.csr").string(), "-subj", "/CN=127.0.0.1"});
  write_file(dir / "server.ext",
             "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=serverAuth\n");
  openssl({"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", ca_file_.string(), "-CAkey",
           (dir / "ca.key").string(), "-CAcreateserial", "-out", server_certificate_.string(), "-days", "2",
           "-extfile", (dir / "server.ext").string()});
}

}  // namespace mesalo::testing
