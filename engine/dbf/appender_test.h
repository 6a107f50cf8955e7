// Test helper: dbf_append_helper as a child process, whose standard output
// the test reads line by line. The child is killed when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vestrel::testing {

// A count of a stress test, scaled by WARELOOM_STRESS_SCALE (a factor, 1 when
// unset; 0.1 for a quick run), never below 1.
inline int StressCount(int full) {
  const char* scale = std::getenv("WARELOOM_STRESS_SCALE");
  const double factor = scale && *scale ? std::atof(scale) : 1.0;
  const int count = static_cast<int>(full * factor);
  return count < 1 ? 1 : count;
}

class Appender {
 public:
  // dbf_append_helper with `args` (see dbf_append_helper_main.cpp).
  explicit Appender(const std::vector<std::string>& args) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      static char program[] = DBF_APPEND_HELPER;
      std::vector<char*> argv{program};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    output_ = out[0];
    input_ = in[1];
  }
  // Appends `count` records tagged `tag` (0: until killed).
  Appender(const std::string& table, const std::string& tag, int count, bool memos = false)
      : Appender(memos ? std::vector<std::string>{table, tag, std::to_string(count), "--memos"}
                       : std::vector<std::string>{table, tag, std::to_string(count)}) {}
  ~Appender() {
    if (pid_ > 0) Kill();
    if (output_ >= 0) close(output_);
    if (input_ >= 0) close(input_);
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // The next line of its output, "" at its end.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Lets a helper started with --wait go on.
  void Go() {
    if (input_ >= 0) (void)!write(input_, "\n", 1);
  }
  // The exit status, or -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int input_ = -1;
};

}  // namespace vestrel::testing
