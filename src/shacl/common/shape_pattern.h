#pragma once
// sh:pattern: the flags read by the engine's rule (EngineDifferences), the pattern compiled by
// xsd/xpath_regex.h on RE2, whose matching takes time linear in the text whatever the pattern.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "shacl/common/engine_differences.h"

namespace quarn::shacl {

struct ShapePatternError {
  enum class Kind { UnknownFlag, Pattern } kind;
  // UnknownFlag: the first flag character refused; Pattern: RE2's message.
  std::string text;
};

std::expected<std::shared_ptr<const RE2>, ShapePatternError> compile_shape_pattern(
    std::string_view pattern, std::string_view flags, const EngineDifferences& engine);

}  // namespace quarn::shacl
