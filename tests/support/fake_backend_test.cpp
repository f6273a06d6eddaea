// The fake backend must answer like the hosted one; these tests pin the behaviours the
// program's tests rely on.
#include "support/fake_backend/fake_backend.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

namespace mesalo::fake {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test gets its own backend holding one tenant with one computer and a token for that
// computer's account; the members are initialised in declaration order, which the later ones need
// since each uses the one before.
class FakeBackendTest : public ::testing::Test {
 protected:
  // A request that never got a response gives status 0, with the client's error text in raw.
  struct Answer {
    int status = 0;
    json::Json body;  // null when the body is empty or not JSON
    std::string raw;
    std::optional<std::string> content_range;
  };

  // Sends the fixture's token as bearer unless one is given; passing the api key as bearer makes
  // the caller a visitor without a session.
  Answer send(std::string_view method, std::string_view target,
              std::optional<std::string> body = std::nullopt, std::vector<HttpHeader> extra = {},
              std::optional<std::string> bearer = {}) {
    HttpRequest request;
    // Any method other than GET, POST or PATCH is sent as DELETE.
    request.method = method == "GET"     ? HttpMethod::Get
                     : method == "POST"  ? HttpMethod::Post
                     : method == "PATCH" ? HttpMethod::Patch
                                         : HttpMethod::Delete;
    request.url = backend.url() + std::string(target);
    request.add_header("apikey", backend.api_key());
    request.add_header("Authorization", "Bearer " + bearer.value_or(token));
    // The JSON content type goes only with a body; a body without it is refused.
    if (body) request.add_header("Content-Type", "application/json");
    // Extra headers follow apikey, Authorization and Content-Type, the order the journal test
    // expects.
    for (auto& h : extra) request.headers.push_back(h);
    request.body = body;
    auto response = client.send(request);
    if (!response) return Answer{0, nullptr, response.error(), std::nullopt};
    // A response without a body gets the text <cut> as raw.
    Answer answer{response->status, nullptr, response->body.value_or("<cut>"),
                  response->header("content-range")};
    // body stays null whenever raw does not parse, as with the not_json fault.
    if (auto parsed = json::parse_lenient(answer.raw)) answer.body = *parsed;
    return answer;
  }

  // Collects the id of each row in order; each row must hold its id as a string.
  static std::vector<std::string> ids(const json::Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["id"].get<std::string>());
    return out;
  }

  FakeBackend backend;
  HttpClient client;
  std::string tenant = backend.add_tenant("Cantina Boa");
  PairedComputer computer = backend.add_computer(tenant);
  std::string token = backend.issue_token(computer.email);
};

// A missing and a wrong api key both give 401, and both refused requests still reach the journal:
// the fixture's setup made no HTTP request, so the count is exactly 2.
TEST_F(FakeBackendTest, ApiKeyIsCheckedOnEveryRequest) {
  HttpRequest bare{HttpMethod::Get, backend.url() + "/rest/v1/computers?select=id", {}, std::nullopt};
  auto missing = client.send(bare);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 401);
  bare.add_header("apikey", "outra");
  EXPECT_EQ(client.send(bare)->status, 401);
  EXPECT_EQ(backend.journal().size(), 2u);
}

// The fixture's token outlives a first request but not two hours of clock.
TEST_F(FakeBackendTest, TokensExpire) {
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id").status, 200);
  backend.advance_clock(std::chrono::hours(2));
  auto expired = send("GET", "/rest/v1/computers?select=id");
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["message"], "JWT expired");

  // A token issued under a 30-second lifetime works at once; expire_sessions ends it, and a bearer
  // that is no token at all is also 401.
  backend.set_token_lifetime(std::chrono::seconds(30));
  token = backend.issue_token(computer.email);
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id").status, 200);
  backend.expire_sessions();
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id").status, 401);
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id", {}, {}, "nao-e-um-token").status, 401);
}

// The other restaurant's computer exists but is not listed for this token.
TEST_F(FakeBackendTest, RowsAreScopedToTheTokensRestaurant) {
  auto other = backend.add_computer(backend.add_tenant("Outro"));
  EXPECT_THAT(ids(send("GET", "/rest/v1/computers?select=id").body), ElementsAre(computer.computer_id));
  // The publishable key alone sees nothing and may not insert.
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id", {}, {}, backend.api_key()).body, json::Json::array());
  // rows("tenants")[1] is the second tenant added, "Outro"; writing a row for it is refused with
  // 403 and code 42501.
  auto foreign = send("POST", "/rest/v1/printers",
                      json::dump({{"tenant_id", backend.rows("tenants")[1]["id"]},
                                  {"computer_id", other.computer_id},
                                  {"name", "x"},
                                  {"connection", "usb"},
                                  {"address", "usb:1:1"}}));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body["code"], "42501");
}

// Besides status and code, every error body must carry exactly the keys code, details, hint and
// message, in that order.
TEST_F(FakeBackendTest, ErrorsComeAsTheRestInterfacesErrorObject) {
  struct Case {
    const char* target;
    int status;
    const char* code;
  };
  // In order: a misspelled column, a filter without an operator, a boolean that does not parse, an
  // id that is not a uuid, a filter on an unknown column, an unknown order direction, a limit that
  // is no number, a filter on a relation not embedded, an embed with no relation, and an unknown
  // table.
  const Case cases[] = {
      {"/rest/v1/pracas?select=id,nomee", 400, "42703"},
      {"/rest/v1/pracas?select=id&ativo=true", 400, "PGRST100"},
      {"/rest/v1/pracas?select=id&ativo=eq.talvez", 400, "22P02"},
      {"/rest/v1/pracas?select=id&id=eq.abc", 400, "22P02"},
      {"/rest/v1/pracas?select=id&nada=eq.1", 400, "42703"},
      {"/rest/v1/pracas?select=id&order=ordem.sideways", 400, "PGRST100"},
      {"/rest/v1/pracas?select=id&limit=muitos", 400, "PGRST100"},
      {"/rest/v1/pracas?select=id&vendas.status=eq.aberta", 400, "PGRST108"},
      {"/rest/v1/pracas?select=id,cardapio(nome)", 400, "PGRST200"},
      {"/rest/v1/mesas?select=id", 404, "PGRST205"},
  };
  for (const auto& c : cases) {
    auto answer = send("GET", c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body["code"], c.code) << c.target;
    std::vector<std::string> keys;
    for (const auto& [k, v] : answer.body.items()) keys.push_back(k);
    EXPECT_THAT(keys, ElementsAre("code", "details", "hint", "message")) << c.target;
  }
}

// Of the five items only the waiting and the failed one may come back: ticket_enviado fails the
// or, the closed sale's item fails vendas!inner with vendas.status, and the Bar printer's item
// fails printer_id=in.
TEST_F(FakeBackendTest, KitchenPollWithEmbeddedRelationsInnerJoinAndOr) {
  auto printer = backend.insert("printers", {{"tenant_id", tenant},
                                             {"computer_id", computer.computer_id},
                                             {"name", "Cozinha"},
                                             {"connection", "network"},
                                             {"address", "127.0.0.1:9100"},
                                             {"colunas", 42}});
  auto other_printer = backend.insert("printers", {{"tenant_id", tenant},
                                                   {"computer_id", computer.computer_id},
                                                   {"name", "Bar"},
                                                   {"connection", "network"},
                                                   {"address", "x"}});
  auto praca =
      backend.insert("pracas", {{"tenant_id", tenant}, {"nome", "Grelha"}, {"grupo_sincronizacao", "g1"}});
  auto prato =
      backend.insert("pratos", {{"tenant_id", tenant}, {"nome", "Picanha"}, {"praca_id", praca["id"]}});
  auto garcom = backend.insert("funcionarios", {{"tenant_id", tenant}, {"nome", "Ana"}});
  auto aberta =
      backend.insert("vendas", {{"tenant_id", tenant}, {"mesa", 12}, {"funcionario_id", garcom["id"]}});
  auto fechada = backend.insert("vendas", {{"tenant_id", tenant}, {"mesa", 3}, {"status", "fechada"}});
  // Each item is for two Picanhas, sent to the kitchen, with the given sale, printer and status.
  auto item = [&](const json::Json& venda, const json::Json& printer_id, json::Json status) {
    return backend
        .insert("vendas_itens", {{"tenant_id", tenant},
                                 {"venda_id", venda["id"]},
                                 {"prato_id", prato["id"]},
                                 {"printer_id", printer_id},
                                 {"enviado_cozinha", true},
                                 {"comunicacao_status", status},
                                 {"quantidade", 2}})["id"]
        .get<std::string>();
  };
  std::string waiting = item(aberta, printer["id"], nullptr);
  std::string failed = item(aberta, printer["id"], "ticket_falhou");
  item(aberta, printer["id"], "ticket_enviado");
  item(fechada, printer["id"], nullptr);
  item(aberta, other_printer["id"], nullptr);
  backend.insert("vendas_itens_modificadores",
                 {{"tenant_id", tenant}, {"venda_item_id", waiting}, {"opcao_nome", "Mal passada"}});

  // funcionarios!vendas_funcionario_id_fkey names the relation by its foreign key; colunas is read
  // through the printers embed.
  std::string target = fmt::format(
      "/rest/v1/vendas_itens?select=id,quantidade,observacao,momento_servico,venda_id,printer_id,enviado_em,"
      "pratos(nome,praca_id,pracas(nome,grupo_sincronizacao)),printers(address,colunas),"
      "vendas_itens_modificadores(opcao_nome),vendas!inner(mesa,numero,origem,numero_comanda_fisica,nome_"
      "comanda,"
      "observacao,funcionarios!vendas_funcionario_id_fkey(nome))&printer_id=in.({})&enviado_cozinha=eq.true&"
      "vendas.status=eq.aberta&or=(comunicacao_status.is.null,comunicacao_status.eq.ticket_falhou,"
      "comunicacao_status.eq.imprimindo)",
      printer["id"].get<std::string>());
  auto answer = send("GET", target);
  ASSERT_EQ(answer.status, 200) << answer.raw;
  // With no order parameter, rows come in insertion order.
  EXPECT_THAT(ids(answer.body), ElementsAre(waiting, failed));
  const json::Json& first = answer.body[0];
  // A to-one embed comes as an object holding only the selected columns, nested embeds included.
  EXPECT_EQ(
      json::dump(first["pratos"]),
      fmt::format(
          R"({{"nome":"Picanha","praca_id":"{}","pracas":{{"nome":"Grelha","grupo_sincronizacao":"g1"}}}})",
          praca["id"].get<std::string>()));
  EXPECT_EQ(json::dump(first["printers"]), R"({"address":"127.0.0.1:9100","colunas":42})");
  EXPECT_EQ(json::dump(first["vendas_itens_modificadores"]), R"([{"opcao_nome":"Mal passada"}])");
  // Columns come in the order selected, with null for the ones never set.
  EXPECT_EQ(json::dump(first["vendas"]),
            R"({"mesa":12,"numero":null,"origem":null,"numero_comanda_fisica":null,"nome_comanda":null,)"
            R"("observacao":null,"funcionarios":{"nome":"Ana"}})");
  // A to-many embed with no rows is an empty array, not null.
  EXPECT_EQ(answer.body[1]["vendas_itens_modificadores"], json::Json::array());
}

// The zero id matches no row, so each PATCH here changes nothing; only the status, 200 or 204, is
// checked, to prove the query and body are understood.
TEST_F(FakeBackendTest, EveryQueryOfTheOrderLoopAndDashboardIsUnderstood) {
  const std::string c = computer.computer_id;
  const std::string id = "00000000-0000-0000-0000-000000000000";
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"GET", "/rest/v1/tenants?select=nome"},
      {"GET", "/rest/v1/tenants?select=desktop_app_enabled"},
      {"GET", "/rest/v1/printers?select=id&computer_id=eq." + c},
      {"GET",
       "/rest/v1/"
       "fila_impressao?tipo=eq.recibo&status=eq.pendente&select=id,venda_id,impressora_ip,tentativas"},
      {"GET",
       "/rest/v1/vendas?id=eq." + id +
           "&select=mesa,data,hora,subtotal,desconto,taxa_servico,total,nfce_status,nfce_protocolo,tenants("
           "nome),"
           "vendas_itens(quantidade,preco_total,status_item,pratos(nome)),vendas_pagamentos(metodo,valor)"},
      {"GET",
       "/rest/v1/impressao_testes?select=id,printer_id,criado_em,origem,pracas(nome),printers(name,address,"
       "connection,pracas(nome,ativo,ordem))&computer_id=eq." +
           c + "&status=eq.pendente&order=criado_em.asc&limit=5"},
      {"GET", "/rest/v1/impressao_pedidos_busca?select=id,criado_em&computer_id=eq." + c +
                  "&status=eq.pendente&order=criado_em.asc"},
      {"GET", "/rest/v1/impressao_logs_pedidos?select=id,protocolo&computer_id=eq." + c +
                  "&status=eq.pendente&order=criado_em.asc&limit=3"},
      {"PATCH", "/rest/v1/vendas_itens?id=eq." + id},
      {"PATCH", "/rest/v1/fila_impressao?id=eq." + id + "&status=eq.pendente"},
      {"PATCH", "/rest/v1/impressao_testes?id=eq." + id + "&status=eq.imprimindo"},
      {"PATCH", "/rest/v1/impressao_pedidos_busca?id=in.(" + id + ")&status=eq.pendente"},
      {"PATCH", "/rest/v1/impressao_logs_pedidos?id=eq." + id + "&status=eq.pendente"},
      {"PATCH", "/rest/v1/printers?id=eq." + id},
  };
  for (const auto& [method, target] : requests) {
    std::optional<std::string> body;
    // The printers PATCH sends "now" for estado_em, which is turned into the current time, as the
    // timestamp test shows.
    if (method == "PATCH")
      body = target.find("printers") != std::string::npos ? R"({"estado":"inacessivel","estado_em":"now"})"
                                                          : R"({"status":"erro"})";
    // vendas_itens has comunicacao_status in place of status, so its body is replaced.
    if (method == "PATCH" && target.starts_with("/rest/v1/vendas_itens"))
      body = R"({"comunicacao_status":"ticket_falhou"})";
    auto answer = send(method, target, body);
    EXPECT_TRUE(answer.status == 200 || answer.status == 204)
        << target << " -> " << answer.status << " " << answer.raw;
  }
}

TEST_F(FakeBackendTest, ExactCountWithRange) {
  auto printer = backend.insert("printers", {{"tenant_id", tenant},
                                             {"computer_id", computer.computer_id},
                                             {"name", "C"},
                                             {"connection", "network"},
                                             {"address", "x"}});
  auto venda = backend.insert("vendas", {{"tenant_id", tenant}});
  std::string target =
      fmt::format("/rest/v1/vendas_itens?select=id&printer_id=eq.{}&comunicacao_status=eq.ticket_falhou",
                  printer["id"].get<std::string>());
  std::vector<HttpHeader> count = {{"Prefer", "count=exact"}, {"Range", "0-0"}};
  auto none = send("GET", target, {}, count);
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.content_range, "*/0");
  for (int i = 0; i < 7; ++i) {
    backend.insert("vendas_itens", {{"tenant_id", tenant},
                                    {"venda_id", venda["id"]},
                                    {"printer_id", printer["id"]},
                                    {"comunicacao_status", "ticket_falhou"}});
  }
  auto seven = send("GET", target, {}, count);
  EXPECT_EQ(seven.status, 206);
  EXPECT_EQ(seven.content_range, "0-0/7");
  EXPECT_EQ(seven.body.size(), 1u);
  // Without those headers the range still covers the seven rows returned, but the total is "*".
  EXPECT_EQ(send("GET", target).content_range, "0-6/*");
}

// 11:00:00.5-03:00 is 14:00:00.5 UTC, so ascending order with limit 2 keeps 09:00 and 10:00;
// stamps come back in +00:00 with Z rewritten and an all-zero fraction dropped.
TEST_F(FakeBackendTest, OrderLimitAndTimeStampsWithUpToSixFractionDigits) {
  for (const char* at :
       {"2026-05-01T10:00:00.123456+00:00", "2026-05-01T09:00:00Z", "2026-05-01T11:00:00.5-03:00"}) {
    backend.insert("impressao_testes",
                   {{"tenant_id", tenant}, {"computer_id", computer.computer_id}, {"criado_em", at}});
  }
  auto answer = send(
      "GET", fmt::format("/rest/v1/impressao_testes?select=criado_em&computer_id=eq.{}&status=eq.pendente"
                         "&order=criado_em.asc&limit=2",
                         computer.computer_id));
  ASSERT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(
      json::dump(answer.body),
      R"([{"criado_em":"2026-05-01T09:00:00+00:00"},{"criado_em":"2026-05-01T10:00:00.123456+00:00"}])");
  // "now" is stored as the backend's clock; the regex allows no fraction or one to six digits.
  auto now =
      send("PATCH", fmt::format("/rest/v1/computers?id=eq.{}&select=last_seen_at", computer.computer_id),
           R"({"last_seen_at":"now"})", {{"Prefer", "return=representation"}});
  ASSERT_EQ(now.status, 200);
  std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?\+00:00)");
  EXPECT_TRUE(std::regex_match(now.body[0]["last_seen_at"].get<std::string>(), stamp)) << now.raw;
}

// An unencoded + in the value is read as a blank, which breaks the timestamp into a 400; %2B
// reaches the filter as + and the delete answers 204.
TEST_F(FakeBackendTest, UnencodedPlusInAQueryValueIsReadAsABlank) {
  std::string base =
      fmt::format("/rest/v1/impressoras_encontradas?computer_id=eq.{}&visto_em=lt.", computer.computer_id);
  EXPECT_EQ(send("DELETE", base + "2026-05-01T10:00:00+00:00").status, 400);
  EXPECT_EQ(send("DELETE", base + "2026-05-01T10:00:00%2B00:00").status, 204);
}

TEST_F(FakeBackendTest, InsertsUpdatesAndDeletes) {
  std::string printer_row = json::dump({{"address", "10.0.0.2"},
                                        {"computer_id", computer.computer_id},
                                        {"connection", "network"},
                                        {"last_printed_at", nullptr},
                                        {"name", "Nova"},
                                        {"tenant_id", tenant}});
  // return=minimal is the default: 201 with an empty body.
  auto minimal = send("POST", "/rest/v1/printers", printer_row);
  EXPECT_EQ(minimal.status, 201);
  EXPECT_TRUE(minimal.raw.empty());
  auto represented = send("POST", "/rest/v1/printers", printer_row, {{"Prefer", "return=representation"}});
  EXPECT_EQ(represented.status, 201);
  ASSERT_TRUE(represented.body.is_array());
  EXPECT_EQ(represented.body[0]["name"], "Nova");
  // return=representation gives an array of the stored rows, with defaults filled in, such as
  // colunas as null.
  EXPECT_EQ(represented.body[0]["colunas"], nullptr);

  // A body without the JSON content type is refused.
  HttpRequest form{HttpMethod::Post, backend.url() + "/rest/v1/printers", {}, printer_row};
  form.add_header("apikey", backend.api_key()).add_header("Authorization", "Bearer " + token);
  EXPECT_EQ(client.send(form)->status, 400);

  // An unknown column is refused with PGRST204 before anything is written.
  auto unknown_column = send("POST", "/rest/v1/printers", R"({"nome":"x"})");
  EXPECT_EQ(unknown_column.status, 400);
  EXPECT_EQ(unknown_column.body["code"], "PGRST204");
  // computer_id names no computers row, so the foreign key refuses the insert with 409 and 23503.
  auto missing_parent = send("POST", "/rest/v1/printers",
                             json::dump({{"address", "a"},
                                         {"computer_id", "00000000-0000-0000-0000-000000000000"},
                                         {"connection", "usb"},
                                         {"name", "n"},
                                         {"tenant_id", tenant}}));
  EXPECT_EQ(missing_parent.status, 409);
  EXPECT_EQ(missing_parent.body["code"], "23503");

  // PATCH and DELETE that match no row answer 204; with no filter at all they are refused with
  // 21000.
  std::string nobody = "/rest/v1/printers?id=eq.00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(send("PATCH", nobody, R"({"name":"y"})").status, 204);
  EXPECT_EQ(send("DELETE", nobody).status, 204);
  EXPECT_EQ(send("PATCH", "/rest/v1/printers", R"({"name":"y"})").body["code"], "21000");
  EXPECT_EQ(send("DELETE", "/rest/v1/printers").body["code"], "21000");
}

// The second PATCH finds no row still pendente and answers 200 with an empty array, which is how a
// caller learns it lost the claim.
TEST_F(FakeBackendTest, ConditionalClaimReturnsTheRowOnce) {
  auto venda = backend.insert("vendas", {{"tenant_id", tenant}});
  auto job = backend.insert("fila_impressao",
                            {{"tenant_id", tenant}, {"venda_id", venda["id"]}, {"impressora_ip", "x"}});
  std::string claim =
      fmt::format("/rest/v1/fila_impressao?id=eq.{}&status=eq.pendente", job["id"].get<std::string>());
  std::vector<HttpHeader> represent = {{"Prefer", "return=representation"}};
  auto first = send("PATCH", claim, R"({"status":"processando"})", represent);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body.size(), 1u);
  auto second = send("PATCH", claim, R"({"status":"processando"})", represent);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, json::Json::array());
}

// With on_conflict the second post merges into the first row and nome becomes B; without it the
// same row collides with the unique key and is refused with 409.
TEST_F(FakeBackendTest, UpsertMergesOnTheConflictColumns) {
  std::vector<HttpHeader> merge = {{"Prefer", "resolution=merge-duplicates,return=minimal"}};
  auto row = [&](const char* nome) {
    return json::dump(json::Json::array({{{"tenant_id", tenant},
                                          {"computer_id", computer.computer_id},
                                          {"connection", "network"},
                                          {"address", "10.0.0.5"},
                                          {"nome", nome},
                                          {"modelo", nullptr},
                                          {"visto_em", "now"}}}));
  };
  std::string target = "/rest/v1/impressoras_encontradas?on_conflict=computer_id,connection,address";
  EXPECT_EQ(send("POST", target, row("A"), merge).status, 201);
  EXPECT_EQ(send("POST", target, row("B"), merge).status, 201);
  auto rows = backend.rows("impressoras_encontradas");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["nome"], "B");
  EXPECT_EQ(send("POST", "/rest/v1/impressoras_encontradas", row("C")).status, 409);
}

// A free item goes to the first claimer; the other computer is refused while the claim is fresh;
// the holder may claim again; after ticket_falhou anyone may take it; after ticket_enviado nobody
// may.
TEST_F(FakeBackendTest, ClaimPrintJobGrantsAnItemToOneComputer) {
  auto other = backend.add_computer(tenant, "Balcão");
  std::string other_token = backend.issue_token(other.email);
  auto venda = backend.insert("vendas", {{"tenant_id", tenant}});
  auto item = backend.insert("vendas_itens", {{"tenant_id", tenant}, {"venda_id", venda["id"]}});
  auto claim = [&](const PairedComputer& who, const std::string& bearer) {
    return send("POST", "/rest/v1/rpc/claim_print_job",
                json::dump({{"p_item_id", item["id"]}, {"p_computer_id", who.computer_id}}), {}, bearer)
        .body;
  };
  EXPECT_EQ(claim(computer, token), true);
  EXPECT_EQ(claim(other, other_token), false);
  EXPECT_EQ(claim(computer, token), true);
  backend.update("vendas_itens", item["id"].get<std::string>(), {{"comunicacao_status", "ticket_falhou"}});
  EXPECT_EQ(claim(other, other_token), true);
  backend.update("vendas_itens", item["id"].get<std::string>(), {{"comunicacao_status", "ticket_enviado"}});
  EXPECT_EQ(claim(computer, token), false);
  // A stale claim of another computer can be taken over.
  backend.update("vendas_itens", item["id"].get<std::string>(), {{"comunicacao_status", "imprimindo"}});
  backend.advance_clock(std::chrono::minutes(3));
  token = backend.issue_token(computer.email);
  EXPECT_EQ(claim(computer, token), true);
  // claim_print_job needs a session: the api key alone is refused with 401.
  EXPECT_EQ(send("POST", "/rest/v1/rpc/claim_print_job",
                 json::dump({{"p_item_id", item["id"]}, {"p_computer_id", computer.computer_id}}), {},
                 backend.api_key())
                .status,
            401);
}

// Heartbeat is called with only the api key as bearer; the pairing token travels in the arguments.
TEST_F(FakeBackendTest, HeartbeatAnswersWhetherThePairingHolds) {
  auto beat = [&](const std::string& pairing_token) {
    return send("POST", "/rest/v1/rpc/heartbeat_computer",
                json::dump({{"p_app_version", "0.2.7"}, {"p_os", "windows"}, {"p_token", pairing_token}}), {},
                backend.api_key())
        .body;
  };
  EXPECT_EQ(beat(computer.token), json::Json({{"ok", true}}));
  EXPECT_EQ((*backend.row("computers", computer.computer_id))["app_version"], "0.2.7");
  EXPECT_EQ(beat("desconhecido"), json::Json({{"ok", false}}));
  backend.update("computers", computer.computer_id, {{"revogado", true}});
  EXPECT_EQ(beat(computer.token), json::Json({{"ok", false}}));
  // With arguments other than the procedure's three it is answered 404 with PGRST202.
  auto wrong_args = send("POST", "/rest/v1/rpc/heartbeat_computer", R"({"p_token":"x"})");
  EXPECT_EQ(wrong_args.status, 404);
  EXPECT_EQ(wrong_args.body["code"], "PGRST202");
}

// The old computer never sent a heartbeat, so it counts as silent; the fixture's computer is the
// caller and is left out as its own.
TEST_F(FakeBackendTest, RecoveryListsSilentComputersAndMovesTheirPrinters) {
  auto old = backend.add_computer(tenant, "Antigo");
  auto printer = backend.insert("printers", {{"tenant_id", tenant},
                                             {"computer_id", old.computer_id},
                                             {"name", "Chapa"},
                                             {"connection", "network"},
                                             {"address", "10.0.0.7"}});
  backend.insert("pracas", {{"tenant_id", tenant}, {"nome", "Grelha"}, {"printer_id", printer["id"]}});
  auto venda = backend.insert("vendas", {{"tenant_id", tenant}});
  backend.insert("vendas_itens", {{"tenant_id", tenant},
                                  {"venda_id", venda["id"]},
                                  {"printer_id", printer["id"]},
                                  {"enviado_cozinha", true}});
  auto listed = send("POST", "/rest/v1/rpc/listar_computadores_para_recuperar", "{}");
  ASSERT_EQ(listed.status, 200) << listed.raw;
  EXPECT_EQ(
      json::dump(listed.body),
      fmt::format(R"({{"ok":true,"computadores":[{{"id":"{}","name":"Antigo","printers":[{{"id":"{}",)"
                  R"("name":"Chapa","connection":"network","address":"10.0.0.7","pracas":["Grelha"]}}]}}]}})",
                  old.computer_id, printer["id"].get<std::string>()));
  auto taken =
      send("POST", "/rest/v1/rpc/recuperar_impressoras", json::dump({{"p_computer_id", old.computer_id}}));
  // One printer moved, and one item sent to the kitchen with no status is waiting for it.
  EXPECT_EQ(taken.body, json::Json({{"ok", true}, {"impressoras", 1}, {"pedidos_na_fila", 1}}));
  EXPECT_EQ((*backend.row("printers", printer["id"].get<std::string>()))["computer_id"],
            computer.computer_id);
  // After the move the old computer has no printers, so it drops from the list.
  EXPECT_EQ(send("POST", "/rest/v1/rpc/listar_computadores_para_recuperar", "{}").body["computadores"],
            json::Json::array());
}

// The api key alone is refused with 403; a duplicate upload with x-upsert false is 409 and its
// body says Duplicate; the first object keeps its content type and body.
TEST_F(FakeBackendTest, StorageKeepsObjectsAndRefusesADuplicate) {
  std::string object = fmt::format("{}/ABC-1-{}.txt", tenant, computer.computer_id);
  auto upload = [&](const std::string& bearer) {
    HttpRequest request{
        HttpMethod::Post, backend.url() + "/storage/v1/object/diagnosticos/" + object, {}, "registro"};
    request.add_header("apikey", backend.api_key()).add_header("Authorization", "Bearer " + bearer);
    request.add_header("Content-Type", "text/plain").add_header("x-upsert", "false");
    return client.send(request);
  };
  EXPECT_EQ(upload(backend.api_key())->status, 403);
  EXPECT_EQ(upload(token)->status, 200);
  auto again = upload(token);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->status, 409);
  EXPECT_THAT(*again->body, HasSubstr("Duplicate"));
  auto stored = backend.object("diagnosticos", object);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->content_type, "text/plain");
  EXPECT_EQ(stored->body, "registro");
}

// The first path segment must be the caller's tenant: another folder is 403.
TEST_F(FakeBackendTest, StorageKeepsEachRestaurantInItsFolder) {
  auto upload = [&](const std::string& path) {
    return send("POST", "/storage/v1/object/diagnosticos/" + path, std::nullopt,
                {{"Content-Type", "text/plain"}, {"x-upsert", "false"}});
  };
  EXPECT_EQ(upload("outro-restaurante/A-1-c1.txt").status, 403);
  // An encoded slash stays inside the first segment, so that segment is not the tenant id.
  EXPECT_EQ(upload(tenant + "%2F..%2Foutro/A-1-c1.txt").status, 403);  // an encoded "/" stays in its segment
  // The client resolves dot segments before sending: this one lands in "outro" and is refused.
  EXPECT_EQ(upload(tenant + "/../outro/A-1-c1.txt").status, 403);
  // The journal shows the path the client actually sent, with the dot segments already resolved.
  EXPECT_EQ(backend.journal().back().path, "/storage/v1/object/diagnosticos/outro/A-1-c1.txt");
  EXPECT_EQ(upload(tenant + "/A-1-c1.txt").status, 200);
  // Changes the status a duplicate upload is answered with, here to 400 with error Duplicate.
  backend.set_storage_duplicate_status(400);
  auto again = upload(tenant + "/A-1-c1.txt");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["error"], "Duplicate");
}

// One statement that hits the same conflict key twice is refused with 500 and 21000 and writes
// neither row; the same rows in two statements merge.
TEST_F(FakeBackendTest, AnUpsertMayNotTouchTheSameRowTwice) {
  json::Json row = {{"tenant_id", tenant},
                    {"computer_id", computer.computer_id},
                    {"connection", "network"},
                    {"address", "127.0.0.5"},
                    {"nome", "A"},
                    {"visto_em", "now"}};
  json::Json twice = json::Json::array({row, row});
  twice[1]["nome"] = "B";
  std::vector<HttpHeader> merge = {{"Prefer", "resolution=merge-duplicates,return=minimal"}};
  auto refused = send("POST", "/rest/v1/impressoras_encontradas?on_conflict=computer_id,connection,address",
                      json::dump(twice), merge);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body["code"], "21000");
  EXPECT_TRUE(backend.rows("impressoras_encontradas").empty());
  // Once per statement merges into the existing row.
  EXPECT_EQ(send("POST", "/rest/v1/impressoras_encontradas?on_conflict=computer_id,connection,address",
                 json::dump(json::Json::array({row})), merge)
                .status,
            201);
  EXPECT_EQ(send("POST", "/rest/v1/impressoras_encontradas?on_conflict=computer_id,connection,address",
                 json::dump(json::Json::array({twice[1]})), merge)
                .status,
            201);
  auto rows = backend.rows("impressoras_encontradas");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["nome"], "B");
}

// Seen from the calls: the first matching request passes, the next two fail with 503, and then
// requests pass again; a request to another path in between neither fails nor counts.
TEST_F(FakeBackendTest, FaultsHitTheNextMatchingRequestsOnly) {
  backend.inject({.method = "GET", .path = "/rest/v1/computers"}, Fault::server_error(503), 2, 1);
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id").status, 200);
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id").status, 503);
  EXPECT_EQ(send("GET", "/rest/v1/tenants?select=nome").status, 200);
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id").status, 503);
  EXPECT_EQ(send("GET", "/rest/v1/computers?select=id").status, 200);

  // The fault keeps status 200 but sends a body that does not parse, so body is null.
  backend.inject({.query_contains = "select=nome"}, Fault::not_json());
  auto html = send("GET", "/rest/v1/tenants?select=nome");
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.body, nullptr);

  // An empty match hits any request; the 30-second stall outlasts the client's 200 ms total
  // timeout, so send returns no response.
  backend.inject({}, Fault::stall(std::chrono::seconds(30)));
  HttpClient impatient(HttpClientOptions{.connect_timeout = std::chrono::seconds(1),
                                         .total_timeout = std::chrono::milliseconds(200)});
  HttpRequest request{HttpMethod::Get, backend.url() + "/rest/v1/tenants?select=nome", {}, std::nullopt};
  request.add_header("apikey", backend.api_key());
  EXPECT_FALSE(impatient.send(request).has_value());
}

// The journal keeps the query still percent-encoded and the headers in sending order: the client
// puts Host and Accept first and Content-Length last.
TEST_F(FakeBackendTest, JournalKeepsTheRequestExactlyAsReceived) {
  backend.clear_journal();
  (void)send("PATCH", "/rest/v1/printers?id=eq.a%2Bb&select=id", R"({"name":"x"})",
             {{"Prefer", "return=representation"}});
  auto journal = backend.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].method, "PATCH");
  EXPECT_EQ(journal[0].target, "/rest/v1/printers?id=eq.a%2Bb&select=id");
  EXPECT_EQ(journal[0].query, "id=eq.a%2Bb&select=id");
  EXPECT_EQ(journal[0].body, R"({"name":"x"})");
  EXPECT_THAT(journal[0].header_names(), ElementsAre("Host", "Accept", "apikey", "Authorization",
                                                     "Content-Type", "Prefer", "Content-Length"));
}

}  // namespace
}  // namespace mesalo::fake
