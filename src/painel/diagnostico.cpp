/*
 * Builds a support report's storage path and text. The text starts with a one-line header (name,
 * version, system, computer, ticket). After it comes the rotated log followed by the current log,
 * cut to its last kDiagnosticLogLimit bytes at a line start, then passed through redact_secrets.
 * The path uses the protocol with every character except letters, digits and "-" removed.
 */
#include "painel/diagnostico.hpp"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "config/app_identity.hpp"
#include "painel/secret_redaction.hpp"
#include "state/log_file.hpp"

namespace mesalo::painel {

namespace {

// The system this build runs on, as the header names it.
#if defined(_WIN32)
constexpr std::string_view kOperatingSystem = "windows";
#elif defined(__APPLE__)
constexpr std::string_view kOperatingSystem = "macos";
#else
constexpr std::string_view kOperatingSystem = "linux";
#endif
constexpr std::string_view kEmptyLog = "(registro vazio)\n";

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// No path, a file that cannot be opened, or a read error all give an empty string, so that log
// simply adds nothing.
std::string read_whole(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  return bytes;
}

}  // namespace

std::string sanitize_protocolo(std::string_view protocolo) {
  std::string cleaned;
  for (char c : protocolo) {
    // The limit counts kept characters, not scanned ones: "ab/c" gives "abc".
    if (cleaned.size() == kProtocoloLimit) break;
    if (c == '-' || is_ascii_alnum(c)) cleaned.push_back(c);
  }
  return cleaned;
}

std::string build_diagnostico_path(std::string_view tenant_id, std::string_view protocolo,
                                   std::string_view computer_id) {
  std::string cleaned = sanitize_protocolo(protocolo);
  // A protocol with nothing usable, such as "///", gives "sem-protocolo".
  if (cleaned.empty()) cleaned = "sem-protocolo";
  return fmt::format("{}/{}-{}.txt", tenant_id, cleaned, computer_id);
}

std::string diagnostic_log_part(std::string joined) {
  if (joined.empty()) return std::string(kEmptyLog);
  if (joined.size() <= kDiagnosticLogLimit) return joined;
  std::string_view window(joined);
  // Keeps only the last limit bytes. The partial first line is then dropped, unless there is no
  // newline or the only one is the final byte, in which case the window is kept whole.
  window.remove_prefix(joined.size() - kDiagnosticLogLimit);
  std::size_t first_feed = window.find('\n');
  if (first_feed != std::string_view::npos && first_feed + 1 < window.size())
    window.remove_prefix(first_feed + 1);
  return std::string(window);
}

std::string build_diagnostico_text(std::string_view computer_id, std::string_view protocolo,
                                   const std::optional<std::filesystem::path>& log_file,
                                   const std::optional<std::filesystem::path>& rotated_log_file) {
  // Rotated first, so older lines come before newer ones.
  std::string joined = read_whole(rotated_log_file) + read_whole(log_file);
  // Redaction runs after the cut, so the size limit applies to the raw log and the redacted text
  // may differ in length.
  return fmt::format("{} {} · {} · computador {} · chamado {}\n\n", app_identity::display_name,
                     app_identity::version, kOperatingSystem, computer_id, protocolo) +
         redact_secrets(diagnostic_log_part(std::move(joined)));
}

std::string build_diagnostico_text(std::string_view computer_id, std::string_view protocolo) {
  return build_diagnostico_text(computer_id, protocolo, state::log_path(), state::rotated_log_path());
}

}  // namespace mesalo::painel
