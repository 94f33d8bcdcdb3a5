// Compiled scripts for unit tests, written as lists of statements.
#pragma once

#include <string>
#include <vector>

#include "formats/payload.h"

namespace vornik::test {

struct Stmt {
  std::string name;
  std::vector<std::string> params;
  bool commented = false;
};

// A payload holding the statements in order, each with a unique key, its parameters and
// the source location "test.zel*<index>".
inline Payload MakeScript(const std::vector<Stmt>& statements) {
  Payload p;
  TextList names, keys, pool, flags, sources;
  for (size_t i = 0; i < statements.size(); ++i) {
    const Stmt& s = statements[i];
    std::string key = "{KEY-" + std::to_string(i) + "}";
    names.push_back(s.name);
    keys.push_back(key);
    flags.push_back(s.commented ? "C" : "");
    sources.push_back("test.zel*" + std::to_string(i));
    pool.push_back(key);
    for (const auto& param : s.params) pool.push_back(param);
  }
  p.names = HashedList(names);
  p.keys = HashedList(keys);
  p.pool = HashedList(pool);
  p.flags = HashedList(flags);
  p.sourceLocations = HashedList(sources);
  return p;
}

}  // namespace vornik::test
