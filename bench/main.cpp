// The benchmark runner: Google Benchmark's, with the repetitions of every cell interleaved at random unless
// the command line says otherwise, so that cells compared with one another run under the same load.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (!given) args.insert(args.begin() + 1, interleave);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
