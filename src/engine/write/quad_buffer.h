#pragma once
// QuadBuffer: many quads kept for a later write (an update's instantiated templates, the quads
// of a LOAD), packed one after another in large blocks instead of as terms that each hold
// strings of their own. A million quads are then a few hundred blocks, not millions of
// allocations: they take less memory and go at once when a request stops, where freeing the
// strings one by one takes longer than the wait a stopped request is allowed.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "rdf/term.h"

namespace quarn::engine {

class QuadBuffer {
 public:
  void push_back(const rdf::Quad& quad);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Reads the quads back in the order they were added.
  class Reader {
   public:
    explicit Reader(const QuadBuffer& buffer) : buffer_(buffer) {}
    // The next quad into `quad`; false at the end.
    bool next(rdf::Quad& quad);

   private:
    rdf::Term term();
    const QuadBuffer& buffer_;
    std::size_t block_ = 0;
    std::size_t at_ = 0;
  };

 private:
  static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
  void put_term(std::string& out, const rdf::Term& term);

  std::vector<std::string> blocks_;  // each whole quads, at most BLOCK_BYTES unless one is larger
  std::size_t size_ = 0;
};

}  // namespace quarn::engine
