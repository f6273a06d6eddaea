/*
 * Tests HttpClient against a local fake server. Requests must reach the server as given, and an
 * answer of any status must come back as an answer, while transport failures and unreadable bodies
 * are errors of their own. Connections must be kept and shared by a client and its copies, and
 * limits on time, body size and status range must hold. TcpRelay sits between client and server to
 * slow the link or to add TLS with a throwaway authority. Each test builds its own Peer, whose
 * server answers from a reply the test sets and records the last request under a lock.
 */
#include "support/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/fake_backend/http_server.hpp"
#include "support/tcp_relay.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

namespace mesalo {
namespace {

using fake::Delivery;
using fake::HttpServer;
using fake::RawReply;
using fake::RawRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A server that records the last request and answers what the test set.
struct Peer {
  std::mutex mutex;
  RawRequest last;
  std::size_t requests = 0;
  // Default answer: status 200 with an empty JSON array. Tests replace it field by field or whole.
  RawReply reply{200, {{"Content-Type", "application/json"}}, "[]"};
  // The handler runs on the server's thread. Under the lock it stores the request and returns a
  // copy of reply, so a test may change reply between sends.
  HttpServer server{[this](const RawRequest& r) {
    std::lock_guard lock(mutex);
    last = r;
    ++requests;
    return reply;
  }};

  // A connection closed without an answer orders nothing between the server's thread and the
  // test's: these two take the lock the server's thread holds.
  std::size_t request_count() {
    std::lock_guard lock(mutex);
    return requests;
  }
  void set_delivery(Delivery delivery) {
    std::lock_guard lock(mutex);
    reply.delivery = delivery;
  }
};

// Headers the client adds by itself are filtered out, so only the order of the three given ones is
// checked. No Expect header may be sent, even with a body.
TEST(HttpClient, SendsMethodTargetHeadersInOrderAndBodyAsGiven) {
  Peer peer;
  HttpClient client;
  HttpRequest request{HttpMethod::Patch, peer.server.url() + "/rest/v1/printers?id=eq.abc", {}, R"({"a":1})"};
  request.add_header("apikey", "k")
      .add_header("Authorization", "Bearer t")
      .add_header("Content-Type", "application/json");
  auto response = client.send(request);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(peer.last.method, "PATCH");
  EXPECT_EQ(peer.last.target, "/rest/v1/printers?id=eq.abc");
  EXPECT_EQ(peer.last.body, R"({"a":1})");
  std::vector<std::string> ours;
  for (const auto& h : peer.last.headers) {
    if (h.name == "apikey" || h.name == "Authorization" || h.name == "Content-Type") ours.push_back(h.name);
  }
  EXPECT_THAT(ours, ElementsAre("apikey", "Authorization", "Content-Type"));
  EXPECT_FALSE(peer.last.header("Expect").has_value());
}

TEST(HttpClient, AddsNoContentTypeOfItsOwnToABody) {
  Peer peer;
  HttpClient client;
  HttpRequest request{HttpMethod::Post, peer.server.url() + "/x", {}, "abc"};
  ASSERT_TRUE(client.send(request).has_value());
  // The body arrives as given, and Content-Type stays absent when none was set.
  EXPECT_FALSE(peer.last.header("Content-Type").has_value());
  EXPECT_EQ(peer.last.body, "abc");
}

TEST(HttpClient, EmptyHeaderValueIsSent) {
  Peer peer;
  HttpClient client;
  HttpRequest request{HttpMethod::Get, peer.server.url() + "/x", {}, std::nullopt};
  // The value after "Bearer " is empty. The check accepts a trailing space dropped in transit and
  // only requires the header itself to arrive.
  request.add_header("Authorization", "Bearer ");
  ASSERT_TRUE(client.send(request).has_value());
  ASSERT_TRUE(peer.last.header("Authorization").has_value());
  EXPECT_THAT(*peer.last.header("Authorization"), StartsWith("Bearer"));
}

TEST(HttpClient, AnswersStatusHeadersAndBodyOfAnyStatus) {
  Peer peer;
  peer.reply = RawReply{404, {{"Content-Range", "*/0"}}, "nope"};
  auto response = HttpClient().send(HttpRequest{HttpMethod::Get, peer.server.url() + "/x", {}, std::nullopt});
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 404);
  // Header lookup ignores case: the server sent Content-Range.
  EXPECT_EQ(response->header("content-range"), "*/0");
  ASSERT_TRUE(response->body.has_value());
  EXPECT_EQ(*response->body, "nope");
}

TEST(HttpClient, DoesNotFollowRedirects) {
  Peer peer;
  peer.reply = RawReply{302, {{"Location", peer.server.url() + "/elsewhere"}}, ""};
  auto response = HttpClient().send(HttpRequest{HttpMethod::Get, peer.server.url() + "/x", {}, std::nullopt});
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 302);
  // The server saw only the first path, so the Location header was not followed.
  EXPECT_EQ(peer.last.path, "/x");
}

TEST(HttpClient, NoListenerIsATransportFailure) {
  std::string url;
  {
    Peer peer;
    url = peer.server.url();
  }
  auto response = HttpClient().send(HttpRequest{HttpMethod::Get, url + "/x?token=segredo", {}, std::nullopt});
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error(), StartsWith("error sending request: "));
  EXPECT_THAT(response.error(), ::testing::Not(HasSubstr("segredo")));
}

TEST(HttpClient, ConnectionClosedBeforeAnswerIsATransportFailure) {
  Peer peer;
  peer.reply.delivery = Delivery::CloseWithoutAnswer;
  auto response = HttpClient().send(HttpRequest{HttpMethod::Get, peer.server.url() + "/x", {}, std::nullopt});
  // A connection closed with no answer fails the whole send, unlike a body cut after the headers.
  EXPECT_FALSE(response.has_value());
}

TEST(HttpClient, BodyCutAfterHeadersIsABodyFailureWithTheStatus) {
  Peer peer;
  // With CutBody the status 200 still arrives, and only the body carries the error.
  peer.reply = RawReply{200, {}, R"([{"id":"a"},{"id":"b"}])", Delivery::CutBody};
  auto response = HttpClient().send(HttpRequest{HttpMethod::Get, peer.server.url() + "/x", {}, std::nullopt});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  ASSERT_FALSE(response->body.has_value());
  EXPECT_THAT(response->body.error(), StartsWith("error reading response body: "));
}

TEST(HttpClient, AnAnswerThatTakesTooLongIsATransportFailure) {
  Peer peer;
  peer.reply.delay = std::chrono::seconds(30);
  HttpClient client(HttpClientOptions{.connect_timeout = std::chrono::seconds(1),
                                      .total_timeout = std::chrono::milliseconds(300)});
  auto started = std::chrono::steady_clock::now();
  auto response = client.send(HttpRequest{HttpMethod::Get, peer.server.url() + "/x", {}, std::nullopt});
  EXPECT_FALSE(response.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(HttpClient, DefaultsBoundConnectAndWholeExchange) {
  HttpClient client;
  EXPECT_EQ(client.options().connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(client.options().total_timeout, std::chrono::seconds(60));
}

TEST(HttpClient, OneClientServesManyThreads) {
  Peer peer;
  HttpClient client;
  // ok is atomic because the eight threads increment it concurrently. All 8 × 5 = 40 sends must
  // get 200.
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        auto r = client.send(HttpRequest{HttpMethod::Get, peer.server.url() + "/x", {}, std::nullopt});
        if (r && r->status == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

// Builds a GET to the server's URL plus path, with no headers and no body.
HttpRequest get(const HttpServer& server, std::string path = "/x") {
  return HttpRequest{HttpMethod::Get, server.url() + path, {}, std::nullopt};
}

TEST(HttpClientConnections, RequestsOfOneClientShareOneConnection) {
  Peer peer;
  HttpClient client;
  for (int i = 0; i < 20; ++i) {
    // Alternating GET and POST on one client must still reuse a single accepted connection.
    HttpRequest request = i % 2 == 0
                              ? get(peer.server)
                              : HttpRequest{HttpMethod::Post, peer.server.url() + "/y", {}, R"({"i":1})"};
    auto response = client.send(request);
    ASSERT_TRUE(response.has_value()) << response.error();
    ASSERT_EQ(response->status, 200);
  }
  EXPECT_EQ(peer.server.accepted_connections(), 1u);
}

TEST(HttpClientConnections, CopiesShareTheConnectionsAndSeparateClientsDoNot) {
  Peer peer;
  HttpClient first;
  ASSERT_TRUE(first.send(get(peer.server)).has_value());
  // A copy made after the first send reuses that send's open connection, while a fresh client
  // opens its own.
  HttpClient copy = first;
  ASSERT_TRUE(copy.send(get(peer.server)).has_value());
  EXPECT_EQ(peer.server.accepted_connections(), 1u);
  HttpClient other;
  ASSERT_TRUE(other.send(get(peer.server)).has_value());
  EXPECT_EQ(peer.server.accepted_connections(), 2u);
}

TEST(HttpClientConnections, AConnectionTheServerClosedIsReplacedWithoutFailingTheRequest) {
  Peer peer;
  // CloseAfterAnswer makes the server drop each connection after answering, so three sends need
  // three connections.
  peer.reply.delivery = Delivery::CloseAfterAnswer;
  HttpClient client;
  for (int i = 0; i < 3; ++i) {
    // Each answer is followed by the server closing: the next request must not see that.
    auto response = client.send(HttpRequest{HttpMethod::Post, peer.server.url() + "/p", {}, "corpo"});
    ASSERT_TRUE(response.has_value()) << "request " << i << ": " << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(peer.last.body, "corpo");
  }
  EXPECT_EQ(peer.server.accepted_connections(), 3u);
}

TEST(HttpClientConnections, ConcurrentRequestsUseSeveralConnectionsAndKeepThem) {
  Peer peer;
  // The 20 ms delay keeps the four sends of a burst in flight at the same time.
  peer.reply.delay = std::chrono::milliseconds(20);
  HttpClient client;
  auto burst = [&] {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        if (auto r = client.send(get(peer.server)); r && r->status == 200) ++ok;
      });
    }
    for (auto& t : threads) t.join();
    return ok.load();
  };
  ASSERT_EQ(burst(), 4);
  // Three bursts of four may open at most four connections in all, so connections opened by the
  // first burst must be reused later.
  const std::size_t after_first = peer.server.accepted_connections();
  EXPECT_GE(after_first, 2u);  // the requests overlapped, so they could not share one
  ASSERT_EQ(burst(), 4);
  ASSERT_EQ(burst(), 4);
  // Later bursts find the connections of the first one still open.
  EXPECT_LE(peer.server.accepted_connections(), 4u);
}

TEST(HttpClientConnections, WithoutKeptConnectionsEveryRequestOpensOne) {
  Peer peer;
  HttpClient client(HttpClientOptions{.keep_connections = false});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(get(peer.server)).has_value());
  EXPECT_EQ(peer.server.accepted_connections(), 3u);
}

TEST(HttpClientLimits, ABodyOverTheLimitIsAnUnreadableBodyNamingTheLimit) {
  Peer peer;
  // The limit applies per answer: 5000 bytes exceed 1000 and fail only the body. The same client
  // then reads a body of exactly 1000 bytes.
  HttpClient client(HttpClientOptions{.max_body_bytes = 1000});
  peer.reply = RawReply{200, {}, std::string(5000, 'x')};
  auto response = client.send(get(peer.server));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  ASSERT_FALSE(response->body.has_value());
  EXPECT_EQ(response->body.error(), "error reading response body: the answer is larger than 1000 bytes");
  // A body at the limit still reads, on the same client.
  peer.reply = RawReply{200, {}, std::string(1000, 'y')};
  // Exactly 1000 bytes fit, so the limit is inclusive.
  auto fits = client.send(get(peer.server));
  ASSERT_TRUE(fits.has_value() && fits->body.has_value());
  EXPECT_EQ(fits->body->size(), 1000u);
}

TEST(HttpClientConnections, AnUploadIsSentOncePerSendWhenTheServerClosesWithoutAnswer) {
  // libcurl sends a request again on a new connection when the kept one closes before any
  // answer: right for a small request, a second copy of a large upload on a slow link.
  for (Payload payload : {Payload::Small, Payload::Upload}) {
    Peer peer;
    HttpClient client;
    ASSERT_TRUE(client.send(get(peer.server)).has_value());
    peer.set_delivery(Delivery::CloseWithoutAnswer);
    auto sent = client.send(HttpRequest{HttpMethod::Post, peer.server.url() + "/up", {}, "corpo", payload});
    EXPECT_FALSE(sent.has_value());
    // The count includes the first GET. An upload is tried once (1 + 1 = 2), while a small request
    // is tried again on a new connection that also gets no answer (1 + 2 = 3).
    EXPECT_EQ(peer.request_count(), payload == Payload::Upload ? 2u : 3u);
    peer.set_delivery(Delivery::Normal);
    // Once delivery is normal again, the same client must work.
    EXPECT_TRUE(client.send(get(peer.server)).has_value());
  }
}

// With Verbatim the body is sent as the whole raw answer, status line and headers included, so
// tests can write malformed answers.
RawReply verbatim(std::string answer) {
  RawReply reply;
  reply.body = std::move(answer);
  reply.delivery = Delivery::Verbatim;
  return reply;
}

// An answer whose first header line is folded, on a connection kept from an earlier request:
// it may be taken or refused, but cleanly (the sanitized build checks the memory), and the
// client goes on working.
TEST(HttpClientConnections, AFoldedFirstHeaderLineOnAKeptConnectionLeavesTheClientWorking) {
  Peer peer;
  HttpClient client;
  ASSERT_TRUE(client.send(get(peer.server)).has_value());
  // The space that starts the second line makes it a folded continuation of the status line.
  peer.reply = verbatim("HTTP/1.1 404 Not Found\r\n Content-Length: 2\r\nContent-Type: text/plain\r\n\r\nno");
  auto folded = client.send(get(peer.server, "/folded"));
  // The request reached the server whatever becomes of the answer.
  EXPECT_EQ(peer.last.path, "/folded");
  if (folded) {
    EXPECT_EQ(folded->status, 404);
  }
  peer.reply = RawReply{200, {}, "[]"};
  for (int i = 0; i < 3; ++i) {
    auto after = client.send(get(peer.server));
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(after->status, 200);
    // Three more requests on the same client must all read normally, whether the folded answer was
    // taken or refused.
    EXPECT_EQ(after->body, "[]");
  }
}

TEST(HttpClientLimits, AStatusOutsideTheHttpRangeIsAFailedAnswer) {
  // Each line must fail as a transport error: too large, negative, below 100, above 599, or with
  // fewer than three digits.
  const std::vector<std::string> status_lines = {
      "HTTP/2 4294967496",  // 200 once cut to 32 bits
      "HTTP/1.1 4294967496 OK", "HTTP/1.1 2147483648 OK", "HTTP/1.1 2000 OK",  "HTTP/1.1 600 Beyond",
      "HTTP/1.1 099 Below",     "HTTP/1.1 -200 Negative", "HTTP/1.1 20 Short",
  };
  Peer peer;
  HttpClient client;
  for (const auto& line : status_lines) {
    SCOPED_TRACE(line);
    peer.reply = verbatim(line + "\r\nContent-Length: 2\r\n\r\n[]");
    auto response = client.send(get(peer.server));
    // An accepted answer is reported as a failure together with the status it got, and the loop
    // goes on to the next line.
    if (response) {
      ADD_FAILURE() << "judged as status " << response->status;
      continue;
    }
    EXPECT_THAT(response.error(), StartsWith("error sending request: "));
  }
  // The top of the range is an answer, and the client still serves well-formed ones.
  peer.reply = verbatim("HTTP/1.1 599 Edge\r\nContent-Length: 2\r\n\r\n[]");
  auto edge = client.send(get(peer.server));
  ASSERT_TRUE(edge.has_value()) << edge.error();
  EXPECT_EQ(edge->status, 599);
  peer.reply = RawReply{200, {}, "[]"};
  auto normal = client.send(get(peer.server));
  ASSERT_TRUE(normal.has_value()) << normal.error();
  EXPECT_EQ(normal->status, 200);
}

// An upload over a link of 40 kB/s, sized to take about two seconds there: far beyond a total
// limit of half a second, while it never falls below the slowest rate for a whole window.
TEST(HttpClientLimits, AnUploadFinishesOnASlowLinkWhereTheTotalLimitCutsARequest) {
  Peer peer;
  testing::TcpRelay link({.target_port = peer.server.port(), .bytes_per_second = 40'000});
  // The rate floor of 1000 bytes per second over a one-second window is far below the link's rate,
  // so only the total limit can cut the plain request.
  HttpClient client(HttpClientOptions{.total_timeout = std::chrono::milliseconds(500),
                                      .slowest_rate = 1000,
                                      .slowest_rate_window = std::chrono::seconds(1)});
  const std::string url = "http://127.0.0.1:" + std::to_string(link.port()) + "/upload";
  const std::string body(80'000, 'd');

  HttpRequest upload{HttpMethod::Post, url, {}, body};
  auto cut = client.send(upload);
  ASSERT_FALSE(cut.has_value()) << "the link is not slow enough to prove anything";
  EXPECT_THAT(cut.error(), StartsWith("error sending request: "));

  // Marked as an upload, the same body is no longer cut by the 500 ms total limit and runs past a
  // second.
  upload.payload = Payload::Upload;
  const auto started = std::chrono::steady_clock::now();
  auto finished = client.send(upload);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(finished.has_value()) << finished.error();
  EXPECT_EQ(finished->status, 200);
  // The server got the whole body, so nothing cut the request short.
  EXPECT_EQ(peer.last.body.size(), body.size());
  EXPECT_GT(took, std::chrono::seconds(1));

  // A peer that stops answering still ends the request, soon after a window without progress.
  peer.reply.delay = std::chrono::seconds(30);
  const auto stalled_at = std::chrono::steady_clock::now();
  // The one-byte upload is sent quickly and then waits on the 30 s delay. The rate window, not the
  // delay, must end it within 10 s.
  auto stalled = client.send(HttpRequest{HttpMethod::Post, url, {}, "x", Payload::Upload});
  EXPECT_FALSE(stalled.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - stalled_at, std::chrono::seconds(10));
}

// The peer behind a TLS relay with a certificate of a throwaway authority.
struct TlsPeer {
  testing::TestCertificateAuthority ca;
  Peer peer;
  // The relay serves TLS with the authority's server certificate and forwards the decrypted bytes
  // to the peer's server.
  testing::TcpRelay tls{
      {.target_port = peer.server.port(),
       .tls = testing::TlsIdentity{.certificate = ca.server_certificate(), .private_key = ca.server_key()}}};
  std::string url() const { return "https://127.0.0.1:" + std::to_string(tls.port()); }
};

TEST(HttpClientTls, RequestsOverTlsShareOneVerifiedConnection) {
  TlsPeer tls;
  // Only this client is given the authority's file to verify the relay's certificate.
  HttpClient client(HttpClientOptions{.ca_file = tls.ca.ca_file().string()});
  for (int i = 0; i < 10; ++i) {
    auto response = client.send(HttpRequest{HttpMethod::Get, tls.url() + "/x", {}, std::nullopt});
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, 200);
  }
  // One connection at the relay and one at the server show that all ten requests used one kept TLS
  // connection.
  EXPECT_EQ(tls.tls.accepted_connections(), 1u);
  EXPECT_EQ(tls.peer.server.accepted_connections(), 1u);

  // Without the authority the certificate is not trusted: no answer, and nothing reached the peer.
  auto untrusted = HttpClient().send(HttpRequest{HttpMethod::Get, tls.url() + "/y", {}, std::nullopt});
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_THAT(untrusted.error(), StartsWith("error sending request: "));
  EXPECT_EQ(tls.peer.last.path, "/x");
}

TEST(HttpClientTls, ADelayingRelayHoldsEachDirection) {
  TlsPeer tls;
  // A second relay in front of the TLS relay adds 15 ms in each direction and does not take part
  // in TLS.
  testing::TcpRelay slow({.target_port = tls.tls.port(), .delay = std::chrono::milliseconds(15)});
  HttpClient client(HttpClientOptions{.ca_file = tls.ca.ca_file().string()});
  const std::string url = "https://127.0.0.1:" + std::to_string(slow.port()) + "/x";
  // The first send sets up the connection, so the timed send measures only a kept connection.
  ASSERT_TRUE(client.send(HttpRequest{HttpMethod::Get, url, {}, std::nullopt}).has_value());
  auto started = std::chrono::steady_clock::now();
  auto response = client.send(HttpRequest{HttpMethod::Get, url, {}, std::nullopt});
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));  // one round trip on a kept connection
  EXPECT_EQ(slow.accepted_connections(), 1u);
}

TEST(HttpStatusText, StandardPhraseOrUnknown) {
  // Known codes carry their standard phrase. 599 has none and gets the unknown marker.
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(400), "400 Bad Request");
  EXPECT_EQ(status_text(403), "403 Forbidden");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace mesalo
