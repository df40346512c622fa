#pragma once
// The "finally" block: a callable run when the scope ends, by return or by exception. A throw from the
// callable while another exception unwinds would end the process, so the callable should not throw.
#include <utility>

template <class F>
class [[nodiscard]] TScopeGuard {
public:
  explicit TScopeGuard(F f) : fF(std::move(f)) {}
  ~TScopeGuard() {
    if (fArmed) fF();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  // The callable no longer runs.
  void Dismiss() { fArmed = false; }

private:
  F fF;
  bool fArmed = true;
};

// auto done = Finally([&] { ... });
template <class F>
[[nodiscard]] TScopeGuard<F> Finally(F f) {
  return TScopeGuard<F>(std::move(f));
}
