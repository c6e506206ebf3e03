/*
 * Runs a test program as a child process and collects what it printed. run_program builds argv and
 * the environment before forking, sends the child's standard output and error to files in the
 * given directory, polls the child until it ends or the limit passes, then reads both files back
 * into a ProgramRun. out_lines splits the collected output. scratch_directory gives a directory
 * named after the caller's name and this process id, emptied on each call.
 */
#include "host/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tavik::testing {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that is missing gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Splits at newlines: "a\nb\n" gives two lines, and a last line without a newline still counts.
std::vector<std::string> ProgramRun::out_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Removes what an earlier call left at the same path before recreating it; e.g. name "satcli" in
// process 4242 gives <tmp>/tavik-satcli-4242.
fs::path scratch_directory(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("tavik-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
                       const std::vector<std::string>& extra_environment, std::chrono::milliseconds limit) {
  // dir is also the child's working directory, and the child only changes into it, so it must
  // exist first.
  fs::create_directories(dir);
  const fs::path out_path = dir / "program.out";
  const fs::path err_path = dir / "program.err";
  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls until exec.
#ifdef TAVIK_TEST_EMULATOR
  std::vector<std::string> words{TAVIK_TEST_EMULATOR, program.string()};
#else
  // words owns the strings argv points into, so it must live until the exec; argv[0] is also the
  // path execve runs.
  std::vector<std::string> words{program.string()};
#endif
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = extra_environment;
  // The extra entries are placed before the inherited ones.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 126 means opening the files, redirecting or changing directory failed; 127 below
    // means execve returned. The caller sees both as ordinary exit statuses.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ProgramRun run;
  // If fork fails, the run keeps ProgramRun's default values and no output is read.
  if (child < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // Polls every 5 ms instead of blocking so the deadline can be checked; past it the child is
  // killed and then reaped.
  while (::waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal, including the SIGKILL at the deadline, leaves exit_status at its
  // default.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  // The files are read only after the child is reaped, so they hold everything it wrote.
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

}  // namespace tavik::testing
