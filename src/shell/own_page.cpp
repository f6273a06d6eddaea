/*
 * Recognises URIs whose scheme is kOwnScheme, ignoring letter case.
 */
#include "shell/own_page.hpp"

#include <cctype>

namespace mesalo::shell {

bool is_own_page_uri(std::string_view uri) {
  if (uri.size() <= kOwnScheme.size() || uri[kOwnScheme.size()] != ':') return false;
  for (std::size_t i = 0; i < kOwnScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != kOwnScheme[i]) return false;
  }
  return true;
}

}  // namespace mesalo::shell
