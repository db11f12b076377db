// What a run of the tool gave, in memory or read back from the files the built program wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Stdout, stderr and the exit status of one run.
struct Outcome {
  std::string out;
  std::string err;
  int status;
};

// The whole of a file, byte for byte; empty when it does not exist.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace
