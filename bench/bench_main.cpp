// The benchmarks' main: Google Benchmark's, and then the pseudo-terminal of
// the terminal benchmarks is given back.

#include <benchmark/benchmark.h>

namespace tomeloom::bench {
void TerminalBenchEnd();
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  tomeloom::bench::TerminalBenchEnd();
  benchmark::Shutdown();
  return 0;
}
