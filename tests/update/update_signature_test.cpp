/*
 * Tests package signature checking end to end. The fixture writes a 200,007-byte package. Each
 * test signs it with a test key in plain or prehashed form and then goes through verify(), which
 * parses the trusted key setting, parses the signature file and calls verify_package on an open
 * descriptor under a byte cap. Refusals are matched by their exact Portuguese text, which shows
 * the stage that refused. Other tests call parse_public_key_setting and parse_signature_file
 * directly with cut, non-Base64 or misshapen input.
 */
#include "update/signature.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/file_contents.hpp"
#include "support/minisign_key.hpp"
#include "support/temp_dir.hpp"

namespace mesalo::update {
namespace {

using testing::SignatureForm;

class PackageSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = temp_.path() / "package.tar.gz";
    // The package is 200,000 'x' bytes plus "the end", 200,007 bytes in all. That is above the
    // 1000-byte cap one test uses and below the default cap of 1 << 20 = 1,048,576.
    testing::write_file(package_, std::string(200'000, 'x') + "the end");
  }

  // Parse errors get a "key: " or "signature: " prefix so a test can tell which stage failed. The
  // result of verify_package is returned as it is, so its messages compare without a prefix.
  std::expected<void, std::string> verify(const testing::MinisignKey& trusted,
                                          const std::string& signature_text,
                                          std::uint64_t max_bytes = 1 << 20) {
    auto key = parse_public_key_setting(trusted.public_key_setting());
    if (!key) return std::unexpected("key: " + key.error());
    auto signature = parse_signature_file(signature_text);
    if (!signature) return std::unexpected("signature: " + signature.error());
    int fd = open(package_.c_str(), O_RDONLY | O_CLOEXEC);
    auto verified = verify_package(fd, *key, *signature, max_bytes);
    // The descriptor is closed once verify_package returns, whether or not it verified.
    close(fd);
    return verified;
  }

  testing::TempDir temp_;
  std::filesystem::path package_;
  testing::MinisignKey key_;
};

TEST_F(PackageSignature, BothFormsOfTheToolVerify) {
  for (SignatureForm form : {SignatureForm::Plain, SignatureForm::Prehashed}) {
    std::string signature = key_.sign(package_, form);
    // The parsed prehashed flag must match the form used to sign, so both parser branches are
    // exercised.
    EXPECT_EQ(parse_signature_file(signature)->prehashed, form == SignatureForm::Prehashed);
    auto verified = verify(key_, signature);
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST_F(PackageSignature, ASignatureByAnotherKeyIsRefusedByItsKeyId) {
  testing::MinisignKey other;
  auto verified = verify(key_, other.sign(package_, SignatureForm::Prehashed));
  ASSERT_FALSE(verified);
  // A signature by a different key gets its own message rather than the generic invalid-signature
  // one.
  EXPECT_EQ(verified.error(), "a assinatura é de outra chave");
}

TEST_F(PackageSignature, AnAlteredTrustedCommentIsRefused) {
  std::string signature = key_.sign(package_, SignatureForm::Prehashed, "versao 0.2.8");
  auto at = signature.find("versao 0.2.8");
  ASSERT_NE(at, std::string::npos);
  // Both strings are 12 characters, so the rest of the file stays byte-for-byte intact and only
  // the trusted comment differs from what was signed.
  signature.replace(at, 12, "versao 9.9.9");
  auto verified = verify(key_, signature);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "o comentário confiável da assinatura foi alterado");
}

TEST_F(PackageSignature, AFlippedBitOrACutPackageIsRefusedInBothForms) {
  for (SignatureForm form : {SignatureForm::Plain, SignatureForm::Prehashed}) {
    std::string signature = key_.sign(package_, form);
    std::string original = testing::read_file(package_);

    std::string flipped = original;
    // Flips the lowest bit of the byte at offset 100,000, the middle of the package, while the
    // signature stays the same.
    flipped[100'000] ^= 0x01;
    testing::write_file(package_, flipped);
    auto verified = verify(key_, signature);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "assinatura inválida para o pacote");

    // Drops the final byte. Only the refusal is checked here, not its wording.
    testing::write_file(package_, original.substr(0, original.size() - 1));
    EXPECT_FALSE(verify(key_, signature));

    // Restores the package so the next form signs and checks the unaltered bytes.
    testing::write_file(package_, original);
  }
}

TEST_F(PackageSignature, APackageOverTheCapIsNotRead) {
  std::string signature = key_.sign(package_, SignatureForm::Prehashed);
  // The 1000-byte cap is far below the 200,007-byte package, and the message reports the cap that
  // was passed.
  auto verified = verify(key_, signature, 1000);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "o pacote passa do limite de 1000 bytes");
}

TEST(PublicKeySetting, OnlyTheBase64OfAKeyFileIsAKey) {
  testing::MinisignKey key;
  std::string setting = key.public_key_setting();
  // The setting is the Base64 of the whole key file, 152 characters for a generated key.
  EXPECT_EQ(setting.size(), 152u);
  EXPECT_TRUE(parse_public_key_setting(setting));

  std::string key_file = *decode_base64_text(setting);
  // Takes the 56 characters after the first newline, which is the inner key line on its own, not
  // wrapped in a key file.
  std::string key_line = key_file.substr(key_file.find('\n') + 1, 56);
  for (const std::string& bad :
       {std::string(""), std::string("not base64!"), key_line,
        testing::base64("untrusted comment: x\n" + testing::base64("RW" + std::string(40, 'k')) + "\n"),
        setting.substr(0, 140)}) {
    // Refused in turn: empty text, non-Base64 text, the bare key line, a well-formed file whose
    // key is "RW" plus 40 bytes, and the setting cut to 140 characters.
    EXPECT_FALSE(parse_public_key_setting(bad)) << bad;
  }
}

TEST_F(PackageSignature, OnlyStrictBase64IsReadInTheKeyAndTheSignature) {
  std::string signature = key_.sign(package_, SignatureForm::Prehashed);
  ASSERT_TRUE(verify(key_, signature));
  std::string setting = key_.public_key_setting();
  std::size_t signature_line = signature.find('\n') + 1;
  // Searching back from size() - 2 skips the file's final newline, so this finds the start of the
  // last line.
  std::size_t global_line = signature.rfind('\n', signature.size() - 2) + 1;
  // A byte outside the alphabet in place of a digit, or padding before the end.
  for (char stranger : {'\x80', '\xff', '-', '_', ' ', '.', '='}) {
    // The cast goes through unsigned char so that bytes such as 0x80 trace as 128 rather than a
    // negative number.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(stranger)));
    // Probes the first digit of the signature line, one 20 digits in, and one 7 digits into the
    // last line. The same stranger also goes at offset 10 of the key setting.
    for (std::size_t at : {signature_line, signature_line + 20, global_line + 7}) {
      std::string altered = signature;
      altered[at] = stranger;
      EXPECT_FALSE(parse_signature_file(altered)) << "signature byte " << at;
    }
    std::string altered_setting = setting;
    altered_setting[10] = stranger;
    EXPECT_FALSE(parse_public_key_setting(altered_setting));
  }
}

// Each of the two signature lines of a real signature file, altered: one that is not Base64
// says so; one that is Base64 of the wrong bytes says which part is wrong.
TEST_F(PackageSignature, ARefusedSignatureLineNamesItsFault) {
  std::string signature = key_.sign(package_, SignatureForm::Prehashed);
  std::size_t signature_line = signature.find('\n') + 1;
  std::size_t signature_end = signature.find('\n', signature_line);
  std::size_t global_line = signature.rfind('\n', signature.size() - 2) + 1;
  std::size_t global_end = signature.size() - 1;
  // global_end must point at the final newline so that replaced() keeps the terminator after a new
  // last line.
  ASSERT_EQ(signature[global_end], '\n');
  auto replaced = [&](std::size_t from, std::size_t to, const std::string& line) {
    // Splices line in place of [from, to) and keeps the byte at to, which is the line's newline.
    return signature.substr(0, from) + line + signature.substr(to);
  };
  auto with_byte = [&](std::size_t at, char byte) {
    std::string altered = signature;
    altered[at] = byte;
    return altered;
  };
  std::string signature_text = signature.substr(signature_line, signature_end - signature_line);
  // The decoded signature bytes, used to build well-encoded lines with wrong content.
  std::string raw = *decode_base64_text(signature_text);
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  // The first four cases break the Base64 itself. The padding case cuts the line at its first '='.
  // The last three are valid Base64 of altered bytes: the first two bytes replaced by "Ex", the
  // signature cut to 71 bytes, and a 63-byte comment signature. The 71-byte case expects the
  // unknown-algorithm message.
  const Case cases[] = {
      {"URL-safe digit in the signature", with_byte(signature_line + 5, '-'),
       "a assinatura não é Base64 válido"},
      {"padding dropped from the signature",
       replaced(signature_line, signature_end, signature_text.substr(0, signature_text.find('='))),
       "a assinatura não é Base64 válido"},
      {"space in the comment's signature", with_byte(global_line + 7, ' '),
       "a assinatura não é Base64 válido"},
      {"byte above ASCII in the comment's signature", with_byte(global_end - 3, '\xc3'),
       "a assinatura não é Base64 válido"},
      {"unknown algorithm", replaced(signature_line, signature_end, testing::base64("Ex" + raw.substr(2))),
       "assinatura inválida: algoritmo desconhecido"},
      {"signature too short", replaced(signature_line, signature_end, testing::base64(raw.substr(0, 71))),
       "assinatura inválida: algoritmo desconhecido"},
      {"comment's signature too short",
       replaced(global_line, global_end, testing::base64(std::string(63, 'k'))),
       "assinatura inválida: assinatura do comentário"},
  };
  // Checks that the unaltered file parses, so each refusal below comes from its own alteration.
  ASSERT_TRUE(parse_signature_file(signature));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_signature_file(c.file);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.reason);
  }
}

TEST(SignatureFile, MalformedFilesAreRefused) {
  for (const char* text :
       {"", "untrusted comment: x\n", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
        "garbage\nline\nthree\nfour\n"}) {
    // Refused: empty text, a lone comment line, four lines whose Base64 content is too short, and
    // four lines without the comment prefixes.
    EXPECT_FALSE(parse_signature_file(text)) << text;
  }
}

}  // namespace
}  // namespace mesalo::update
