#pragma once
// Box<T>: an immutable, shared child node of the algebra. Copying a box shares the node, so
// copying a whole query is cheap; changing a tree means rebuilding the path to the change.
#include <memory>
#include <utility>

namespace quarn::sparql {

template <class T>
class Box {
 public:
  Box(T value) : node_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: implicit

  const T& operator*() const { return *node_; }
  const T* operator->() const { return node_.get(); }
  const T& get() const { return *node_; }

 private:
  std::shared_ptr<const T> node_;
};

}  // namespace quarn::sparql
