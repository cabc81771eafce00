#pragma once
// The two shapes of an answer from the OS layer: an action is done or says why it failed
// (Outcome); a query gives a value or nothing (Maybe).

#include <optional>
#include <string>
#include <utility>

namespace orven::platform {

class [[nodiscard]] Outcome {
  public:
    static Outcome done() { return Outcome(true, {}); }
    static Outcome failed(std::string reason) { return Outcome(false, std::move(reason)); }

    bool ok() const { return ok_; }
    // The system's description of the failure; empty when it was done.
    const std::string& error() const { return error_; }

  private:
    Outcome(bool ok, std::string error) : ok_(ok), error_(std::move(error)) {}
    bool ok_;
    std::string error_;
};

template <class T>
using Maybe = std::optional<T>;

}  // namespace orven::platform
