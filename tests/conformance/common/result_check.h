#pragma once
// Checking a reader's quads against a test's expected result, with failure details that show
// both sides.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "rdf/term.h"

namespace quarn::conformance {

// The quads as N-Quads, one line each.
std::string nquads_text(const std::vector<rdf::Quad>& quads);

// Nothing when `actual` is isomorphic to the expected quads, otherwise what went wrong
// (including an expected result that could not be read).
std::optional<std::string> compare_quads(const std::vector<rdf::Quad>& actual,
                                         const std::expected<std::vector<rdf::Quad>, std::string>& expected);

// The bytes of a file, or nothing when it cannot be opened.
std::optional<std::string> read_text_file(const std::string& path);

}  // namespace quarn::conformance
