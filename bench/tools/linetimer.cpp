// linetimer REQUESTS_FILE CMD [ARGS...]
// Starts CMD with pipes, then for every line of REQUESTS_FILE writes it, waits
// for one line of output and records the round trip. Prints the median and
// mean round trip in milliseconds, and the number of lines answered:
//   median_ms mean_ms count
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: linetimer REQUESTS_FILE CMD [ARGS...]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::ifstream file(argv[1]);
    std::vector<std::string> requests;
    for (std::string line; std::getline(file, line);) requests.push_back(line + "\n");

    int in[2], out[2];
    if (pipe(in) || pipe(out)) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);

    std::vector<double> ms;
    std::string pending;
    for (const auto& request : requests) {
        auto start = std::chrono::steady_clock::now();
        if (write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) break;
        bool got = false;
        while (!got) {
            auto nl = pending.find('\n');
            if (nl != std::string::npos) {
                pending.erase(0, nl + 1);
                got = true;
                break;
            }
            char buf[65536];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
        }
        if (!got) break;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    close(in[1]);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    if (ms.empty()) {
        std::printf("nan nan 0\n");
        return 1;
    }
    double mean = 0;
    for (double v : ms) mean += v;
    mean /= ms.size();
    std::sort(ms.begin(), ms.end());
    double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("%.3f %.3f %zu\n", median, mean, ms.size());
    return 0;
}
