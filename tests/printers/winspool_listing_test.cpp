/*
 * Checks the filter that drops virtual printers by name and the JSON listing built from the
 * spooler's remaining names, each with a "winspool:" target and its name as label. A spooler
 * failure leaves the device list empty and puts its text, prefixed with "EnumPrinters falhou: ",
 * in the "erro" field. The search step for the panel returns the same printers tagged "windows",
 * or the same error.
 */
#include "printers/winspool_listing.hpp"

#include <gtest/gtest.h>

#include "printers/found_printer.hpp"
#include "support/fake_spooler.hpp"

namespace mesalo::printers {
namespace {

using mesalo::testing::FakeSpooler;

// Letter case does not matter for ASCII ("ONENOTE", "FAX"). "PDF Cozinha" shows that not every
// name containing PDF counts as virtual.
TEST(SpoolerListing, VirtualPrintersAreRecognisedByName) {
  const std::pair<const char*, bool> cases[] = {
      {"Microsoft Print to PDF", true},
      {"Imprimir para PDF", true},
      {"OneNote for Windows 10", true},
      {"Enviar para o ONENOTE 2016", true},
      {"Microsoft XPS Document Writer", true},
      {"Gravador de Documentos XPS da Microsoft", true},
      {"Fax", true},
      {"Impressora FAX Cozinha", true},
      {"Fairfax", true},  // a plain substring test
      {"ＦＡＸ", false},  // full-width letters are other characters
      {"CAIXA", false},
      {"Cozinha", false},
      {"PDF Cozinha", false},
      {"", false},
  };
  // The structured binding gives each name with its expected answer; the name is printed when a
  // case fails.
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_virtual_printer(name), expected) << name;
}

TEST(SpoolerListing, ListsRealPrintersInSpoolerOrder) {
  FakeSpooler spooler;
  // The empty name and the virtual ones are dropped, and the rest keep the spooler's order.
  spooler.printers = {
      "Microsoft Print to PDF", "Fax",     "Cozinha",         "", "OneNote", "Microsoft XPS Document Writer",
      "Impressora FAX Cozinha", "Caixa 1", "Impressão Balcão"};
  // UTF-8 names such as "Impressão Balcão" reach the JSON unchanged, in both target and label.
  EXPECT_EQ(json::dump(printers::to_json(list_windows_entries(spooler))),
            R"j({"dispositivos":[{"target":"winspool:Cozinha","label":"Cozinha"},)j"
            R"j({"target":"winspool:Caixa 1","label":"Caixa 1"},)j"
            R"j({"target":"winspool:Impressão Balcão","label":"Impressão Balcão"}],"erro":null})j");

  // When every printer is virtual the list is empty, but "erro" stays null because the enumeration
  // itself worked.
  spooler.printers = {"Microsoft Print to PDF", "Fax", "OneNote", "Microsoft XPS Document Writer"};
  EXPECT_EQ(json::dump(printers::to_json(list_windows_entries(spooler))),
            R"j({"dispositivos":[],"erro":null})j");
}

TEST(SpoolerListing, SpoolerFailureBecomesTheListingsError) {
  FakeSpooler spooler;
  spooler.list_error = "Connection refused";
  auto entries = enum_winspool_printers(spooler);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), "EnumPrinters falhou: Connection refused");
  EXPECT_EQ(json::dump(printers::to_json(list_windows_entries(spooler))),
            R"j({"dispositivos":[],"erro":"EnumPrinters falhou: Connection refused"})j");

  // The panel's search step reports the spooler failure in its own erro field instead of as a
  // printer.
  printers::SearchStepResult step = printers::discover_windows_for_painel(shared_runtime(), spooler);
  EXPECT_TRUE(step.printers.empty());
  EXPECT_EQ(step.erro, "EnumPrinters falhou: Connection refused");
}

TEST(SpoolerListing, SearchStepTagsPrintersAsWindows) {
  FakeSpooler spooler;
  spooler.printers = {"Cozinha", "Fax"};
  printers::SearchStepResult step = printers::discover_windows_for_painel(shared_runtime(), spooler);
  EXPECT_FALSE(step.erro);
  // "Fax" is filtered out here too; the third field is empty and the last names the source.
  EXPECT_EQ(step.printers,
            (std::vector<printers::FoundPrinter>{{"winspool:Cozinha", "Cozinha", std::nullopt, "windows"}}));
}

}  // namespace
}  // namespace mesalo::printers
