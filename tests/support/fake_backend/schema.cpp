/*
 * Builds the table definitions the fake backend's database works from. restaurant_schema()
 * assembles the tables, each a list of ColumnDef made by small helpers, plus named foreign keys
 * between those tables. Schema::table and TableDef::column look definitions up by name through
 * linear scans that return pointers into the definitions. The Schema is returned by value, so each
 * call gives a fresh, independent copy.
 */
#include "support/fake_backend/schema.hpp"

namespace mesalo::fake {

// Scans columns in declared order and returns the first exact, case-sensitive match. It gives
// nullptr for an unknown name, so callers must check the result. The pointer refers to this
// TableDef's own storage and is good only while that TableDef lives unchanged.
const ColumnDef* TableDef::column(std::string_view column_name) const {
  for (const auto& c : columns) {
    if (c.name == column_name) return &c;
  }
  return nullptr;
}

// Uses the same case-sensitive scan over tables and gives nullptr when no table has that name. For
// example, table("Pracas") finds nothing, since only "pracas" is declared.
const TableDef* Schema::table(std::string_view name) const {
  for (const auto& t : tables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

namespace {

using T = ColumnType;

// The leading column of every table: a Uuid marked not_null with default_uuid set.
ColumnDef id() {
  return {.name = "id", .type = T::Uuid, .not_null = true, .default_uuid = true};
}
// A nullable column with no default. Every ColumnDef member not named here keeps its in-class
// default.
ColumnDef col(std::string name, ColumnType type) {
  return {.name = std::move(name), .type = type};
}
// Marked not_null but given no default.
ColumnDef required(std::string name, ColumnType type) {
  return {.name = std::move(name), .type = type, .not_null = true};
}
// Always pairs not_null with a default_value. For example, with_default("ordem", T::Integer, 0)
// gives a not-null integer column whose default_value is 0.
ColumnDef with_default(std::string name, ColumnType type, json::Json value) {
  return {.name = std::move(name), .type = type, .not_null = true, .default_value = std::move(value)};
}
// Used for created_at, criado_em and visto_em: a not-null Timestamp with default_now set.
ColumnDef stamped(std::string name) {
  return {.name = std::move(name), .type = T::Timestamp, .not_null = true, .default_now = true};
}
// Every table except tenants declares this column, as a required Uuid.
ColumnDef tenant() {
  return required("tenant_id", T::Uuid);
}

}  // namespace

Schema restaurant_schema() {
  Schema s;
  // Declares fifteen tables. Each entry gives the name, its columns in order, and a list of
  // column-name groups; tenants alone adds a fourth value, "id". Only computers ({token}) and
  // impressoras_encontradas ({computer_id, connection, address}) have a non-empty group list.
  // vendas_itens_modificadores and vendas_pagamentos are the only tenant-scoped tables without a
  // stamped column. Columns made with col, such as vendas.total or printers.estado, stay nullable.
  s.tables = {
      {"tenants",
       {id(), required("nome", T::Text), col("endereco", T::Text),
        with_default("desktop_app_enabled", T::Boolean, true), stamped("created_at")},
       {},
       "id"},
      {"computers",
       {id(), tenant(), col("name", T::Text), required("token", T::Text), col("os", T::Text),
        col("app_version", T::Text), col("last_seen_at", T::Timestamp),
        with_default("revogado", T::Boolean, false), stamped("created_at")},
       {{"token"}}},
      {"printers",
       {id(), tenant(), required("computer_id", T::Uuid), required("name", T::Text),
        required("connection", T::Text), required("address", T::Text), col("colunas", T::Integer),
        col("last_printed_at", T::Timestamp), col("estado", T::Text), col("estado_em", T::Timestamp),
        col("papel_status", T::Text), col("papel_status_em", T::Timestamp), stamped("created_at")},
       {}},
      {"pracas",
       {id(), tenant(), required("nome", T::Text), with_default("ativo", T::Boolean, true),
        with_default("ordem", T::Integer, 0), col("printer_id", T::Uuid), col("modo_entrega", T::Text),
        col("grupo_sincronizacao", T::Text), stamped("created_at")},
       {}},
      {"pratos",
       {id(), tenant(), required("nome", T::Text), col("praca_id", T::Uuid), stamped("created_at")},
       {}},
      {"funcionarios", {id(), tenant(), required("nome", T::Text), stamped("created_at")}, {}},
      {"vendas",
       {id(), tenant(), col("mesa", T::Integer), col("numero", T::Integer), col("origem", T::Text),
        col("numero_comanda_fisica", T::Text), col("nome_comanda", T::Text), col("observacao", T::Text),
        with_default("status", T::Text, "aberta"), col("funcionario_id", T::Uuid), col("data", T::Date),
        col("hora", T::Text), col("subtotal", T::Numeric), col("desconto", T::Numeric),
        col("taxa_servico", T::Numeric), col("total", T::Numeric), col("nfce_status", T::Text),
        col("nfce_protocolo", T::Text), stamped("created_at")},
       {}},
      {"vendas_itens",
       {id(), tenant(), required("venda_id", T::Uuid), col("prato_id", T::Uuid), col("printer_id", T::Uuid),
        with_default("quantidade", T::Integer, 1), col("observacao", T::Text),
        col("momento_servico", T::Text), with_default("enviado_cozinha", T::Boolean, false),
        col("enviado_em", T::Timestamp), col("comunicacao_status", T::Text), col("printed_by", T::Uuid),
        col("claimed_by", T::Uuid), col("claimed_at", T::Timestamp), col("preco_total", T::Numeric),
        col("status_item", T::Text), stamped("created_at")},
       {}},
      {"vendas_itens_modificadores",
       {id(), tenant(), required("venda_item_id", T::Uuid), col("opcao_nome", T::Text)},
       {}},
      {"vendas_pagamentos",
       {id(), tenant(), required("venda_id", T::Uuid), col("metodo", T::Text), col("valor", T::Numeric)},
       {}},
      {"fila_impressao",
       {id(), tenant(), with_default("tipo", T::Text, "recibo"), col("venda_id", T::Uuid),
        col("impressora_ip", T::Text), with_default("status", T::Text, "pendente"),
        with_default("tentativas", T::Integer, 0), col("erro", T::Text), stamped("created_at")},
       {}},
      {"impressao_testes",
       {id(), tenant(), required("computer_id", T::Uuid), col("printer_id", T::Uuid),
        col("praca_id", T::Uuid), col("origem", T::Text), with_default("status", T::Text, "pendente"),
        col("motivo", T::Text), stamped("criado_em")},
       {}},
      {"impressao_pedidos_busca",
       {id(), tenant(), required("computer_id", T::Uuid), with_default("status", T::Text, "pendente"),
        col("encontradas", T::Integer), col("erro", T::Text), col("concluido_em", T::Timestamp),
        stamped("criado_em")},
       {}},
      {"impressoras_encontradas",
       {id(), tenant(), required("computer_id", T::Uuid), required("connection", T::Text),
        required("address", T::Text), col("nome", T::Text), col("modelo", T::Text), stamped("visto_em")},
       {{"computer_id", "connection", "address"}}},
      {"impressao_logs_pedidos",
       {id(), tenant(), required("computer_id", T::Uuid), col("protocolo", T::Text),
        with_default("status", T::Text, "pendente"), col("caminho", T::Text),
        col("concluido_em", T::Timestamp), stamped("criado_em")},
       {}},
  };
  // Each entry gives the constraint name, the referencing table and column, the referenced table,
  // and an OnDelete action. Only six tables link tenant_id to tenants: computers, printers,
  // pracas, pratos, funcionarios and vendas. The other eight tenant-scoped tables carry tenant_id
  // with no declared link. Every link from a required column uses Cascade. Nullable links use
  // SetNull, except fila_impressao.venda_id and impressao_testes.printer_id, which use Cascade.
  s.foreign_keys = {
      {"computers_tenant_id_fkey", "computers", "tenant_id", "tenants", OnDelete::Cascade},
      {"printers_tenant_id_fkey", "printers", "tenant_id", "tenants", OnDelete::Cascade},
      {"printers_computer_id_fkey", "printers", "computer_id", "computers", OnDelete::Cascade},
      {"pracas_tenant_id_fkey", "pracas", "tenant_id", "tenants", OnDelete::Cascade},
      {"pracas_printer_id_fkey", "pracas", "printer_id", "printers", OnDelete::SetNull},
      {"pratos_tenant_id_fkey", "pratos", "tenant_id", "tenants", OnDelete::Cascade},
      {"pratos_praca_id_fkey", "pratos", "praca_id", "pracas", OnDelete::SetNull},
      {"funcionarios_tenant_id_fkey", "funcionarios", "tenant_id", "tenants", OnDelete::Cascade},
      {"vendas_tenant_id_fkey", "vendas", "tenant_id", "tenants", OnDelete::Cascade},
      {"vendas_funcionario_id_fkey", "vendas", "funcionario_id", "funcionarios", OnDelete::SetNull},
      {"vendas_itens_venda_id_fkey", "vendas_itens", "venda_id", "vendas", OnDelete::Cascade},
      {"vendas_itens_prato_id_fkey", "vendas_itens", "prato_id", "pratos", OnDelete::SetNull},
      {"vendas_itens_printer_id_fkey", "vendas_itens", "printer_id", "printers", OnDelete::SetNull},
      {"vendas_itens_modificadores_venda_item_id_fkey", "vendas_itens_modificadores", "venda_item_id",
       "vendas_itens", OnDelete::Cascade},
      {"vendas_pagamentos_venda_id_fkey", "vendas_pagamentos", "venda_id", "vendas", OnDelete::Cascade},
      {"fila_impressao_venda_id_fkey", "fila_impressao", "venda_id", "vendas", OnDelete::Cascade},
      {"impressao_testes_computer_id_fkey", "impressao_testes", "computer_id", "computers",
       OnDelete::Cascade},
      {"impressao_testes_printer_id_fkey", "impressao_testes", "printer_id", "printers", OnDelete::Cascade},
      {"impressao_testes_praca_id_fkey", "impressao_testes", "praca_id", "pracas", OnDelete::SetNull},
      {"impressao_pedidos_busca_computer_id_fkey", "impressao_pedidos_busca", "computer_id", "computers",
       OnDelete::Cascade},
      {"impressoras_encontradas_computer_id_fkey", "impressoras_encontradas", "computer_id", "computers",
       OnDelete::Cascade},
      {"impressao_logs_pedidos_computer_id_fkey", "impressao_logs_pedidos", "computer_id", "computers",
       OnDelete::Cascade},
  };
  // Each call returns a new Schema, so pointers from table() or column() are tied to the copy they
  // came from.
  return s;
}

}  // namespace mesalo::fake
