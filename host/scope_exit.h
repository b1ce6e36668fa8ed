// ScopeExit: runs a clean-up action when the scope ends, unless dismissed; for the clean-ups
// that no RAII type owns (a temporary file to remove, a partial output to delete).
//
// Promises: the action runs exactly once, at scope end, unless Dismiss() was called. An action
// must not throw (the destructor is noexcept).
// Needs: nothing.
#pragma once

#include <utility>

namespace tarnel {

template <typename Action>
class ScopeExit {
  public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (active_) {
            action_();
        }
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    void Dismiss() noexcept { active_ = false; }

  private:
    Action action_;
    bool active_ = true;
};

}  // namespace tarnel
