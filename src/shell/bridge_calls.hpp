#pragma once
// What the page's calls reach on the program's side. The web view hands every call of its
// page here; the answer may come later and from any thread.
#include <expected>
#include <functional>
#include <string>

#include "support/json.hpp"

namespace mesalo::shell {

class BridgeCalls {
 public:
  using Answer = std::expected<json::Json, std::string>;
  using Reply = std::function<void(Answer)>;

  virtual ~BridgeCalls() = default;

  // One command call of the page (`invoke`): `reply` is called once, from any thread, with the
  // command's JSON answer or its error text.
  virtual void invoke(const std::string& cmd, json::Json args, Reply reply) = 0;

  // The page registered a handler for `event` (`listen`). An error refuses the subscription.
  virtual std::expected<void, std::string> listen(const std::string& event) = 0;

  // The page is gone (its web process ended, or the view was released): its listeners went
  // with it, until a freshly loaded page registers them again.
  virtual void page_unloaded() = 0;
};

}  // namespace mesalo::shell
