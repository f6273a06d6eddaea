/*
 * Serves an HTTP imitation of the hosted backend's sign-in, REST, procedure and storage endpoints
 * on top of the in-memory Database. Each request passes through handle. handle journals the
 * request, may replace it with an injected fault, and otherwise routes it by path after checking
 * the apikey header and the bearer token; after routing, a test-supplied reaction runs against the
 * database. One mutex guards the database, accounts, sessions, stored objects, journal and faults,
 * so test-side helpers and the server thread take turns. Methods named *_locked expect the caller
 * to already hold that mutex. A clock offset added to system time lets tests expire tokens without
 * waiting.
 */
#include "support/fake_backend/fake_backend.hpp"

#include <algorithm>
#include <cctype>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

namespace mesalo::fake {

namespace {

// Header names compare case-insensitively, byte by byte; names of different lengths never match.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Each engine draw gives 16 hex digits; draws are appended until the length is reached and the
// rest is cut off. For example, 40 takes three draws (48 digits) trimmed to 40. The static engine
// is shared by every backend, and the mutex serialises access to it.
std::string random_hex(std::size_t length) {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  std::string out;
  while (out.size() < length) out += fmt::format("{:016x}", engine());
  out.resize(length);
  return out;
}

// Real wall-clock microseconds; callers add clock_offset_micros_ to get the backend's own time.
std::int64_t system_micros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

RawReply json_reply(int status, const Json& body) {
  return RawReply{status, {{"Content-Type", "application/json; charset=utf-8"}}, json::dump(body)};
}

// Builds the REST interface's error object through RestError::to_json, with details and hint null
// unless given.
RawReply rest_error(int status, std::string code, std::string message, Json details = nullptr,
                    Json hint = nullptr) {
  return json_reply(
      status,
      RestError{status, std::move(code), std::move(message), std::move(details), std::move(hint)}.to_json());
}

// Matched by prefix after lowering case, so parameters such as "; charset=utf-8" are accepted; a
// missing header counts as not JSON.
bool is_json_type(const std::optional<std::string>& content_type) {
  if (!content_type) return false;
  std::string lowered;
  for (char c : *content_type)
    lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lowered.starts_with("application/json");
}

// The JSON body of a REST or procedure request; a body without the JSON content type is read
// as a form by the REST interface, which refuses it.
std::expected<Json, RawReply> json_request_body(const RawRequest& request) {
  // The type is checked before parsing, so a JSON body sent as text/plain is refused with 400
  // PGRST102 naming that type, or "none" when the header is missing.
  if (!is_json_type(request.header("Content-Type"))) {
    return std::unexpected(rest_error(
        400, "PGRST102",
        fmt::format("Content-Type not acceptable: {}", request.header("Content-Type").value_or("none"))));
  }
  auto parsed = json::parse_lenient(request.body);
  if (!parsed) return std::unexpected(rest_error(400, "PGRST102", "Empty or invalid json"));
  return *parsed;
}

// Collects comma-separated tokens from every Prefer header, trimmed of blanks. For example,
// "return=representation, count=exact" gives two tokens. Empty pieces such as those from ",," are
// kept as empty strings.
std::vector<std::string> prefer_tokens(const RawRequest& request) {
  std::vector<std::string> tokens;
  for (const auto& h : request.headers) {
    if (!same_name(h.name, "Prefer")) continue;
    std::string_view v = h.value;
    while (!v.empty()) {
      std::size_t comma = v.find(',');
      std::string_view token = v.substr(0, comma);
      while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
      while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
      tokens.emplace_back(token);
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return tokens;
}

// Exact match, so a token written with other spacing or extra parameters does not count.
bool prefers(const std::vector<std::string>& tokens, std::string_view token) {
  return std::ranges::find(tokens, token) != tokens.end();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<std::string> JournalEntry::header(std::string_view name) const {
  // When a name repeats, the first header wins.
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::vector<std::string> JournalEntry::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.name);
  return names;
}

// A body that fails strict parsing throws std::runtime_error carrying the parser's message.
Json JournalEntry::json_body() const {
  auto parsed = json::parse_strict(body);
  if (!parsed) throw std::runtime_error("journaled body is not JSON: " + parsed.error());
  return *parsed;
}

Fault Fault::answer(int status, std::string body, std::string content_type) {
  return Fault{Kind::Answer, status, std::move(body), std::move(content_type), {}};
}

Fault Fault::answer_json(int status, const Json& body) {
  return answer(status, json::dump(body));
}

// Gives a body shaped like the REST interface's error object; not_json instead gives an HTML page
// with a text/html type.
Fault Fault::server_error(int status) {
  return answer(status, R"({"code":"XX000","details":null,"hint":null,"message":"internal error"})");
}

Fault Fault::expired_token() {
  return answer(401, R"({"code":"PGRST301","details":null,"hint":null,"message":"JWT expired"})");
}

Fault Fault::not_json(int status) {
  return answer(status, "<html><body>502 Bad Gateway</body></html>", "text/html");
}

// Faults that carry no answer leave the status at 0; handle turns them into a close without answer
// or a truncated real reply.
Fault Fault::close_connection() {
  return Fault{Kind::CloseConnection, 0, {}, {}, {}};
}

Fault Fault::cut_body() {
  return Fault{Kind::CutBody, 0, {}, {}, {}};
}

Fault Fault::stall(std::chrono::milliseconds duration) {
  return Fault{Kind::Stall, 0, {}, {}, duration};
}

// ---------------------------------------------------------------------------------------------

FakeBackend::FakeBackend() : FakeBackend(Options{}) {}

// The database clock and now_locked add the same offset, so advance_clock moves both. Standard
// procedures are installed before the server is created.
FakeBackend::FakeBackend(Options options)
    : options_(std::move(options)),
      db_(restaurant_schema(), [this] { return system_micros() + clock_offset_micros_; }) {
  install_standard_procedures();
  server_ = std::make_unique<HttpServer>([this](const RawRequest& r) { return handle(r); }, options_.port);
}

FakeBackend::~FakeBackend() {
  // Stops the server in the destructor body, before any member is destroyed.
  server_->stop();
}

std::string FakeBackend::url() const {
  return server_->url();
}

// The update manifest URL also points at this server.
ServiceSettings FakeBackend::settings() const {
  return ServiceSettings{.backend_url = url(),
                         .api_key = options_.api_key,
                         .computer_email_domain = options_.email_domain,
                         .dashboard_host = "painel.mesalo.test",
                         .update_manifest_url = url() + "/mesalo-desktop/latest.json"};
}

// Test-side helpers take the same mutex as handle, so they never run in the middle of a request.
Json FakeBackend::insert(std::string_view table, Json row) {
  std::lock_guard lock(mutex_);
  return db_.insert_row(table, std::move(row));
}

std::vector<Json> FakeBackend::rows(std::string_view table) const {
  std::lock_guard lock(mutex_);
  // Returns a copy that stays valid after the lock is released.
  return db_.rows(table);
}

// Linear scan comparing each row's id with the text; the first match is returned as a copy.
std::optional<Json> FakeBackend::row(std::string_view table, std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : db_.rows(table)) {
    if (r["id"] == id) return r;
  }
  return std::nullopt;
}

std::vector<Json> FakeBackend::rows_where(std::string_view table, std::string_view column,
                                          const Json& value) const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const auto& r : db_.rows(table)) {
    // Rows that lack the column are skipped instead of compared.
    if (r.contains(column) && r[column] == value) out.push_back(r);
  }
  return out;
}

void FakeBackend::update(std::string_view table, std::string_view id, const Json& changes) {
  std::lock_guard lock(mutex_);
  Json* r = db_.find(table, id);
  if (!r) throw std::invalid_argument(fmt::format("no row {} in {}", id, table));
  for (const auto& [key, value] : changes.items()) {
    // Each key is checked as it is written, so an unknown key throws after earlier keys of the
    // same changes have already been applied.
    if (!r->contains(key)) throw std::invalid_argument(fmt::format("no column {}.{}", table, key));
    (*r)[key] = value;
  }
}

std::string FakeBackend::add_tenant(std::string nome, std::optional<std::string> endereco) {
  Json row = {{"nome", std::move(nome)}};
  if (endereco) row["endereco"] = *endereco;
  // Returns the id that insert_row filled in.
  return insert("tenants", std::move(row))["id"].get<std::string>();
}

PairedComputer FakeBackend::add_computer(const std::string& tenant_id, std::string name) {
  std::lock_guard lock(mutex_);
  return create_computer_locked(tenant_id, std::move(name));
}

// Needs mutex_ held. The 32-digit random token is stored on the computer row and doubles as the
// account password. The sign-in email is "pdv-<token>@<email_domain>", so each computer gets its
// own account bound to its restaurant.
PairedComputer FakeBackend::create_computer_locked(const std::string& tenant_id, std::string name) {
  std::string token = random_hex(32);
  Json row =
      db_.insert_row("computers", {{"tenant_id", tenant_id}, {"name", std::move(name)}, {"token", token}});
  std::string email = fmt::format("pdv-{}@{}", token, options_.email_domain);
  // Re-adding an email replaces its account, along with its random user id.
  accounts_[email] = Account{token, tenant_id, random_hex(32)};
  return PairedComputer{row["id"].get<std::string>(), token, email};
}

void FakeBackend::add_account(std::string email, std::string password, std::string tenant_id) {
  std::lock_guard lock(mutex_);
  accounts_[std::move(email)] = Account{std::move(password), std::move(tenant_id), random_hex(32)};
}

void FakeBackend::add_pairing_code(std::string code, std::string tenant_id, PairingCodeState state) {
  std::lock_guard lock(mutex_);
  pairing_codes_[std::move(code)] = PairingCode{std::move(tenant_id), state};
}

std::string FakeBackend::issue_token(const std::string& email) {
  std::lock_guard lock(mutex_);
  return issue_token_locked(email);
}

// Needs mutex_ held; accounts_.at throws std::out_of_range for an unknown email. Tokens are
// "fake-jwt." plus 40 hex digits and expire token_lifetime_ after the shifted clock's now.
std::string FakeBackend::issue_token_locked(const std::string& email) {
  const Account& account = accounts_.at(email);
  std::string token = "fake-jwt." + random_hex(40);
  sessions_[token] =
      Session{email, account.tenant_id,
              now_locked() + std::chrono::duration_cast<std::chrono::microseconds>(token_lifetime_).count()};
  return token;
}

std::int64_t FakeBackend::now_locked() const {
  return system_micros() + clock_offset_micros_;
}

std::int64_t FakeBackend::now_micros() const {
  std::lock_guard lock(mutex_);
  return system_micros() + clock_offset_micros_;
}

// A negative amount moves the clock back; sessions are compared with the shifted clock each time a
// token is checked.
void FakeBackend::advance_clock(std::chrono::microseconds by) {
  std::lock_guard lock(mutex_);
  clock_offset_micros_ += by.count();
}

// Only tokens issued afterwards get the new lifetime; existing sessions keep their expiry.
void FakeBackend::set_token_lifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(mutex_);
  token_lifetime_ = lifetime;
}

void FakeBackend::expire_sessions() {
  std::lock_guard lock(mutex_);
  // Each expiry becomes at most one microsecond before now, so identify answers "JWT expired" for
  // every existing token; expiries already in the past stay as they are.
  for (auto& [token, session] : sessions_)
    session.expires_at = std::min(session.expires_at, now_locked() - 1);
}

// Replaces any procedure of the same name. params is the exact set of argument names rpc requires,
// and anonymous lets callers without a session call it.
void FakeBackend::set_procedure(std::string name, std::vector<std::string> params, bool anonymous,
                                Procedure procedure) {
  std::lock_guard lock(mutex_);
  procedures_[std::move(name)] = ProcedureDef{std::move(params), anonymous, std::move(procedure)};
}

// The reaction runs inside handle with mutex_ held and receives the database directly, so it must
// not call methods of this class that lock.
void FakeBackend::set_after_request(AfterRequest reaction) {
  std::lock_guard lock(mutex_);
  after_request_ = std::move(reaction);
}

// Status sent when an object already exists and x-upsert is not "true"; the body still says 409.
void FakeBackend::set_storage_duplicate_status(int status) {
  std::lock_guard lock(mutex_);
  storage_duplicate_status_ = status;
}

// Objects are keyed "bucket/path", the same joined form that storage builds.
std::optional<StoredObject> FakeBackend::object(std::string_view bucket, std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(fmt::format("{}/{}", bucket, path));
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

std::vector<JournalEntry> FakeBackend::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::vector<JournalEntry> FakeBackend::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<JournalEntry> out;
  for (const auto& e : journal_) {
    if (e.path == path) out.push_back(e);
  }
  return out;
}

// Waits on journal_grew_, which handle notifies after each journaled request. Requests journaled
// before the call count too. Returns false when fewer than count requests to the path arrive
// within limit.
bool FakeBackend::wait_for_requests(std::string_view path, std::size_t count,
                                    std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return journal_grew_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(
               journal_, [&](const JournalEntry& e) { return e.path == path; })) >= count;
  });
}

void FakeBackend::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

// times is how many matching requests get the fault, and skip is how many matching requests pass
// before it starts; faults are tried in the order they were injected.
void FakeBackend::inject(FaultMatch match, Fault fault, int times, int skip) {
  std::lock_guard lock(mutex_);
  faults_.push_back(PendingFault{std::move(match), std::move(fault), times, skip});
}

void FakeBackend::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// ---------------------------------------------------------------------------------------------

RawReply FakeBackend::handle(const RawRequest& request) {
  // Routing, faults and the reaction all run under mutex_, so requests are handled one at a time.
  std::lock_guard lock(mutex_);
  // Journaled before faults are applied, so faulted requests show up in the journal and wake
  // waiters too.
  journal_.push_back(JournalEntry{request.method, request.target, request.path, request.query,
                                  request.headers, request.body, std::chrono::system_clock::now()});
  journal_grew_.notify_all();

  std::optional<Fault> fault;
  // Empty match fields match anything. A matching fault still counting down its skip lets the
  // request go on to later faults. For example, skip=1 with times=2 lets the first matching
  // request through and faults the next two.
  for (auto& pending : faults_) {
    const auto& m = pending.match;
    bool hit = pending.remaining > 0 && (m.method.empty() || m.method == request.method) &&
               (m.path.empty() || m.path == request.path) &&
               (m.query_contains.empty() || request.query.find(m.query_contains) != std::string::npos);
    if (hit && pending.skip > 0) {
      --pending.skip;
      continue;
    }
    if (hit) {
      // A client sends a request again, once, on a new connection when a kept one closes
      // without a word: the closing fault meets that second try too.
      const bool sent_again =
          pending.fault.kind == Fault::Kind::CloseConnection && request.index_on_connection > 0;
      // Only a request that is first on its connection uses up a CloseConnection count.
      if (!sent_again) --pending.remaining;
      fault = pending.fault;
      break;
    }
  }
  // Exhausted faults are dropped, so later requests fall through to normal routing.
  std::erase_if(faults_, [](const PendingFault& f) { return f.remaining <= 0; });

  if (fault) {
    switch (fault->kind) {
      case Fault::Kind::Answer:
        return RawReply{fault->status, {{"Content-Type", fault->content_type}}, fault->body};
      case Fault::Kind::CloseConnection:
      // Both close without answering after stall_for; a CloseConnection fault's duration is zero,
      // so it closes at once.
      case Fault::Kind::Stall: {
        RawReply reply;
        reply.delivery = Delivery::CloseWithoutAnswer;
        reply.delay = fault->stall_for;
        return reply;
      }
      case Fault::Kind::CutBody: {
        // The request is really routed, so its writes take effect although the client gets a cut
        // body; bodies under 2 bytes are replaced so that there is something to cut.
        RawReply reply = route(request);
        if (reply.body.size() < 2) reply.body = R"({"cut":"aqui"})";
        reply.delivery = Delivery::CutBody;
        return reply;
      }
    }
  }
  RawReply reply = route(request);
  // The reaction sees this request's journal entry, its status and the database; faulted requests
  // return above and never reach it.
  if (after_request_) after_request_(journal_.back(), reply.status, db_);
  return reply;
}

// No Authorization header, or the API key given as the bearer token, means an anonymous caller
// with no tenant; a session token maps to its account's restaurant and email.
FakeBackend::Identity FakeBackend::identify(const RawRequest& request) const {
  auto authorization = request.header("Authorization");
  if (!authorization) return {};
  std::string_view value = *authorization;
  if (!value.starts_with("Bearer ")) {
    return Identity{Caller::Refused, std::nullopt,
                    rest_error(401, "PGRST301", "Authorization header is not a bearer token")};
  }
  // 7 is the length of "Bearer ".
  std::string_view token = value.substr(7);
  if (token == options_.api_key) return {};
  auto it = sessions_.find(token);
  if (it == sessions_.end()) {
    return Identity{Caller::Refused, std::nullopt,
                    rest_error(401, "PGRST301", "JWSError (CompactDecodeError Invalid number of parts)")};
  }
  // Expired once the shifted clock reaches the expiry; for example, with a lifetime of 3600 s,
  // advance_clock by 3600 s refuses the token.
  if (it->second.expires_at <= system_micros() + clock_offset_micros_) {
    return Identity{Caller::Refused, std::nullopt, rest_error(401, "PGRST301", "JWT expired")};
  }
  return Identity{Caller::User, it->second.tenant_id, std::nullopt, it->second.email};
}

RawReply FakeBackend::route(const RawRequest& request) {
  // The apikey check comes before everything, sign-in included.
  auto apikey = request.header("apikey");
  if (!apikey) {
    return json_reply(401, {{"message", "No API key found in request"},
                            {"hint", "No `apikey` request header or url param was found."}});
  }
  if (*apikey != options_.api_key) {
    return json_reply(401, {{"message", "Invalid API key"},
                            {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
  }
  // Sign-in is routed before the bearer token is examined, so an expired token does not stop the
  // client from signing in again.
  if (request.path == "/auth/v1/token") return sign_in(request);

  Identity identity = identify(request);
  if (identity.caller == Caller::Refused) return *identity.refusal;

  constexpr std::string_view kRpc = "/rest/v1/rpc/";
  constexpr std::string_view kRest = "/rest/v1/";
  constexpr std::string_view kStorage = "/storage/v1/object/";
  // The procedure prefix is tested first because every procedure path also starts with
  // "/rest/v1/".
  if (request.path.starts_with(kRpc))
    return rpc(request, identity, std::string_view(request.path).substr(kRpc.size()));
  if (request.path.starts_with(kRest)) return rest(request, identity);
  if (request.path.starts_with(kStorage)) return storage(request, identity);
  return json_reply(404, {{"message", "no Route matched with those values"}});
}

RawReply FakeBackend::sign_in(const RawRequest& request) {
  if (request.method != "POST") return json_reply(405, {{"message", "Method Not Allowed"}});
  bool password_grant = false;
  // Only the password grant is served, given in the query string.
  for (const auto& [k, v] : parse_query(request.query))
    password_grant |= k == "grant_type" && v == "password";
  if (!password_grant) {
    return json_reply(
        400, {{"code", 400}, {"error_code", "validation_failed"}, {"msg", "unsupported_grant_type"}});
  }
  auto body = is_json_type(request.header("Content-Type")) ? json::parse_lenient(request.body) : std::nullopt;
  if (!body || !body->is_object()) {
    return json_reply(
        400, {{"code", 400}, {"error_code", "bad_json"}, {"msg", "Could not parse request body as JSON"}});
  }
  auto email = json::string_member(*body, "email");
  auto password = json::string_member(*body, "password");
  // An unknown email and a wrong password give the same error.
  auto account = email ? accounts_.find(*email) : accounts_.end();
  if (account == accounts_.end() || !password || account->second.password != *password) {
    return json_reply(
        400, {{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}});
  }
  std::string token = issue_token_locked(*email);
  // Microseconds are divided down to whole seconds since the epoch, truncating.
  std::int64_t expires_at = sessions_[token].expires_at / 1'000'000;
  Json answer = {{"access_token", token},
                 {"token_type", "bearer"},
                 {"expires_in", token_lifetime_.count()},
                 {"expires_at", expires_at},
                 {"refresh_token", random_hex(12)},
                 {"user", {{"id", account->second.user_id}, {"email", *email}, {"role", "authenticated"}}}};
  return json_reply(200, answer);
}

RawReply FakeBackend::rest(const RawRequest& request, const Identity& identity) {
  // The rest of the path is used as the table name, without decoding.
  std::string table = request.path.substr(std::string_view("/rest/v1/").size());
  // HTTP callers never bypass row security; an anonymous caller has no tenant.
  Viewer viewer{identity.tenant_id, false};
  auto prefer = prefer_tokens(request);
  RestAnswer answer;
  if (request.method == "GET") {
    ReadOptions options;
    options.count_exact = prefers(prefer, "count=exact");
    // "items=0-9" or "0-9" gives first 0 and last 9, "5-" gives first 5 with no last, and a start
    // that is not a number answers 416.
    if (auto range = request.header("Range")) {
      std::string_view r = *range;
      if (r.starts_with("items=")) r.remove_prefix(6);
      std::size_t dash = r.find('-');
      try {
        std::uint64_t first = std::stoull(std::string(r.substr(0, dash)));
        std::optional<std::uint64_t> last;
        if (dash != std::string_view::npos && dash + 1 < r.size())
          last = std::stoull(std::string(r.substr(dash + 1)));
        options.range = std::make_pair(first, last);
      } catch (const std::exception&) {
        return rest_error(416, "PGRST103", "Requested range not satisfiable");
      }
    }
    answer = db_.get(table, request.query, viewer, options);
  } else if (request.method == "POST" || request.method == "PATCH") {
    auto body = json_request_body(request);
    if (!body) return body.error();
    WriteOptions options{prefers(prefer, "return=representation"),
                         prefers(prefer, "resolution=merge-duplicates")};
    // POST and PATCH share the body checks and the Prefer parsing; only the Database verb differs.
    answer = request.method == "POST" ? db_.post(table, request.query, *body, viewer, options)
                                      : db_.patch(table, request.query, *body, viewer, options);
  } else if (request.method == "DELETE") {
    // DELETE reads no body and never merges.
    answer = db_.remove(table, request.query, viewer,
                        WriteOptions{prefers(prefer, "return=representation"), false});
  } else {
    return rest_error(405, "PGRST117", fmt::format("Unsupported HTTP method: {}", request.method));
  }
  // Without a body the reply is empty and carries no Content-Type.
  RawReply reply{answer.status, {}, answer.body ? json::dump(*answer.body) : std::string()};
  if (answer.body) reply.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
  if (answer.content_range) reply.headers.push_back({"Content-Range", *answer.content_range});
  return reply;
}

RawReply FakeBackend::rpc(const RawRequest& request, const Identity& identity, std::string_view name) {
  if (request.method != "POST") {
    return rest_error(405, "PGRST101", "Only POST calls are supported by this fake for functions");
  }
  auto body = json_request_body(request);
  if (!body) return body.error();
  if (!body->is_object()) return rest_error(400, "PGRST102", "Empty or invalid json");
  // Arguments are matched as a sorted set of names against the declared params. Extra or missing
  // keys therefore give the same 404 as an unknown function: params {a, b} match a call with keys
  // b and a, but not one with only a.
  std::vector<std::string> given;
  for (const auto& [key, value] : body->items()) given.push_back(key);
  std::ranges::sort(given);
  auto it = procedures_.find(name);
  std::vector<std::string> expected;
  if (it != procedures_.end()) {
    expected = it->second.params;
    std::ranges::sort(expected);
  }
  if (it == procedures_.end() || expected != given) {
    std::string list;
    for (const auto& g : given) list += (list.empty() ? "" : ", ") + g;
    return rest_error(
        404, "PGRST202",
        fmt::format("Could not find the function public.{}({}) in the schema cache", name, list),
        fmt::format("Searched for the function public.{} with parameters {} or with a single unnamed "
                    "json/jsonb parameter, but no matches were found in the schema cache.",
                    name, list));
  }
  // Checked only after the signature matches, so an anonymous call to an unknown name still gets
  // 404.
  if (!it->second.anonymous && identity.caller != Caller::User) {
    return rest_error(401, "42501", fmt::format("permission denied for function {}", name));
  }
  // The procedure runs under mutex_, with direct database access and the backend's shifted current
  // time.
  ProcedureCall call{*body, identity.tenant_id, db_, now_locked(), identity.email};
  ProcedureReply result = it->second.run(call);
  return json_reply(result.status, result.body);
}

RawReply FakeBackend::storage(const RawRequest& request, const Identity& identity) {
  // Only uploads are served; stored objects are read back through object().
  if (request.method != "POST" && request.method != "PUT") {
    return json_reply(
        405, {{"statusCode", "405"}, {"error", "Method Not Allowed"}, {"message", "Method Not Allowed"}});
  }
  if (identity.caller != Caller::User) {
    return json_reply(403, {{"statusCode", "403"},
                            {"error", "Unauthorized"},
                            {"message", "new row violates row-level security policy"}});
  }
  // "{bucket}/{folder}/…/{name}": each segment decoded on its own, so an encoded "/" stays
  // inside its segment instead of making a folder.
  std::vector<std::string> segments;
  std::string_view rest =
      std::string_view(request.path).substr(std::string_view("/storage/v1/object/").size());
  // For example, "logos/t1/a%2Fb.png" gives the segments logos, t1 and a/b.png; "+" stays a plus.
  for (std::size_t start = 0;;) {
    std::size_t slash = rest.find('/', start);
    segments.push_back(percent_decode(rest.substr(start, slash - start), false));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A key needs a bucket and at least one more segment, with no empty, "." or ".." segment; "b//x"
  // fails on its empty segment.
  bool well_formed = segments.size() >= 2 && std::ranges::none_of(segments, [](const std::string& seg) {
                       return seg.empty() || seg == "." || seg == "..";
                     });
  if (!well_formed) {
    return json_reply(400, {{"statusCode", "400"}, {"error", "Invalid key"}, {"message", "Invalid key"}});
  }
  // The buckets' policy: an object lives in the folder named by its restaurant's id.
  if (segments.size() < 3 || segments[1] != identity.tenant_id) {
    return json_reply(403, {{"statusCode", "403"},
                            {"error", "Unauthorized"},
                            {"message", "new row violates row-level security policy"}});
  }
  std::string key;
  // Segments are rejoined after decoding, so the stored key can hold more slashes than the request
  // path had.
  for (const auto& seg : segments) key += (key.empty() ? "" : "/") + seg;
  auto upsert = request.header("x-upsert");
  // An existing key is replaced only when x-upsert is exactly "true".
  if (objects_.contains(key) && upsert != "true") {
    return json_reply(
        storage_duplicate_status_,
        {{"statusCode", "409"}, {"error", "Duplicate"}, {"message", "The resource already exists"}});
  }
  objects_[key] = StoredObject{request.header("Content-Type").value_or(""), request.body, upsert};
  // Id is fresh random hex on every upload, replacements included.
  return json_reply(200, {{"Key", key}, {"Id", random_hex(32)}});
}

}  // namespace mesalo::fake
