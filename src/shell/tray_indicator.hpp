#pragma once
// The tray icon, an application indicator with a GTK menu (shown by the desktop's tray host
// through the StatusNotifier protocol; without a host it simply stays unseen). Main thread only.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _AppIndicator AppIndicator;

namespace mesalo::shell {

struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  bool with_icon = false;  // the program's icon beside the text
};

class TrayIndicator {
 public:
  using Chosen = std::function<void(const std::string& id)>;

  // `icon_folder` holds "mesalo-impressao.png"; `chosen` gets the id of each chosen item.
  TrayIndicator(const std::filesystem::path& icon_folder, std::string_view tooltip, Chosen chosen);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  void set_menu(const std::vector<TrayMenuEntry>& entries);
  void set_tooltip(std::string_view text);

 private:
  AppIndicator* indicator_ = nullptr;
  std::filesystem::path icon_file_;
  Chosen chosen_;
};

}  // namespace mesalo::shell
