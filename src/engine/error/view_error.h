#pragma once
// ViewError: what the policy-filtered view reports: a policy refusal, a memory ceiling, a
// storage failure, an id without a term, or running out of request-local ids.
#include <cstdint>
#include <string>
#include <variant>

#include "core/term_id.h"
#include "store/storage_error.h"

namespace quarn::engine {

class ViewError {
 public:
  enum class Kind { AccessDenied, OverMemoryCeiling, Storage, UnknownTerm, EphemeralExhausted };

  static ViewError access_denied() { return ViewError(Kind::AccessDenied, std::monostate{}); }
  static ViewError over_memory_ceiling(std::uint64_t used, std::uint64_t limit) {
    return ViewError(Kind::OverMemoryCeiling, Ceiling{used, limit});
  }
  static ViewError storage(store::StorageError error) {
    return ViewError(Kind::Storage, std::move(error));
  }
  static ViewError unknown_term(core::TermId id) { return ViewError(Kind::UnknownTerm, id); }
  static ViewError ephemeral_exhausted() {
    return ViewError(Kind::EphemeralExhausted, std::monostate{});
  }

  Kind kind() const { return kind_; }
  // The storage error of a Storage variant.
  const store::StorageError& storage_error() const { return std::get<store::StorageError>(payload_); }

  // The message shown to users.
  std::string to_string() const;
  // Variant names with fields: AccessDenied, OverMemoryCeiling { used: 1, limit: 2 },
  // Storage(Io("...")), UnknownTerm(Iri#5), EphemeralExhausted.
  std::string debug() const;

 private:
  struct Ceiling {
    std::uint64_t used;
    std::uint64_t limit;
  };
  template <class P>
  ViewError(Kind kind, P payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::variant<std::monostate, Ceiling, store::StorageError, core::TermId> payload_;
};

// "1023 B", "1.5 KiB", "1.0 GiB", ... up to TiB, one digit after the point above bytes.
std::string format_byte_size(std::uint64_t bytes);

}  // namespace quarn::engine
