// Call sequences on the matrix stacks, run alike on the engine's renderer and
// on Mesa's off-screen renderer. Each sequence takes snapshots: the matrices
// (or the viewport) read back through the GL queries.
#pragma once

#include <sstream>
#include <string>
#include <vector>

struct Snapshot {
  std::string sequence;
  int index = 0;
  std::vector<float> values;
};

// Runs every sequence on the current context, starting each from identity
// matrices.
std::vector<Snapshot> run_sequences();

// One snapshot per line: name, index, then the values.
inline std::string snapshots_to_text(const std::vector<Snapshot>& snapshots) {
  std::ostringstream out;
  out.precision(9);
  for (const Snapshot& s : snapshots) {
    out << s.sequence << ' ' << s.index;
    for (float v : s.values) out << ' ' << v;
    out << '\n';
  }
  return out.str();
}

inline std::vector<Snapshot> snapshots_from_text(const std::string& text) {
  std::vector<Snapshot> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Snapshot s;
    if (!(fields >> s.sequence >> s.index)) continue;
    float v;
    while (fields >> v) s.values.push_back(v);
    result.push_back(s);
  }
  return result;
}
