/*
 * Loads Turtle manifests into triples and picks their test entries out by scanning those triples.
 * read_manifests() starts a recursion in read_one(), which parses a file, appends its manifest to
 * the output and then descends into its includes. The set of visited paths and the root's IRI and
 * path are handed down unchanged, so each included IRI is mapped to a file relative to the root,
 * not to the including manifest. The first error ends the whole read.
 */
#include "manifest.h"

#include <set>

#include "io/rdf_input.h"
#include "io/rdf_reader.h"
#include "rdf/vocab.h"

namespace quarn::conformance {
namespace {

constexpr std::string_view RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label";

std::string text_of(const rdf::Term* term) { return term ? term->value() : std::string(); }

std::expected<void, std::string> read_one(const std::string& path, const std::string& iri,
                                          const std::string& root_iri, const std::string& root_path,
                                          std::set<std::string>& seen,
                                          std::vector<Manifest>& out) {
  // A path seen before counts as success, which also ends include cycles.
  if (!seen.insert(path).second) return {};
  auto quads = read_rdf_file(path, io::RdfFormat::Turtle, iri);
  if (!quads) return std::unexpected(quads.error());
  Manifest manifest;
  manifest.path = path;
  manifest.iri = iri;
  for (rdf::Quad& q : *quads)
    manifest.graph.triples.push_back(
        rdf::Triple{std::move(q.subject), std::move(q.predicate), std::move(q.object)});
  const ManifestGraph& g = manifest.graph;
  // The file's own IRI is the fallback. If several subjects are typed as manifests, the last one
  // in the file is used.
  rdf::Term self = rdf::Term::iri(iri);
  // The manifest node: the subject typed mf:Manifest (normally the file's own IRI).
  for (const rdf::Triple& t : g.triples)
    if (t.predicate.value() == rdf::ns::RDF_TYPE && t.object.value() == std::string(MF) + "Manifest")
      self = t.subject;
  manifest.label = text_of(g.object(self, RDFS_LABEL));
  // Copied out as terms because the manifest, and the graph that `g` refers to, is moved into
  // `out` before the includes are followed.
  std::vector<rdf::Term> includes;
  for (const rdf::Term& head : g.objects(self, std::string(MF) + "include"))
    for (const rdf::Term& item : g.list(head)) includes.push_back(item);
  for (const rdf::Term& head : g.objects(self, std::string(MF) + "entries")) {
    for (const rdf::Term& node : g.list(head)) {
      ManifestEntry entry;
      entry.id = node.value();
      entry.subject = node;
      // One pass over the graph for each entry. A repeated type, name, action or result overwrites
      // the earlier value, while other properties are all kept.
      for (const rdf::Triple& t : g.triples) {
        if (t.subject != node) continue;
        const std::string& p = t.predicate.value();
        if (p == rdf::ns::RDF_TYPE)
          entry.type = t.object.value();
        else if (p == std::string(MF) + "name")
          entry.name = t.object.value();
        else if (p == std::string(MF) + "action")
          entry.action = t.object;
        else if (p == std::string(MF) + "result")
          entry.result = t.object;
        else
          entry.properties.emplace_back(p, t.object);
      }
      manifest.entries.push_back(std::move(entry));
    }
  }
  // Appended before the recursion, so a manifest precedes the ones it includes. From here on
  // neither `manifest` nor `g` may be read.
  out.push_back(std::move(manifest));
  for (const rdf::Term& include : includes) {
    std::string local = local_path(include.value(), root_iri, root_path);
    if (local.empty())
      return std::unexpected("no local file for the included manifest " + include.value());
    if (auto r = read_one(local, include.value(), root_iri, root_path, seen, out); !r) return r;
  }
  return {};
}

}  // namespace

std::vector<rdf::Term> ManifestGraph::objects(const rdf::Term& subject,
                                              std::string_view predicate) const {
  std::vector<rdf::Term> found;
  for (const rdf::Triple& t : triples)
    if (t.subject == subject && t.predicate.value() == predicate) found.push_back(t.object);
  return found;
}

// Points into `triples`, so the result is valid only while that vector is unchanged.
const rdf::Term* ManifestGraph::object(const rdf::Term& subject, std::string_view predicate) const {
  for (const rdf::Triple& t : triples)
    if (t.subject == subject && t.predicate.value() == predicate) return &t.object;
  return nullptr;
}

// Follows first/rest links until rdf:nil; a head that is rdf:nil gives an empty list. A node
// lacking either link ends the walk with the items gathered so far, not with an error.
std::vector<rdf::Term> ManifestGraph::list(const rdf::Term& head) const {
  std::vector<rdf::Term> items;
  rdf::Term node = head;
  // A list longer than the graph would be a cycle.
  for (std::size_t steps = 0; steps <= triples.size(); ++steps) {
    if (node.is_iri() && node.value() == rdf::ns::RDF_NIL) return items;
    const rdf::Term* first = object(node, rdf::ns::RDF_FIRST);
    const rdf::Term* rest = object(node, rdf::ns::RDF_REST);
    if (!first || !rest) return items;
    items.push_back(*first);
    node = *rest;
  }
  return items;
}

// Example: with root IRI "pub/t/m.ttl" and root file "/home/t/m.ttl" the shared tail is
// "/t/m.ttl", so "pub/" stands for "/home/". The IRI "pub/t/sub/x.ttl#e1" then becomes
// "/home/t/sub/x.ttl".
std::string local_path(std::string_view iri, std::string_view root_iri, std::string_view root_path) {
  // The IRI and the file of the root share their trailing path segments; what precedes them
  // is the published folder and the local folder that stand for each other.
  std::size_t i = root_iri.size(), p = root_path.size();
  std::size_t folder_i = 0, folder_p = 0;  // the last place both sides start a segment
  while (i > 0 && p > 0 && root_iri[i - 1] == root_path[p - 1]) {
    --i;
    --p;
    // Only slashes are recorded, so a match that stops inside a segment, such as "a-tests" against
    // "b-tests", does not cut a folder name in two. Later hits overwrite earlier ones, leaving the
    // leftmost shared slash.
    if (root_iri[i] == '/') folder_i = i + 1, folder_p = p + 1;
  }
  // No shared slash means that no folder pair can be derived.
  if (folder_i == 0) return {};
  std::string_view folder_iri = root_iri.substr(0, folder_i);
  std::string_view folder_path = root_path.substr(0, folder_p);
  if (iri.substr(0, folder_iri.size()) != folder_iri) return {};
  std::string_view rest = iri.substr(folder_iri.size());
  // A fragment names a node within the file, so it is not part of the file name.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  return std::string(folder_path) + std::string(rest);
}

std::expected<std::vector<rdf::Quad>, std::string> read_rdf_file(const std::string& path,
                                                                 io::RdfFormat format,
                                                                 const std::string& base) {
  auto input = io::open_plain_input(path);
  if (!input) return std::unexpected(input.error().message);
  io::RdfReader reader(format, base, false, std::move(*input));
  std::vector<rdf::Quad> quads;
  for (;;) {
    // Three outcomes: an error, which discards the quads read so far, an empty optional at the end
    // of the input, or a quad.
    auto quad = reader.next_quad();
    if (!quad) return std::unexpected(quad.error().to_string());
    if (!*quad) return quads;
    quads.push_back(std::move(**quad));
  }
}

std::expected<std::vector<Manifest>, std::string> read_manifests(const std::string& path,
                                                                 const std::string& iri) {
  std::vector<Manifest> out;
  // Lives for one call only, so separate calls may return the same manifest again; run_manifests()
  // filters those by IRI.
  std::set<std::string> seen;
  auto done = read_one(path, iri, iri, path, seen, out);
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace quarn::conformance
