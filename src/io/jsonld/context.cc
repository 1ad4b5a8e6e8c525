/*
 * Builds JSON-LD active contexts from local contexts and maps strings to IRIs through them.
 * process_context copies the active context, applies each item of the local context to that copy
 * in turn, and lets a Definer write an item's term definitions into it. Defining a term expands
 * IRIs, and expanding may need another term of the same local context first, so Definer and
 * expand_with call each other, and a cycle ends in an error. Once a context is finished,
 * expand_iri only reads it. The vocab and base must be set before the terms, whose IRIs can derive
 * from them.
 */
#include "io/jsonld/context.h"

#include <algorithm>
#include <array>

#include "rdf/iri.h"

namespace quarn::io::jsonld {
namespace {

constexpr std::array<std::string_view, 22> KEYWORDS = {
    "@base",     "@container", "@context", "@direction", "@graph",    "@id",       "@import",  "@included",
    "@index",    "@json",      "@language", "@list",     "@nest",     "@none",     "@prefix",  "@propagate",
    "@protected", "@reverse",  "@set",      "@type",     "@value",    "@version"};

// A simple term whose IRI ends in one of these can serve as a prefix: "ex" mapped to "urn:ex:"
// qualifies, "name" mapped to "urn:ex:name" does not.
bool is_gen_delim(char c) { return c == ':' || c == '/' || c == '?' || c == '#' || c == '[' || c == ']' || c == '@'; }

JsonLdError err(std::string code, std::string detail = {}) { return {std::move(code), std::move(detail)}; }

// Never fails: without a base, or when the reference cannot be resolved, the value comes back
// unchanged, so a caller that needs an absolute IRI has to check the result.
std::optional<std::string> resolve(const std::optional<std::string>& base, std::string_view value) {
  if (!base) return std::string(value);
  auto r = rdf::resolve_iri(*base, value);
  if (!r) return std::string(value);
  return *r;
}

// Creates term definitions of one local context, with the dependency tracking of the
// term-definition algorithm.
class Definer {
 public:
  // Keeps references, not copies, of the result context, the local context and the base URL, so
  // all three must outlive the Definer.
  Definer(Context& result, const JsonObject& local, const std::optional<std::string>& base_url,
          bool protect, bool override_protected)
      : result_(result), local_(local), base_url_(base_url), protect_(protect),
        override_protected_(override_protected) {}

  std::expected<void, JsonLdError> define(const std::string& term);
  // Defines `term` first when the local context has it and it is not defined yet.
  std::expected<void, JsonLdError> require(std::string_view term);
  std::expected<std::optional<std::string>, JsonLdError> expand(std::string_view value, bool document_relative,
                                                               bool vocab);

 private:
  Context& result_;
  const JsonObject& local_;
  const std::optional<std::string>& base_url_;
  bool protect_;
  bool override_protected_;
  // No entry means not started, false means in progress, true means finished. Reaching a term that
  // is still false means that it depends on itself.
  std::map<std::string, bool, std::less<>> defined_;
};

// IRI expansion. During context processing `definer` first defines the terms of the local
// context that the value depends on; afterwards (no definer) the active context is only read.
std::expected<std::optional<std::string>, JsonLdError> expand_with(const Context& active, std::string_view value,
                                                                   bool document_relative, bool vocab,
                                                                   Definer* definer) {
  if (is_keyword(value)) return std::string(value);
  // Strings shaped like a keyword but not one, such as "@foo", expand to null instead of being
  // taken for relative references.
  if (has_keyword_form(value)) return std::nullopt;
  if (definer) {
    if (auto r = definer->require(value); !r) return std::unexpected(r.error());
  }
  // Looked up only after the Definer has run, since defining a term erases and replaces its entry.
  const TermDefinition* def = active.term(value);
  // A keyword alias counts whatever the flags are: with "id" mapped to "@id", the string "id"
  // expands to "@id" even when vocab is false.
  if (def && def->iri && is_keyword(*def->iri)) return def->iri;
  // A term mapped to null has no iri, so this returns null rather than falling through to the
  // vocab or the base.
  if (vocab && def) return def->iri;
  auto colon = value.find(':', 1);
  if (colon != std::string_view::npos) {
    std::string_view prefix = value.substr(0, colon), suffix = value.substr(colon + 1);
    if (prefix == "_" || suffix.starts_with("//")) return std::string(value);
    if (definer) {
      if (auto r = definer->require(prefix); !r) return std::unexpected(r.error());
    }
    const TermDefinition* p = active.term(prefix);
    // Only a definition flagged as a prefix is used: with "ex" mapped to "urn:ex:", "ex:name"
    // gives "urn:ex:name".
    if (p && p->iri && p->prefix) return *p->iri + std::string(suffix);
    if (rdf::has_scheme(value)) return std::string(value);
  }
  // The vocab is joined by plain concatenation, not by IRI resolution, and comes before the base
  // when both flags are set.
  if (vocab && active.vocab) return *active.vocab + std::string(value);
  if (document_relative) return resolve(active.base, value);
  return std::string(value);
}

std::expected<void, JsonLdError> Definer::require(std::string_view term) {
  if (local_.find(term) == local_.end()) return {};
  auto d = defined_.find(term);
  if (d != defined_.end() && d->second) return {};
  // A term in progress also comes here, and define() turns it into the cycle error.
  return define(std::string(term));
}

std::expected<std::optional<std::string>, JsonLdError> Definer::expand(std::string_view value,
                                                                      bool document_relative, bool vocab) {
  return expand_with(result_, value, document_relative, vocab, this);
}

std::expected<void, JsonLdError> Definer::define(const std::string& term) {
  if (auto d = defined_.find(term); d != defined_.end()) {
    if (d->second) return {};
    return std::unexpected(err("cyclic IRI mapping", term));
  }
  if (term.empty()) return std::unexpected(err("invalid term definition", "empty term"));
  // Marked before anything is expanded, so that a dependency leading back here is caught: in {"a":
  // "b:x", "b": "a:y"}, defining "a" requires "b", which requires "a" again and fails.
  defined_[term] = false;
  // A copy, because the null and string forms below are rewritten as objects.
  JsonValue value = local_.find(term)->second;
  // "@type" is the one keyword that can be defined, and only with @container "@set", @protected,
  // or both.
  if (term == "@type") {
    bool ok = value.is_object() && !value.as_object().empty();
    if (ok) {
      for (const auto& [k, v] : value.as_object()) {
        if (k == "@container" && v.is_string() && v.as_string() == "@set") continue;
        if (k == "@protected") continue;
        ok = false;
      }
    }
    if (!ok) return std::unexpected(err("keyword redefinition", term));
  } else if (is_keyword(term)) {
    return std::unexpected(err("keyword redefinition", term));
  } else if (has_keyword_form(term)) {
    defined_[term] = true;
    return {};
  }
  // The old definition is taken out before the new one is worked out, so the expansions below
  // cannot see it; it is kept aside for the protection check at the end.
  std::optional<TermDefinition> previous;
  if (auto it = result_.terms.find(term); it != result_.terms.end()) {
    previous = std::move(it->second);
    result_.terms.erase(it);
  }
  bool simple = false;
  if (value.is_null()) {
    value = JsonValue::object({{"@id", JsonValue()}});
  } else if (value.is_string()) {
    value = JsonValue::object({{"@id", value}});
    simple = true;
  } else if (!value.is_object()) {
    return std::unexpected(err("invalid term definition", term));
  }
  const JsonObject& v = value.as_object();
  TermDefinition def;
  def.is_protected = protect_;
  if (auto it = v.find("@protected"); it != v.end()) {
    if (!it->second.is_bool()) return std::unexpected(err("invalid @protected value", term));
    def.is_protected = it->second.as_bool();
  }
  if (auto it = v.find("@type"); it != v.end()) {
    if (!it->second.is_string()) return std::unexpected(err("invalid type mapping", term));
    auto t = expand(it->second.as_string(), false, true);
    if (!t) return std::unexpected(t.error());
    if (!*t || !(**t == "@id" || **t == "@json" || **t == "@none" || **t == "@vocab" ||
                 (!is_keyword(**t) && rdf::has_scheme(**t) && !(*t)->starts_with("_:"))))
      return std::unexpected(err("invalid type mapping", term));
    def.type_mapping = **t;
  }
  if (auto it = v.find("@reverse"); it != v.end()) {
    if (v.count("@id") || v.count("@nest")) return std::unexpected(err("invalid reverse property", term));
    if (!it->second.is_string()) return std::unexpected(err("invalid IRI mapping", term));
    if (has_keyword_form(it->second.as_string())) {
      defined_[term] = true;
      return {};
    }
    auto iri = expand(it->second.as_string(), false, true);
    if (!iri) return std::unexpected(iri.error());
    if (!*iri || !((*iri)->find(':') != std::string::npos) || is_keyword(**iri))
      return std::unexpected(err("invalid IRI mapping", term));
    def.iri = **iri;
    if (auto c = v.find("@container"); c != v.end()) {
      const JsonValue& cv = c->second;
      if (cv.is_string() && (cv.as_string() == "@set" || cv.as_string() == "@index")) {
        def.container = {cv.as_string()};
      } else if (!cv.is_null()) {
        return std::unexpected(err("invalid reverse property", term));
      }
    }
    def.reverse = true;
    for (const auto& [k, _] : v) {
      if (k != "@reverse" && k != "@container" && k != "@context" && k != "@direction" && k != "@index" &&
          k != "@language" && k != "@prefix" && k != "@protected" && k != "@type")
        return std::unexpected(err("invalid term definition", term));
    }
    result_.terms[term] = std::move(def);
    defined_[term] = true;
    return {};
  }
  auto id = v.find("@id");
  // An @id equal to the term itself is treated as absent and the IRI is derived by the branches
  // below; expanding it would run into the in-progress mark and report a cycle.
  if (id != v.end() && !(id->second.is_string() && id->second.as_string() == term)) {
    if (id->second.is_null()) {
      // Mapped to null: kept only to detect redefinitions.
    } else {
      if (!id->second.is_string()) return std::unexpected(err("invalid IRI mapping", term));
      const std::string& idv = id->second.as_string();
      if (!is_keyword(idv) && has_keyword_form(idv)) {
        defined_[term] = true;
        return {};
      }
      auto iri = expand(idv, false, true);
      if (!iri) return std::unexpected(iri.error());
      if (!*iri || !(is_keyword(**iri) || (*iri)->find(':') != std::string::npos))
        return std::unexpected(err("invalid IRI mapping", term));
      if (**iri == "@context") return std::unexpected(err("invalid keyword alias", term));
      def.iri = **iri;
      // A term that itself looks like a compact or relative IRI must expand to the same IRI that
      // its @id names: "ex:a" may map to "urn:ex:a" only if "ex" stands for "urn:ex:".
      auto inner_colon = term.find(':', 1);
      if ((inner_colon != std::string::npos && inner_colon + 1 < term.size()) ||
          term.find('/') != std::string::npos) {
        // Marked finished early, or expanding the term would require it again and report a cycle.
        // Its entry was erased above, so the expansion works from its parts, not from a
        // definition.
        defined_[term] = true;
        auto self = expand(term, false, true);
        if (!self) return std::unexpected(self.error());
        if (*self != def.iri) return std::unexpected(err("invalid IRI mapping", term));
      }
      if (term.find(':') == std::string::npos && term.find('/') == std::string::npos && simple &&
          (def.iri->starts_with("_:") || (!def.iri->empty() && is_gen_delim(def.iri->back()))))
        def.prefix = true;
    }
  } else if (auto colon = term.find(':', 1); colon != std::string::npos) {
    // Without an @id, a compact-looking term takes its prefix's IRI plus the rest, so the prefix
    // has to be defined first. The prefix flag is not consulted here, and a prefix that is unknown
    // or mapped to null leaves the term as its own IRI.
    std::string prefix = term.substr(0, colon);
    if (local_.find(prefix) != local_.end()) {
      if (auto r = define(prefix); !r) return std::unexpected(r.error());
    }
    const TermDefinition* p = result_.term(prefix);
    if (p && p->iri) {
      def.iri = *p->iri + term.substr(colon + 1);
    } else {
      def.iri = term;
    }
  } else if (term.find('/') != std::string::npos) {
    auto iri = expand(term, true, false);
    if (!iri) return std::unexpected(iri.error());
    if (!*iri || !rdf::has_scheme(**iri)) return std::unexpected(err("invalid IRI mapping", term));
    def.iri = **iri;
  } else if (term == "@type") {
    // Has to precede the vocab branch, which would otherwise append "@type" to the vocab.
    def.iri = "@type";
  } else if (result_.vocab) {
    def.iri = *result_.vocab + term;
  } else {
    return std::unexpected(err("invalid IRI mapping", term));
  }
  if (auto c = v.find("@container"); c != v.end()) {
    std::vector<std::string> cont;
    bool ok = true;
    for (const auto& item : items_of(c->second)) {
      if (!item.is_string()) {
        ok = false;
        break;
      }
      cont.push_back(item.as_string());
    }
    // Sorted so that duplicates become neighbours for adjacent_find and so that two definitions
    // listing the same containers in a different order compare equal.
    std::sort(cont.begin(), cont.end());
    auto has = [&](std::string_view k) { return std::find(cont.begin(), cont.end(), k) != cont.end(); };
    if (ok) {
      for (const auto& k : cont) {
        if (k != "@graph" && k != "@id" && k != "@index" && k != "@language" && k != "@list" && k != "@set" &&
            k != "@type")
          ok = false;
      }
      if (std::adjacent_find(cont.begin(), cont.end()) != cont.end()) ok = false;
      if (cont.empty()) ok = false;
      // @list stands alone, @graph excludes @language and @type, and besides @set and @graph at
      // most one container may remain: ["@graph", "@id", "@set"] leaves 3 - 1 - 1 = 1 and passes,
      // ["@id", "@index"] leaves 2 and fails.
      if (ok && cont.size() > 1) {
        if (has("@list")) ok = false;
        if (has("@graph") && (has("@language") || has("@type"))) ok = false;
        if (has("@graph") && has("@id") && has("@index")) ok = false;
        std::size_t non_set = cont.size() - (has("@set") ? 1 : 0) - (has("@graph") ? 1 : 0);
        if (non_set > 1) ok = false;
      }
      if (!c->second.is_array() && !c->second.is_string()) ok = false;
    }
    if (!ok) return std::unexpected(err("invalid container mapping", term));
    def.container = std::move(cont);
    if (def.has_container("@type")) {
      // With a @type container the type mapping defaults to "@id", and the only other one accepted
      // is "@vocab".
      if (!def.type_mapping) def.type_mapping = "@id";
      if (*def.type_mapping != "@id" && *def.type_mapping != "@vocab")
        return std::unexpected(err("invalid type mapping", term));
    }
  }
  if (auto it = v.find("@index"); it != v.end()) {
    // A property-valued index needs an @index container. The expansion only checks the string; it
    // is stored unexpanded and expanded again when an index map is read.
    if (!def.has_container("@index") || !it->second.is_string())
      return std::unexpected(err("invalid term definition", term));
    auto idx = expand(it->second.as_string(), false, true);
    if (!idx) return std::unexpected(idx.error());
    if (!*idx || is_keyword(**idx) || !rdf::has_scheme(**idx))
      return std::unexpected(err("invalid term definition", term));
    def.index = it->second.as_string();
  }
  if (auto it = v.find("@context"); it != v.end()) {
    // A trial run on a copy, to report a bad scoped context here. Its result is dropped: the raw
    // context is stored with its base URL and processed again when the term is used, against the
    // context active there. Protected terms are overridden so that they cannot fail the trial.
    auto checked = process_context(std::make_shared<Context>(result_), it->second, base_url_,
                                   {.override_protected = true, .propagate = true, .validate_scoped = false});
    if (!checked) return std::unexpected(err("invalid scoped context", checked.error().message()));
    def.context = it->second;
    def.base_url = base_url_;
  }
  // Ignored when the term has a @type. has_language is set even for null, which then suppresses
  // the context's default language.
  if (auto it = v.find("@language"); it != v.end() && !v.count("@type")) {
    if (!it->second.is_null() && !it->second.is_string())
      return std::unexpected(err("invalid language mapping", term));
    def.has_language = true;
    if (it->second.is_string()) def.language = it->second.as_string();
  }
  if (auto it = v.find("@direction"); it != v.end() && !v.count("@type")) {
    const JsonValue& d = it->second;
    if (!d.is_null() && !(d.is_string() && (d.as_string() == "ltr" || d.as_string() == "rtl")))
      return std::unexpected(err("invalid base direction", term));
    def.has_direction = true;
    if (d.is_string()) def.direction = d.as_string();
  }
  if (auto it = v.find("@nest"); it != v.end()) {
    const JsonValue& n = it->second;
    if (!n.is_string() || (is_keyword(n.as_string()) && n.as_string() != "@nest"))
      return std::unexpected(err("invalid @nest value", term));
    def.nest = n.as_string();
  }
  if (auto it = v.find("@prefix"); it != v.end()) {
    if (term.find(':') != std::string::npos || term.find('/') != std::string::npos)
      return std::unexpected(err("invalid term definition", term));
    if (!it->second.is_bool()) return std::unexpected(err("invalid @prefix value", term));
    def.prefix = it->second.as_bool();
    if (def.prefix && def.iri && is_keyword(*def.iri)) return std::unexpected(err("invalid term definition", term));
  }
  for (const auto& [k, _] : v) {
    if (k != "@id" && k != "@reverse" && k != "@container" && k != "@context" && k != "@direction" &&
        k != "@index" && k != "@language" && k != "@nest" && k != "@prefix" && k != "@protected" && k != "@type")
      return std::unexpected(err("invalid term definition", term));
  }
  if (!override_protected_ && previous && previous->is_protected) {
    // Only the @protected flag may differ. When the rest is equal the old definition goes back in,
    // so that an equal redefinition without @protected cannot lift the protection.
    TermDefinition a = def, b = *previous;
    a.is_protected = b.is_protected = false;
    if (!(a == b)) return std::unexpected(err("protected term redefinition", term));
    def = std::move(*previous);
  }
  result_.terms[term] = std::move(def);
  defined_[term] = true;
  return {};
}

}  // namespace

bool TermDefinition::has_container(std::string_view keyword) const {
  return std::find(container.begin(), container.end(), keyword) != container.end();
}

// The pointer leads into the map and is valid until that entry is erased. Null means an unknown
// term; a found definition without an iri means a term mapped to null.
const TermDefinition* Context::term(std::string_view name) const {
  auto it = terms.find(name);
  return it == terms.end() ? nullptr : &it->second;
}

bool is_keyword(std::string_view s) {
  if (s.size() < 3 || s[0] != '@') return false;
  // The table has no "@vocab" entry, so it is compared by itself; otherwise "@vocab" would pass
  // for a mere keyword-like string and expand to null.
  return std::find(KEYWORDS.begin(), KEYWORDS.end(), s) != KEYWORDS.end() || s == "@vocab";
}

bool has_keyword_form(std::string_view s) {
  if (s.size() < 2 || s[0] != '@') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

ContextPtr initial_context(std::optional<std::string> base) {
  auto c = std::make_shared<Context>();
  c->base = base;
  // original_base remembers the starting base so that a null context can bring it back after @base
  // has changed it.
  c->original_base = std::move(base);
  return c;
}

std::expected<ContextPtr, JsonLdError> process_context(const ContextPtr& active, const JsonValue& local,
                                                       const std::optional<std::string>& base_url,
                                                       ContextOptions options) {
  auto result = std::make_shared<Context>(*active);
  if (const JsonValue* p = local.find("@propagate"); p && p->is_bool()) options.propagate = p->as_bool();
  // An existing previous is kept, so a stack of non-propagating contexts unwinds in one step to
  // the context before the first of them.
  if (!options.propagate && !result->previous) result->previous = active;
  for (const JsonValue& ctx : items_of(local)) {
    if (ctx.is_null()) {
      // Clearing the context must not drop protected terms unless the caller may override them, as
      // a property-scoped context may.
      if (!options.override_protected) {
        for (const auto& [_, def] : result->terms) {
          if (def.is_protected) return std::unexpected(err("invalid context nullification"));
        }
      }
      auto fresh = std::make_shared<Context>();
      // Vocab, language, direction and terms start empty; the base returns to the one recorded at
      // the start, undoing any @base.
      fresh->base = active->original_base;
      fresh->original_base = active->original_base;
      if (!options.propagate) fresh->previous = result;
      result = std::move(fresh);
      continue;
    }
    if (ctx.is_string()) {
      return std::unexpected(
          err("loading remote context failed", "remote and file contexts are not loaded: " + ctx.as_string()));
    }
    if (!ctx.is_object()) return std::unexpected(err("invalid local context"));
    const JsonObject& c = ctx.as_object();
    if (auto it = c.find("@version"); it != c.end()) {
      if (!it->second.is_number() || (it->second.as_number() != 1.1 && it->second.as_number() != 1.2))
        return std::unexpected(err("invalid @version value"));
    }
    if (auto it = c.find("@import"); it != c.end()) {
      if (!it->second.is_string()) return std::unexpected(err("invalid @import value"));
      return std::unexpected(
          err("loading remote context failed", "imported contexts are not loaded: " + it->second.as_string()));
    }
    if (auto it = c.find("@base"); it != c.end()) {
      const JsonValue& v = it->second;
      if (v.is_null()) {
        result->base.reset();
      } else if (v.is_string() && rdf::has_scheme(v.as_string())) {
        result->base = v.as_string();
      } else if (v.is_string() && result->base) {
        auto r = rdf::resolve_iri(*result->base, v.as_string());
        if (!r) return std::unexpected(err("invalid base IRI", v.as_string()));
        result->base = *r;
      } else if (v.is_string() && v.as_string().empty()) {
        // An empty reference against no base keeps no base.
      } else {
        return std::unexpected(err("invalid base IRI"));
      }
    }
    if (auto it = c.find("@vocab"); it != c.end()) {
      const JsonValue& v = it->second;
      if (v.is_null()) {
        result->vocab.reset();
      } else if (v.is_string()) {
        // The value may use a term of this same local context, so a Definer of its own expands it
        // while the old vocab still holds. Terms it defines on the way are defined again by the
        // Definer below, once the new vocab is set.
        Definer definer(*result, c, base_url, false, options.override_protected);
        auto iri = definer.expand(v.as_string(), true, true);
        if (!iri) return std::unexpected(iri.error());
        if (!*iri || (!rdf::has_scheme(**iri) && !(*iri)->starts_with("_:") && !(*iri)->empty()))
          return std::unexpected(err("invalid vocab mapping"));
        result->vocab = **iri;
      } else {
        return std::unexpected(err("invalid vocab mapping"));
      }
    }
    if (auto it = c.find("@language"); it != c.end()) {
      if (it->second.is_null()) {
        result->language.reset();
      } else if (it->second.is_string()) {
        result->language = it->second.as_string();
      } else {
        return std::unexpected(err("invalid default language"));
      }
    }
    if (auto it = c.find("@direction"); it != c.end()) {
      const JsonValue& d = it->second;
      if (d.is_null()) {
        result->direction.reset();
      } else if (d.is_string() && (d.as_string() == "ltr" || d.as_string() == "rtl")) {
        result->direction = d.as_string();
      } else {
        return std::unexpected(err("invalid base direction"));
      }
    }
    if (auto it = c.find("@propagate"); it != c.end() && !it->second.is_bool())
      return std::unexpected(err("invalid @propagate value"));
    bool protect = false;
    if (auto it = c.find("@protected"); it != c.end()) {
      if (!it->second.is_bool()) return std::unexpected(err("invalid @protected value"));
      protect = it->second.as_bool();
    }
    // One Definer serves the whole object, so its record is shared and key order does not matter:
    // a term already defined as a dependency returns at once. It comes after @vocab and @base
    // because term IRIs are built from them.
    Definer definer(*result, c, base_url, protect, options.override_protected);
    for (const auto& [key, _] : c) {
      if (key == "@base" || key == "@direction" || key == "@import" || key == "@language" ||
          key == "@propagate" || key == "@protected" || key == "@version" || key == "@vocab")
        continue;
      if (auto r = definer.define(key); !r) return std::unexpected(r.error());
    }
  }
  return ContextPtr(std::move(result));
}

std::optional<std::string> expand_iri(const Context& active, std::string_view value, bool document_relative,
                                      bool vocab) {
  // expand_with reports errors only from its Definer; none is passed here, so an empty result
  // always means null.
  auto r = expand_with(active, value, document_relative, vocab, nullptr);
  return r ? *r : std::nullopt;
}

}  // namespace quarn::io::jsonld
