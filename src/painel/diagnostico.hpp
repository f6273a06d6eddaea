#pragma once
// The diagnostic text a support ticket asks for: a header naming the program, this computer and
// the ticket, then the tail of the log files; and the storage path it is uploaded to.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mesalo::painel {

// The log part is at most this many bytes, cut at a line start where possible.
inline constexpr std::size_t kDiagnosticLogLimit = 2'097'152;
inline constexpr std::size_t kProtocoloLimit = 32;

// The ticket number's ASCII letters, digits and "-", in order, at most 32 of them.
std::string sanitize_protocolo(std::string_view protocolo);

// "{tenant_id}/{cleaned protocolo or sem-protocolo}-{computer_id}.txt"
std::string build_diagnostico_path(std::string_view tenant_id, std::string_view protocolo,
                                   std::string_view computer_id);

// The tail of `joined` log bytes as the text carries it: whole up to the limit, else the last
// 2 MiB from their first line start; "(registro vazio)\n" when there are none.
std::string diagnostic_log_part(std::string joined);

// The header "Mesalo Impressão {version} · {system} · computador {} · chamado {}" ("linux" on
// this build), an empty line, and the log part read from the rotated copy and the log file
// (when the log was started; a file that cannot be read adds nothing), secrets redacted.
std::string build_diagnostico_text(std::string_view computer_id, std::string_view protocolo);

// The same over explicit log files.
std::string build_diagnostico_text(std::string_view computer_id, std::string_view protocolo,
                                   const std::optional<std::filesystem::path>& log_file,
                                   const std::optional<std::filesystem::path>& rotated_log_file);

}  // namespace mesalo::painel
