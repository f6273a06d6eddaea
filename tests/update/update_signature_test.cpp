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
    testing::write_file(package_, std::string(200'000, 'x') + "the end");
  }

  std::expected<void, std::string> verify(const testing::MinisignKey& trusted,
                                          const std::string& signature_text,
                                          std::uint64_t max_bytes = 1 << 20) {
    auto key = parse_public_key_setting(trusted.public_key_setting());
    if (!key) return std::unexpected("key: " + key.error());
    auto signature = parse_signature_file(signature_text);
    if (!signature) return std::unexpected("signature: " + signature.error());
    int fd = open(package_.c_str(), O_RDONLY | O_CLOEXEC);
    auto verified = verify_package(fd, *key, *signature, max_bytes);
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
    EXPECT_EQ(parse_signature_file(signature)->prehashed, form == SignatureForm::Prehashed);
    auto verified = verify(key_, signature);
    EXPECT_TRUE(verified) << verified.error();
  }
}

TEST_F(PackageSignature, ASignatureByAnotherKeyIsRefusedByItsKeyId) {
  testing::MinisignKey other;
  auto verified = verify(key_, other.sign(package_, SignatureForm::Prehashed));
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "a assinatura é de outra chave");
}

TEST_F(PackageSignature, AnAlteredTrustedCommentIsRefused) {
  std::string signature = key_.sign(package_, SignatureForm::Prehashed, "versao 0.2.8");
  auto at = signature.find("versao 0.2.8");
  ASSERT_NE(at, std::string::npos);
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
    flipped[100'000] ^= 0x01;
    testing::write_file(package_, flipped);
    auto verified = verify(key_, signature);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "assinatura inválida para o pacote");

    testing::write_file(package_, original.substr(0, original.size() - 1));
    EXPECT_FALSE(verify(key_, signature));

    testing::write_file(package_, original);
  }
}

TEST_F(PackageSignature, APackageOverTheCapIsNotRead) {
  std::string signature = key_.sign(package_, SignatureForm::Prehashed);
  auto verified = verify(key_, signature, 1000);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "o pacote passa do limite de 1000 bytes");
}

TEST(PublicKeySetting, OnlyTheBase64OfAKeyFileIsAKey) {
  testing::MinisignKey key;
  std::string setting = key.public_key_setting();
  EXPECT_EQ(setting.size(), 152u);
  EXPECT_TRUE(parse_public_key_setting(setting));

  std::string key_file = *decode_base64_text(setting);
  std::string key_line = key_file.substr(key_file.find('\n') + 1, 56);
  for (const std::string& bad :
       {std::string(""), std::string("not base64!"), key_line,
        testing::base64("untrusted comment: x\n" + testing::base64("RW" + std::string(40, 'k')) + "\n"),
        setting.substr(0, 140)}) {
    EXPECT_FALSE(parse_public_key_setting(bad)) << bad;
  }
}

TEST_F(PackageSignature, OnlyStrictBase64IsReadInTheKeyAndTheSignature) {
  std::string signature = key_.sign(package_, SignatureForm::Prehashed);
  ASSERT_TRUE(verify(key_, signature));
  std::string setting = key_.public_key_setting();
  std::size_t signature_line = signature.find('\n') + 1;
  std::size_t global_line = signature.rfind('\n', signature.size() - 2) + 1;
  // A byte outside the alphabet in place of a digit, or padding before the end.
  for (char stranger : {'\x80', '\xff', '-', '_', ' ', '.', '='}) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(stranger)));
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

TEST(SignatureFile, MalformedFilesAreRefused) {
  for (const char* text :
       {"", "untrusted comment: x\n", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
        "garbage\nline\nthree\nfour\n"}) {
    EXPECT_FALSE(parse_signature_file(text)) << text;
  }
}

}  // namespace
}  // namespace mesalo::update
