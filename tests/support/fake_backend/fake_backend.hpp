#pragma once
// A stand-in for the hosted backend, on 127.0.0.1 with a free port: its REST interface over
// in-memory tables (see database.hpp for the query subset), remote procedures, password
// sign-in with expiring tokens, and object storage. It behaves like the hosted one, not like
// our client: `apikey` is checked on every request, rows are scoped to the restaurant of the
// bearer token, JSON bodies need the JSON content type, a bad query is a 400 with the error
// object of the REST interface. Every request is journaled exactly as received, and faults
// can be injected for the next N matching requests.
//
// Typical use:
//   FakeBackend backend;
//   auto tenant = backend.add_tenant("Cantina Boa");
//   auto computer = backend.add_computer(tenant);             // row + account
//   backend.insert("pracas", {{"tenant_id", tenant}, {"nome", "Bar"}});
//   backend.inject({.method = "GET", .path = "/rest/v1/pracas"}, Fault::server_error(503));
//   ... run the code under test with backend.settings() ...
//   auto sent = backend.requests("/rest/v1/pracas");           // journal entries
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_backend/database.hpp"
#include "support/fake_backend/http_server.hpp"
#include "support/json.hpp"
#include "support/service_settings.hpp"

namespace mesalo::fake {

struct JournalEntry {
  std::string method;
  std::string target;  // path and raw query as received
  std::string path;
  std::string query;                // raw, not decoded
  std::vector<HttpHeader> headers;  // in the order received, names as written
  std::string body;
  std::chrono::system_clock::time_point received;  // the machine's clock, as a page's Date.now()

  std::optional<std::string> header(std::string_view name) const;
  // Header names in the order received.
  std::vector<std::string> header_names() const;
  // The body read as JSON (throws when it is not JSON).
  Json json_body() const;
};

// Which requests a fault hits; empty fields match everything.
struct FaultMatch {
  std::string method{};
  std::string path{};            // exact path, e.g. "/rest/v1/pracas"
  std::string query_contains{};  // a piece of the raw query
};

struct Fault {
  enum class Kind { Answer, CloseConnection, CutBody, Stall };
  Kind kind = Kind::Answer;
  int status = 500;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  std::chrono::milliseconds stall_for{0};

  // Any answer of our choosing, instead of the real one.
  static Fault answer(int status, std::string body,
                      std::string content_type = "application/json; charset=utf-8");
  static Fault answer_json(int status, const Json& body);
  static Fault server_error(int status = 500);
  // 401 with the REST interface's expired-token error.
  static Fault expired_token();
  // A 200 answer whose body is an HTML page.
  static Fault not_json(int status = 200);
  // The connection is closed before any answer. Hitting a request on a kept connection does
  // not use the fault up: the client's one try again on a new connection meets it too.
  static Fault close_connection();
  // The real answer is computed (its effects take place) but its body is cut in half.
  static Fault cut_body();
  // Nothing is answered for `duration`, then the connection is closed.
  static Fault stall(std::chrono::milliseconds duration = std::chrono::hours(1));
};

class FakeBackend;

// A procedure runs under the backend's lock: it works on `db` directly and must not call the
// FakeBackend's public methods.
struct ProcedureCall {
  const Json& args;
  // The restaurant of the bearer token; none for the publishable key alone.
  std::optional<std::string> tenant_id;
  Database& db;
  std::int64_t now_micros = 0;
  // The signed-in account's e-mail; none for the publishable key alone.
  std::optional<std::string> email{};
};

struct ProcedureReply {
  int status = 200;
  Json body = nullptr;
};

using Procedure = std::function<ProcedureReply(ProcedureCall&)>;

struct PairedComputer {
  std::string computer_id;
  std::string token;  // the pairing token, also the account's password
  std::string email;
};

enum class PairingCodeState { Valid, Expired, Used };

struct StoredObject {
  std::string content_type;
  std::string body;
  std::optional<std::string> upsert_header;
};

class FakeBackend {
 public:
  struct Options {
    std::uint16_t port = 0;
    std::string api_key = "sb_publishable_teste0fake0backend0key000000000";
    std::string email_domain = "computadores.mesalo.test";
  };

  FakeBackend();
  explicit FakeBackend(Options options);
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  std::string url() const;
  const std::string& api_key() const { return options_.api_key; }
  const std::string& email_domain() const { return options_.email_domain; }
  // Settings pointing the program at this backend.
  ServiceSettings settings() const;

  // --- Rows (no row security; defaults filled; unknown columns throw) --------------------
  Json insert(std::string_view table, Json row);
  std::vector<Json> rows(std::string_view table) const;
  std::optional<Json> row(std::string_view table, std::string_view id) const;
  // The rows whose `column` equals `value`, in table order.
  std::vector<Json> rows_where(std::string_view table, std::string_view column, const Json& value) const;
  void update(std::string_view table, std::string_view id, const Json& changes);

  // --- Restaurant, accounts, pairing ------------------------------------------------------
  std::string add_tenant(std::string nome, std::optional<std::string> endereco = std::nullopt);
  // A `computers` row with a fresh pairing token and its sign-in account "pdv-{token}@{domain}".
  PairedComputer add_computer(const std::string& tenant_id, std::string name = "Caixa");
  void add_account(std::string email, std::string password, std::string tenant_id);
  void add_pairing_code(std::string code, std::string tenant_id,
                        PairingCodeState state = PairingCodeState::Valid);
  // A session for a test's own requests.
  std::string issue_token(const std::string& email);

  // --- Clock and sessions ------------------------------------------------------------------
  std::int64_t now_micros() const;
  void advance_clock(std::chrono::microseconds by);
  // Tokens issued from now on live this long (1 hour by default).
  void set_token_lifetime(std::chrono::seconds lifetime);
  // Every token issued so far is expired from now on (401 "JWT expired").
  void expire_sessions();

  // --- Remote procedures -------------------------------------------------------------------
  // Replaces or adds "/rest/v1/rpc/{name}". `params` are the argument names the call must
  // give exactly (else 404 as the REST interface answers an unknown function); `anonymous`
  // lets the publishable key alone call it.
  void set_procedure(std::string name, std::vector<std::string> params, bool anonymous, Procedure procedure);

  // --- Reactions ---------------------------------------------------------------------------
  // Runs after each request that got its normal answer (computed, not yet sent), under the
  // backend's lock: it sees the request and the answer's status and works on `db` directly, so
  // what it changes is there for every later request.
  using AfterRequest = std::function<void(const JournalEntry& request, int status, Database& db)>;
  void set_after_request(AfterRequest reaction);

  // --- Storage -----------------------------------------------------------------------------
  // Objects are stored under "{bucket}/{tenant id}/…": the first folder must be the caller's
  // restaurant (else 403). Uploading over an existing object without "x-upsert: true" answers
  // the duplicate error with this status: 409 (the default) or 400, as older storage servers do.
  void set_storage_duplicate_status(int status);
  std::optional<StoredObject> object(std::string_view bucket, std::string_view path) const;

  // --- Journal -----------------------------------------------------------------------------
  std::vector<JournalEntry> journal() const;
  // The entries whose path is exactly `path`, in order.
  std::vector<JournalEntry> requests(std::string_view path) const;
  // Waits until `count` requests to `path` have been journaled (for code running on other
  // threads); answers whether they came within `limit`.
  bool wait_for_requests(std::string_view path, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  void clear_journal();
  // Connections the backend accepted since it started.
  std::size_t accepted_connections() const { return server_->accepted_connections(); }

  // --- Faults ------------------------------------------------------------------------------
  // After `skip` matching requests have been served normally, the next `times` requests
  // matching `match` get `fault` (they are still journaled).
  void inject(FaultMatch match, Fault fault, int times = 1, int skip = 0);
  void clear_faults();

 private:
  struct Account {
    std::string password;
    std::string tenant_id;
    std::string user_id;
  };
  struct Session {
    std::string email;
    std::string tenant_id;
    std::int64_t expires_at = 0;
  };
  struct PendingFault {
    FaultMatch match;
    Fault fault;
    int remaining = 0;
    int skip = 0;
  };
  struct ProcedureDef {
    std::vector<std::string> params;
    bool anonymous = false;
    Procedure run;
  };
  struct PairingCode {
    std::string tenant_id;
    PairingCodeState state = PairingCodeState::Valid;
  };
  enum class Caller { Anonymous, User, Refused };
  struct Identity {
    Caller caller = Caller::Anonymous;
    std::optional<std::string> tenant_id;
    std::optional<RawReply> refusal;
    std::optional<std::string> email{};
  };

  RawReply handle(const RawRequest& request);
  RawReply route(const RawRequest& request);
  RawReply sign_in(const RawRequest& request);
  RawReply rest(const RawRequest& request, const Identity& identity);
  RawReply rpc(const RawRequest& request, const Identity& identity, std::string_view name);
  RawReply storage(const RawRequest& request, const Identity& identity);
  Identity identify(const RawRequest& request) const;
  // The `computers` row of a computer account (its password is the row's token).
  Json* computer_of_account(const std::optional<std::string>& email);
  PairedComputer create_computer_locked(const std::string& tenant_id, std::string name);
  std::string issue_token_locked(const std::string& email);
  std::int64_t now_locked() const;
  void install_standard_procedures();

  Options options_;
  mutable std::mutex mutex_;
  mutable std::condition_variable journal_grew_;
  std::int64_t clock_offset_micros_ = 0;
  std::chrono::seconds token_lifetime_{3600};
  Database db_;
  std::map<std::string, Account, std::less<>> accounts_;
  std::map<std::string, Session, std::less<>> sessions_;
  std::map<std::string, PairingCode, std::less<>> pairing_codes_;
  std::map<std::string, ProcedureDef, std::less<>> procedures_;
  std::map<std::string, StoredObject, std::less<>> objects_;
  int storage_duplicate_status_ = 409;
  std::vector<JournalEntry> journal_;
  std::vector<PendingFault> faults_;
  AfterRequest after_request_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace mesalo::fake
