/*
 * Turns a JSON-LD document into quads on demand. Each request drains the quads of the current
 * batch, and when they run out the next batch is read, expanded, flattened into a node map and
 * opened for conversion. Items are held back at first: a small document is put together again and
 * converted whole, while a large one switches for good to one batch per item. The blank node
 * issuer and the top-level context are shared by all batches, which keeps separately converted
 * items consistent.
 */
#include "io/jsonld/jsonld_parser.h"

#include <cstdio>

#include "io/jsonld/expansion.h"
#include "io/jsonld/json_reader.h"
#include "io/jsonld/node_map.h"
#include "io/quad_parser.h"
#include "util/random.h"

namespace quarn::io {
namespace jsonld {

namespace {

// The fixed 16 hex digits make each prefix 17 characters long, so it fits the buffer with its
// terminator; the value 255 gives j00000000000000ff.
std::string blank_node_prefix() {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "j%016llx", static_cast<unsigned long long>(util::os_random_u64()));
  return prefix;
}

RdfParseError syntax_error(const JsonLdError& e) { return RdfParseError::json_ld_syntax(e.message(), std::nullopt); }

}  // namespace

JsonLdDocument::JsonLdDocument(ByteSource& input, JsonLdOptions options)
    : reader_(input, MAX_BUFFER, JSONLD_MAX_NESTING, true), options_(std::move(options)), issuer_(blank_node_prefix()) {}

// This loops because a batch may hold no quads at all, for example when its nodes carry nothing
// but an @id.
std::expected<std::optional<rdf::Quad>, RdfParseError> JsonLdDocument::next_quad() {
  for (;;) {
    if (quads_) {
      if (auto quad = quads_->next()) return quad;
    }
    if (done_) return std::nullopt;
    auto more = load_next();
    if (!more) {
      // An error is reported once; calls after it find done_ set and get the end of the quads.
      done_ = true;
      return std::unexpected(more.error());
    }
    if (!*more) done_ = true;
  }
}

std::expected<void, RdfParseError> JsonLdDocument::flatten(std::expected<JsonValue, JsonLdError> expanded) {
  // The quad source holds an iterator into map_, so it has to go before map_ is replaced. Dropping
  // it first also means that a failed batch leaves no old quads behind.
  quads_.reset();
  if (!expanded) return std::unexpected(syntax_error(expanded.error()));
  // The issuer is the same for every batch, so a blank node named in two items gets one label in
  // both.
  auto map = generate_node_map(*expanded, issuer_);
  if (!map) return std::unexpected(syntax_error(map.error()));
  map_ = std::move(*map);
  quads_.emplace(map_, options_.direction, issuer_);
  return {};
}

// Called once, when the hold limit is reached. Having no top-level object means the items come
// from an array. The context is processed here a single time and then serves every later item.
std::expected<void, RdfParseError> JsonLdDocument::start_streaming() {
  const JsonObject* top = reader_.top_object();
  shape_ = top ? Shape::TopGraph : Shape::TopArray;
  graph_context_ = initial_context(options_.base);
  graph_had_context_ = top && top->count("@context");
  if (graph_had_context_) {
    auto context = process_context(graph_context_, top->at("@context"), options_.base);
    if (!context) return std::unexpected(syntax_error(context.error()));
    graph_context_ = *context;
  }
  return {};
}

std::expected<void, RdfParseError> JsonLdDocument::flatten_items(JsonArray items) {
  std::optional<std::string> property;
  if (shape_ == Shape::TopGraph) property = "@graph";
  JsonArray expanded;
  for (const JsonValue& item : items) {
    auto e = expand_element(graph_context_, property, item, options_.base);
    if (!e) return std::unexpected(syntax_error(e.error()));
    // Expansion may give an array or a single value; take_items accepts both, so the results end
    // up in one flat array.
    for (auto& x : take_items(std::move(*e))) expanded.push_back(std::move(x));
  }
  return flatten(JsonValue::array(std::move(expanded)));
}

std::expected<bool, RdfParseError> JsonLdDocument::load_next() {
  for (;;) {
    auto next = reader_.next();
    if (!next) return std::unexpected(next.error());
    switch (next->kind) {
      case JsonReader::Next::Kind::Item: {
        if (shape_ == Shape::Undecided) {
          held_.push_back(std::move(next->value));
          // Below the limit the item just stays held and the loop reads on. The item that reaches
          // it triggers the switch, and everything held so far becomes the first streamed batch.
          if (reader_.offset() < JSONLD_HOLD_BYTES) continue;
          // A large document: from here on its items are read one at a time.
          if (auto r = start_streaming(); !r) return std::unexpected(r.error());
          JsonArray held = std::move(held_);
          held_.clear();
          if (auto r = flatten_items(std::move(held)); !r) return std::unexpected(r.error());
          return true;
        }
        JsonArray one;
        one.push_back(std::move(next->value));
        if (auto r = flatten_items(std::move(one)); !r) return std::unexpected(r.error());
        return true;
      }
      case JsonReader::Next::Kind::Document: {
        if (shape_ == Shape::Undecided) {
          // Read whole: the held items go back where they came from.
          JsonValue document = std::move(next->value);
          // The reader hands over the document without the items it gave out, so they are restored
          // before expansion. With nothing held, the document is used as it came.
          if (!held_.empty()) {
            JsonValue items = JsonValue::array(std::move(held_));
            if (document.is_array()) {
              document = std::move(items);
            } else {
              document.as_object()["@graph"] = std::move(items);
            }
          }
          if (auto r = flatten(expand_document(document, options_.base)); !r) return std::unexpected(r.error());
          return true;
        }
        if (shape_ == Shape::TopGraph) {
          // By now the items have been expanded without knowing what follows them. A late @context
          // could no longer apply to them, so @context is accepted only if it was already there
          // when streaming began.
          for (const auto& [key, _] : next->value.as_object()) {
            if (key != "@graph" && !(key == "@context" && graph_had_context_))
              return std::unexpected(RdfParseError::json_ld_syntax(
                  "the entry \"" + key + "\" follows a top-level \"@graph\" whose items were already read; "
                  "put \"@graph\" last",
                  std::nullopt));
          }
        }
        return false;
      }
      case JsonReader::Next::Kind::End:
        return false;
    }
  }
}

// An error discards the quads gathered before it; the caller gets either all of them or none.
std::expected<std::vector<rdf::Quad>, RdfParseError> jsonld_to_rdf(ByteSource& input, const JsonLdOptions& options) {
  JsonLdDocument document(input, options);
  std::vector<rdf::Quad> quads;
  for (;;) {
    auto quad = document.next_quad();
    if (!quad) return std::unexpected(quad.error());
    if (!*quad) return quads;
    quads.push_back(std::move(**quad));
  }
}

namespace {

// Only the base carries over, so the direction keeps its default and @direction is dropped.
JsonLdOptions options_for(const ParserOptions& options) {
  JsonLdOptions out;
  if (options.base) out.base = options.base->str();
  return out;
}

class JsonLdParser final : public QuadParser {
 public:
  JsonLdParser(RdfInput input, ParserOptions options)
      : input_(std::move(input)), document_(*input_, options_for(options)) {}

  std::expected<std::optional<rdf::Quad>, RdfParseError> next_quad() override { return document_.next_quad(); }

 private:
  // Members are built in declaration order and destroyed in reverse, so input_ must stay ahead of
  // document_, whose reader draws on it.
  RdfInput input_;
  JsonLdDocument document_;
};

}  // namespace
}  // namespace jsonld

std::unique_ptr<QuadParser> make_jsonld_parser(RdfInput input, ParserOptions options) {
  return std::make_unique<jsonld::JsonLdParser>(std::move(input), std::move(options));
}

}  // namespace quarn::io
