// What one index read costs inside RocksDB itself, below every layer of ours: a store
// directory is opened read-only with the store's own table options (its block cache, prefix
// extractor and filters), and one index family is read with bare RocksDB iterators:
// - a full scan, first (blocks come from the files) and again (from the block cache);
// - probes: a seek to a two-id prefix taken from the family's own keys, then its keys read,
//   with one iterator kept across the probes (as a batch of probes is read) in random and in
//   sorted order, and with a new iterator per probe.
// A query that probes N times on a persistent store spends at least N times the probe figure
// inside RocksDB, whatever the layers above do; bench/side_by_side.py gives the queries'
// times on both stores.
//
// Usage: seek_floor <store directory> [family (default dspo)] [probes (default 20000)]
// The directory must not be open in another process.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <rocksdb/db.h>
#include <rocksdb/perf_level.h>

#include "store/rocks/layout.h"

namespace {

using Clock = std::chrono::steady_clock;

double ns_per(Clock::time_point start, std::size_t n) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(n == 0 ? 1 : n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: seek_floor <store directory> [family] [probes]\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string family = argc > 2 ? argv[2] : "dspo";
  const std::size_t probes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20000;

  auto db_options = quarn::store::rocks::database_options();
  if (!db_options) {
    std::fprintf(stderr, "%s\n", db_options.error().message().c_str());
    return 1;
  }
  std::vector<std::string> names;
  rocksdb::Status status = rocksdb::DB::ListColumnFamilies(*db_options, path, &names);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.ToString().c_str());
    return 1;
  }
  std::vector<rocksdb::ColumnFamilyDescriptor> descriptors;
  for (const std::string& name : names) {
    descriptors.emplace_back(name, quarn::store::rocks::family_options(name));
  }
  std::vector<rocksdb::ColumnFamilyHandle*> handles;
  rocksdb::DB* raw = nullptr;
  status = rocksdb::DB::OpenForReadOnly(*db_options, path,
                                        descriptors, &handles, &raw);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.ToString().c_str());
    return 1;
  }
  std::unique_ptr<rocksdb::DB> db(raw);
  rocksdb::ColumnFamilyHandle* handle = nullptr;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == family) handle = handles[i];
  }
  if (!handle) {
    std::fprintf(stderr, "no family %s\n", family.c_str());
    return 1;
  }
  rocksdb::SetPerfLevel(rocksdb::PerfLevel::kDisable);
  rocksdb::ReadOptions options;
  options.total_order_seek = true;

  std::vector<std::string> keys;
  {
    std::unique_ptr<rocksdb::Iterator> it(db->NewIterator(options, handle));
    auto start = Clock::now();
    for (it->SeekToFirst(); it->Valid(); it->Next()) keys.push_back(it->key().ToString());
    double first = ns_per(start, keys.size());
    start = Clock::now();
    std::size_t n = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) ++n;
    std::printf("%s: %zu keys; full scan %.0f ns/key first, %.0f ns/key again\n", family.c_str(),
                keys.size(), first, ns_per(start, n));
  }
  if (keys.empty()) return 0;

  std::mt19937_64 random(7);
  std::vector<std::string> targets;
  for (std::size_t i = 0; i < probes; ++i) targets.push_back(keys[random() % keys.size()].substr(0, 16));
  std::vector<std::string> sorted = targets;
  std::sort(sorted.begin(), sorted.end());
  struct Mode {
    const char* name;
    const std::vector<std::string>* order;
    bool new_iterator;
  };
  for (const Mode& mode : {Mode{"random order, one iterator", &targets, false},
                           Mode{"sorted order, one iterator", &sorted, false},
                           Mode{"random order, an iterator per probe", &targets, true}}) {
    std::unique_ptr<rocksdb::Iterator> it(db->NewIterator(options, handle));
    std::size_t read = 0;
    auto start = Clock::now();
    for (const std::string& prefix : *mode.order) {
      if (mode.new_iterator) it.reset(db->NewIterator(options, handle));
      for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) ++read;
    }
    std::printf("probe (seek and read its %.1f keys), %s: %.0f ns\n",
                static_cast<double>(read) / static_cast<double>(mode.order->size()), mode.name,
                ns_per(start, mode.order->size()));
  }
  for (rocksdb::ColumnFamilyHandle* h : handles) db->DestroyColumnFamilyHandle(h);
  return 0;
}
