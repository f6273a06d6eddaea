#pragma once
// Files compiled into the program at build time (cmake/EmbedFile.cmake).
#include <span>
#include <string>
#include <string_view>

namespace mesalo::shell::embedded {

std::span<const unsigned char> index_html();   // ui/index.html, the page
std::span<const unsigned char> bridge_js();    // src/shell/bridge.js, the injected bridge
std::span<const unsigned char> icon_png();     // config/icons/mesalo-impressao.png, 256 x 256
std::span<const unsigned char> icon_32_png();  // config/icons/mesalo-impressao-32.png, the window icon

inline std::string text(std::span<const unsigned char> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The bytes in place (they live as long as the program).
inline std::string_view text_view(std::span<const unsigned char> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace mesalo::shell::embedded
