#include "support/tcp_relay.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <string>

#include "support/fake_backend/http_server.hpp"
#include "support/http_client.hpp"
#include "support/test_ca.hpp"

namespace mesalo::testing {
namespace {

// Over TLS through the relay: sends a request, reads the first bytes of the answer and hangs
// up with the rest unread, so the relay's side of the connection is reset.
void hang_up_mid_answer(std::uint16_t port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  ASSERT_EQ(SSL_connect(ssl), 1);
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(SSL_write(ssl, request.data(), static_cast<int>(request.size())),
            static_cast<int>(request.size()));
  char buffer[1000];
  EXPECT_GT(SSL_read(ssl, buffer, sizeof buffer), 0);
  usleep(200'000);  // the whole answer has reached this side's buffer by now
  ::close(fd);
  SSL_free(ssl);
  SSL_CTX_free(context);
}

// A client that gives up on an answer resets the connection; the relay's next write to it (its
// TLS goodbye) must fail, not end the test process with SIGPIPE.
TEST(TcpRelay, ClientThatHangsUpMidAnswerLeavesTheRelayServing) {
  TestCertificateAuthority ca;
  fake::HttpServer peer([](const fake::RawRequest& request) {
    return fake::RawReply{200, {}, request.path == "/small" ? std::string("ok") : std::string(200'000, 'x')};
  });
  TcpRelay tls({.target_port = peer.port(),
                .tls = TlsIdentity{.certificate = ca.server_certificate(), .private_key = ca.server_key()}});

  for (int i = 0; i < 3; ++i) {
    hang_up_mid_answer(tls.port(), "/big");
    usleep(200'000);
  }
  HttpClient client(HttpClientOptions{.ca_file = ca.ca_file().string()});
  auto small = client.send(HttpRequest{
      HttpMethod::Get, "https://127.0.0.1:" + std::to_string(tls.port()) + "/small", {}, std::nullopt});
  ASSERT_TRUE(small.has_value() && small->body.has_value()) << (small ? "" : small.error());
  EXPECT_EQ(*small->body, "ok");
}

}  // namespace
}  // namespace mesalo::testing
