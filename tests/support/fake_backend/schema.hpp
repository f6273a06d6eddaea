#pragma once
// The tables of the fake backend: the restaurant's account as the program sees it, with the
// column types, foreign keys and unique keys that decide how the REST interface answers.
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace mesalo::fake {

enum class ColumnType { Uuid, Text, Integer, Numeric, Boolean, Timestamp, Date, Jsonb };

struct ColumnDef {
  std::string name;
  ColumnType type = ColumnType::Text;
  bool not_null = false;
  // Filled on insert when the column is not given.
  json::Json default_value = nullptr;
  bool default_now = false;
  bool default_uuid = false;
};

enum class OnDelete { Restrict, SetNull, Cascade };

// `column` of `table` holds the `id` of a row of `ref_table`.
struct ForeignKeyDef {
  std::string name;
  std::string table;
  std::string column;
  std::string ref_table;
  OnDelete on_delete = OnDelete::Restrict;
};

// Who may see a table's rows: those whose `scope_column` equals the reader's restaurant id.
// An empty scope column: every signed-in reader.
struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<std::vector<std::string>> unique_keys;  // besides `id`
  std::string scope_column = "tenant_id";

  const ColumnDef* column(std::string_view column_name) const;
};

struct Schema {
  std::vector<TableDef> tables;
  std::vector<ForeignKeyDef> foreign_keys;

  const TableDef* table(std::string_view name) const;
};

// The tables of the hosted backend that the program reads and writes.
Schema restaurant_schema();

}  // namespace mesalo::fake
