#pragma once
// Overloaded{f, g, ...}: one visitor for std::visit made of several lambdas.

namespace quarn::util {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace quarn::util
