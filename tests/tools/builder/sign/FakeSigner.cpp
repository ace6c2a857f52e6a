// A stand-in signing program for the builder's tests: records its arguments
// (one a line) and its standard input in the files named by FAKE_SIGNER_LOG and
// FAKE_SIGNER_LOG.stdin, then "signs": copies -in to -out with a mark (as
// osslsigncode would write), or appends the mark to its last argument (a file
// signed in place, as signtool and most sign commands do). Exits with
// FAKE_SIGNER_EXIT (default 0). FAKE_SIGNER_DELAY_MS makes it wait that long
// after recording and before signing, like a tool asking a time-stamp server.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const char* log = getenv("FAKE_SIGNER_LOG");
  if (!log) return 3;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::ofstream record(log, std::ios::binary);
  for (const std::string& a : args) record << a << "\n";
  std::ofstream input(std::string(log) + ".stdin", std::ios::binary);
  input << std::string(std::istreambuf_iterator<char>(std::cin.rdbuf()), std::istreambuf_iterator<char>());
  record.close();
  input.close();
  if (const char* delay = getenv("FAKE_SIGNER_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(atoi(delay)));
  const char* exitCode = getenv("FAKE_SIGNER_EXIT");
  if (exitCode && atoi(exitCode) != 0) return atoi(exitCode);
  std::string in, out;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-in") in = args[i + 1];
    if (args[i] == "-out") out = args[i + 1];
  }
  if (!in.empty() && !out.empty()) {
    std::ifstream from(in, std::ios::binary);
    std::ofstream(out, std::ios::binary) << from.rdbuf() << "SIGNED-BY-FAKE";
  } else if (!args.empty()) {
    std::ofstream(args.back(), std::ios::binary | std::ios::app) << "SIGNED-BY-FAKE";
  }
  return 0;
}
