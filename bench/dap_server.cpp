// The debugger server through its protocol, as an editor drives it:
//   - a step (one instruction, and one PL/0 line of an endless loop) from the request to the
//     stopped event and the stack trace that follows it: the adapter's
//     time per step, which should be well under a millisecond;
//   - a continue of an endless loop to the instruction limit, beside
//     `dravik-cli run` of the same program with the same limit: the two
//     should be within 10% of each other (the run loop unpaced).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kCli = std::string(DRAVIK_BINARY_DIR) + "/dravik-cli";
constexpr long long kLoopInstructions = 200000000;

const char kLoop[] = "var i;\nbegin\n  i := 0;\n  while 0 = 0 do\n    i := i + 1\nend.\n";

struct Folder {
  fs::path dir;
  Folder() {
    char pattern[] = "/tmp/dravik-bench-dap-XXXXXX";
    dir = mkdtemp(pattern);
    std::ofstream(dir / "loop.pl0") << kLoop;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  ~Folder() { fs::remove_all(dir); }
};

Folder& Work() {
  static Folder folder;
  return folder;
}

// dravik-cli dap on two pipes.
class Adapter {
 public:
  Adapter() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(kCli.c_str(), kCli.c_str(), "dap", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Adapter() {
    Request("disconnect", "{}");
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
  }
  // Sends a request and reads messages up to its response; an event
  // whose text holds `until` may be waited for as well.
  void Request(const std::string& command, const std::string& arguments, const std::string& until = "") {
    const std::string body = "{\"seq\":" + std::to_string(++seq_) + ",\"type\":\"request\",\"command\":\"" +
                             command + "\",\"arguments\":" + arguments + "}";
    const std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (write(to_, message.data(), message.size()) != static_cast<ssize_t>(message.size())) std::abort();
    bool responded = false, seen = until.empty();
    const std::string response = "\"request_seq\":" + std::to_string(seq_) + ",";
    while (!responded || !seen) {
      const std::string got = Read();
      if (got.empty()) return;
      if (got.find("\"type\":\"response\"") != std::string::npos && got.find(response) != std::string::npos) {
        responded = true;
        // A refused request brings no event.
        if (got.find("\"success\":false") != std::string::npos) seen = true;
      }
      if (!seen && got.find(until) != std::string::npos) seen = true;
      if (!seen && got.find("\"event\":\"terminated\"") != std::string::npos) {
        std::fprintf(stderr, "the program ended before %s\n", until.c_str());
        std::abort();
      }
    }
  }
  // Reads messages until one holds `what`.
  void WaitFor(const std::string& what) {
    for (std::string got = Read(); !got.empty() && got.find(what) == std::string::npos; got = Read()) {
    }
  }

 private:
  std::string Read() {
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t length = std::stoul(buffer_.substr(16, end - 16));
        if (buffer_.size() >= end + 4 + length) {
          std::string body = buffer_.substr(end + 4, length);
          buffer_.erase(0, end + 4 + length);
          return body;
        }
      }
      char chunk[65536];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_;
  int to_, from_;
  long long seq_ = 0;
  std::string buffer_;
};

std::string LaunchArgs(const std::string& program, const std::string& extra) {
  const fs::path dir = Work().dir;
  return "{\"program\":\"" + (dir / program).string() + "\",\"media\":\"" + (dir / "media").string() + "\"" +
         extra + "}";
}

void Step(benchmark::State& state, const char* granularity) {
  Adapter dap;
  dap.Request("initialize", "{\"adapterID\":\"dravik\"}");
  // The endless loop: a step never meets the program's end.
  // Straight into memory: the steps are the program's, not the loader's.
  dap.Request("launch", LaunchArgs("loop.pl0", ",\"stopOnEntry\":true,\"direct\":true"), "\"initialized\"");
  dap.Request("configurationDone", "{}", "\"reason\":\"entry\"");
  const std::string args = std::string("{\"threadId\":1,\"granularity\":\"") + granularity + "\"}";
  for (auto _ : state) {
    dap.Request("next", args, "\"event\":\"stopped\"");
    dap.Request("stackTrace", "{\"threadId\":1}");
  }
}

void BM_StepInstruction(benchmark::State& state) { Step(state, "instruction"); }
void BM_StepLine(benchmark::State& state) { Step(state, "statement"); }
BENCHMARK(BM_StepInstruction)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepLine)->Unit(benchmark::kMicrosecond);

void BM_ContinueToLimit(benchmark::State& state) {
  for (auto _ : state) {
    Adapter dap;
    dap.Request("initialize", "{\"adapterID\":\"dravik\"}");
    dap.Request("launch", LaunchArgs("loop.pl0", ",\"maxInstructions\":" + std::to_string(kLoopInstructions)),
                "\"initialized\"");
    dap.Request("configurationDone", "{}", "\"event\":\"exited\"");
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(kLoopInstructions) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ContinueToLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RunToLimit(benchmark::State& state) {
  const fs::path dir = Work().dir;
  const std::string command = "cd '" + dir.string() + "' && '" + kCli + "' run loop.pl0 --media media-run " +
                              "--max-instructions " + std::to_string(kLoopInstructions) + " 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) == -1) std::abort();
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(kLoopInstructions) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunToLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
