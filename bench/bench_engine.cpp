// Fits data sets with the engine and reports each fit and its time, for bench/engine_speed.sh.
// Input (standard input), one set a line: phases n t_1..t_n y_1..y_n and the start in model
// order (2 phases values). Output, one line a set: the microseconds of the fit (best of
// repeats), then "ok P... RSS" or "message <text>".
#include "engine/phasefit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using namespace zelkora::engine;

int main(int argc, char* argv[])
{
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 1;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        int phases = 0, n = 0;
        if (!(in >> phases >> n))
            continue;
        Vector t(n), y(n), start(2 * phases);
        for (int i = 0; i < n; ++i)
            in >> t[i];
        for (int i = 0; i < n; ++i)
            in >> y[i];
        for (int i = 0; i < 2 * phases; ++i)
            in >> start[i];
        const Samples samples = unweighted(t, y);
        FitOutcome outcome;
        double best = 1e300;
        for (int r = 0; r < repeats; ++r) {
            const auto begin = std::chrono::steady_clock::now();
            outcome = fitPhases(samples, phases, start);
            const auto end = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::micro>(end - begin).count());
        }
        std::printf("%.3f", best);
        if (outcome.accepted()) {
            std::printf(" ok");
            for (Eigen::Index i = 0; i < outcome.parameters.size(); ++i)
                std::printf(" %.17g", outcome.parameters[i]);
            std::printf(" %.17g %d %d %d %d\n", outcome.rss, int(outcome.winner), outcome.winnerIndex,
                        outcome.candidates, outcome.polished);
        } else {
            std::printf(" message %s\n", outcome.message.c_str());
        }
    }
    return 0;
}
