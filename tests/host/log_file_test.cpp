// The log file as the real shared library opens it, seen by a host: only a
// regular file takes the log (a FIFO that nobody reads never holds the
// load, one that is read gets nothing), a symbolic link at the path is not
// followed, a new file and its new folders are the owner's alone, and the
// activation codes a host passes never reach the file. Each scenario loads
// the library in a child process.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "taviksat/taviksat.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

struct Load {
  std::vector<std::pair<std::string, std::string>> environment = {};
  std::string settings_file = {};  // written to the current directory when not empty
  mode_t umask = 022;
  // Runs with the library loaded; what it returns is kept in result.txt.
  std::function<std::string(void* library)> calls = {};
};

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavik-log-file-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Loads the library in a child, runs the calls, unloads it. False when the
  // child did not end by itself within the limit (it is killed then).
  bool run(const Load& load) {
    if (!load.settings_file.empty()) std::ofstream(dir_ / "mfe-config.ini") << load.settings_file;
    const pid_t child = ::fork();
    if (child == 0) {
      if (::chdir(dir_.c_str()) != 0) _exit(3);
      ::umask(load.umask);
      ::unsetenv("LOG_LEVEL_MFE");
      ::unsetenv("LOG_FILE_MFE");
      for (const auto& [name, value] : load.environment) ::setenv(name.c_str(), value.c_str(), 1);
      void* library = ::dlopen(TAVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) _exit(4);
      const std::string result = load.calls ? load.calls(library) : "";
      std::ofstream(dir_ / "result.txt") << result;
      ::dlclose(library);
      _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) != child) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return true;
  }

  std::string result() const { return read_text(dir_ / "result.txt"); }

  fs::path dir_;
};

// The call every scenario makes: with no module anywhere, the disconnected text.
std::string consult(void* library) {
  return reinterpret_cast<decltype(&ConsultarSAT)>(::dlsym(library, "ConsultarSAT"))(4321);
}
constexpr const char* disconnected = "004321|9999|SAT Desconectado";

TEST_F(LogFile, AFifoIsNeverWrittenAndNeverHoldsTheLoad) {
  const fs::path fifo = dir_ / "mfe.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool read;  // a reader holds the FIFO open
    bool from_settings;
  };
  for (const Case c : {Case{"unread, from the environment", false, false}, Case{"unread, from the settings", false, true},
                       Case{"read", true, false}}) {
    const int reader = c.read ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    Load load{.calls = consult};
    if (c.from_settings) {
      load.settings_file = "[logging]\nlevel=trace\nfile=" + fifo.string() + "\n";
    } else {
      load.environment = {{"LOG_LEVEL_MFE", "trace"}, {"LOG_FILE_MFE", fifo.string()}};
    }
    ASSERT_TRUE(run(load)) << c.name << ": the load never returned";
    EXPECT_EQ(result(), disconnected) << c.name;
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << c.name << ": the log went into the FIFO";
      ::close(reader);
    }
    fs::remove(dir_ / "mfe-config.ini");
  }
}

TEST_F(LogFile, NoFileLogThroughASymbolicLinkOrIntoADevice) {
  const fs::path target = dir_ / "elsewhere.txt";
  std::ofstream(target) << "kept\n";
  fs::create_symlink(target, dir_ / "link.log");
  fs::create_symlink(dir_ / "missing.txt", dir_ / "dangling.log");
  for (const fs::path& path : {dir_ / "link.log", dir_ / "dangling.log", fs::path("/dev/null")}) {
    ASSERT_TRUE(run({.environment = {{"LOG_LEVEL_MFE", "trace"}, {"LOG_FILE_MFE", path.string()}}, .calls = consult}))
        << path;
    EXPECT_EQ(result(), disconnected) << path;
  }
  EXPECT_EQ(read_text(target), "kept\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing.txt"));
}

TEST_F(LogFile, ANewFileAndItsNewFoldersAreTheOwnersAlone) {
  // Even under a umask that takes nothing away.
  const fs::path path = dir_ / "logs" / "day" / "mfe.log";
  ASSERT_TRUE(run({.environment = {{"LOG_LEVEL_MFE", "info"}, {"LOG_FILE_MFE", path.string()}}, .umask = 0}));
  EXPECT_EQ(mode_of(dir_ / "logs"), 0700u);
  EXPECT_EQ(mode_of(dir_ / "logs" / "day"), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_NE(read_text(path).find("[INFO] Enabling compression"), std::string::npos);
  // An existing file keeps its mode and takes the log.
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(run({.environment = {{"LOG_LEVEL_MFE", "info"}, {"LOG_FILE_MFE", path.string()}}}));
  EXPECT_EQ(mode_of(path), 0640u);
}

// Each export that carries a code, called at debug level: its "Sending"
// line keeps its shape with "********" for every code.
struct Secret {
  const char* call;  // the export, for the failure message
  std::function<void(void* library)> make;
  const char* sending;  // the line's message
};

template <class F>
F* export_of(void* library, const char* name) {
  return reinterpret_cast<F*>(::dlsym(library, name));
}

#define TAVIK_CALL_EXPORT(library, name, ...) export_of<decltype(::name)>(library, #name)(__VA_ARGS__)

constexpr const char* code = "S3cr3tAtiv";

const std::vector<Secret>& secrets() {
  static const std::vector<Secret> cases = {
      {"ConsultarStatusOperacional", [](void* l) { TAVIK_CALL_EXPORT(l, ConsultarStatusOperacional, 101, code); },
       "Sending: Body { code: ConsultarStatusOperacional, source: Lib, fields: Fields { num_session: 101, contents: "
       "[\"********\"] } }"},
      {"EnviarDadosVenda", [](void* l) { TAVIK_CALL_EXPORT(l, EnviarDadosVenda, 102, code, "<CFe/>"); },
       "Sending: Body { code: EnviarDadosVenda, source: Lib, fields: Fields { num_session: 102, contents: "
       "[\"********\", \"<CFe/>\"] } }"},
      {"AtivarSAT", [](void* l) { TAVIK_CALL_EXPORT(l, AtivarSAT, 103, 1, code, "16716114000172", 35); },
       "Sending: Body { code: AtivarSAT, source: Lib, fields: Fields { num_session: 103, contents: [\"1\", "
       "\"********\", \"16716114000172\", \"35\"] } }"},
      {"TrocarCodigoDeAtivacao",
       [](void* l) { TAVIK_CALL_EXPORT(l, TrocarCodigoDeAtivacao, 104, code, 1, "N0v0C0d1g0", "N0v0C0d1g0"); },
       "Sending: Body { code: TrocarCodigoDeAtivacao, source: Lib, fields: Fields { num_session: 104, contents: "
       "[\"********\", \"1\", \"********\", \"********\"] } }"},
      // With the emergency code instead of the activation code.
      {"TrocarCodigoDeAtivacao (emergency)",
       [](void* l) { TAVIK_CALL_EXPORT(l, TrocarCodigoDeAtivacao, 105, "Em3rg3nc1a", 2, "N0v0C0d1g0", "0utr0C0d1g0"); },
       "Sending: Body { code: TrocarCodigoDeAtivacao, source: Lib, fields: Fields { num_session: 105, contents: "
       "[\"********\", \"2\", \"********\", \"********\"] } }"},
      {"ConsultarNumeroSessao", [](void* l) { TAVIK_CALL_EXPORT(l, ConsultarNumeroSessao, 106, code, 77); },
       "Sending: Body { code: ConsultarNumeroSessao, source: Lib, fields: Fields { num_session: 106, contents: "
       "[\"********\", \"77\"] } }"},
      {"CancelarUltimaVenda", [](void* l) { TAVIK_CALL_EXPORT(l, CancelarUltimaVenda, 107, code, "CFe1", "<x/>"); },
       "Sending: Body { code: CancelarUltimaVenda, source: Lib, fields: Fields { num_session: 107, contents: "
       "[\"********\", \"CFe1\", \"<x/>\"] } }"},
      {"ConsultarStatusOperacionalMFE", [](void* l) { TAVIK_CALL_EXPORT(l, ConsultarStatusOperacionalMFE, 108, code); },
       "Sending MFE msg: Body { code: ConsultarStatusOperacionalMFE, source: Lib, fields: Fields { num_session: "
       "Some(108), contents: [\"********\"] } }"},
      {"ConfigurarInterfaceDeRedeMFE",
       [](void* l) { TAVIK_CALL_EXPORT(l, ConfigurarInterfaceDeRedeMFE, 109, code, "<config/>"); },
       "Sending MFE msg: Body { code: ConfigurarInterfaceDeRedeMFE, source: Lib, fields: Fields { num_session: "
       "Some(109), contents: [\"********\", \"<config/>\"] } }"},
      // Without a code: shown as they are.
      {"ConsultarSAT", [](void* l) { TAVIK_CALL_EXPORT(l, ConsultarSAT, 110); },
       "Sending: Body { code: ConsultarSAT, source: Lib, fields: Fields { num_session: 110, contents: [] } }"},
      {"InformarProducaoMFE", [](void* l) { TAVIK_CALL_EXPORT(l, InformarProducaoMFE, 111, "a", "b", "c"); },
       "Sending MFE msg: Body { code: InformarProducaoMFE, source: Lib, fields: Fields { num_session: Some(111), "
       "contents: [\"a\", \"b\", \"c\"] } }"},
  };
  return cases;
}

// The SAT exports that take the activation code as their only code, first.
void call_the_other_sat_exports(void* l) {
  TAVIK_CALL_EXPORT(l, AtualizarSoftwareSAT, 201, code);
  TAVIK_CALL_EXPORT(l, ExtrairLogs, 202, code);
  TAVIK_CALL_EXPORT(l, AssociarAssinatura, 203, code, "16716114000172", "assinatura");
  TAVIK_CALL_EXPORT(l, ConsultarUltimaSessaoFiscal, 204, code);
  TAVIK_CALL_EXPORT(l, ConfigurarInterfaceDeRede, 205, code, "<config/>");
  TAVIK_CALL_EXPORT(l, BloquearSAT, 206, code);
  TAVIK_CALL_EXPORT(l, DesbloquearSAT, 207, code);
  TAVIK_CALL_EXPORT(l, TesteFimAFim, 208, code, "<CFe/>");
  TAVIK_CALL_EXPORT(l, ComunicarCertificadoICPBRASIL, 209, code, "certificado");
}

TEST_F(LogFile, CodesAreMaskedInEverySendingLine) {
  const fs::path path = dir_ / "mfe.log";
  ASSERT_TRUE(run({.environment = {{"LOG_LEVEL_MFE", "debug"}, {"LOG_FILE_MFE", path.string()}},
                   .calls = [](void* library) {
                     for (const Secret& s : secrets()) s.make(library);
                     call_the_other_sat_exports(library);
                     return std::string();
                   }}));
  const std::string log = read_text(path);
  for (const Secret& s : secrets()) {
    EXPECT_NE(log.find(std::string("[DEBUG] mfe::messages: ") + s.sending + "\n"), std::string::npos)
        << s.call << "\n" << log;
  }
  for (const char* secret : {code, "Em3rg3nc1a", "N0v0C0d1g0", "0utr0C0d1g0"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log:\n" << log;
  }
  // Each of the nine other exports sent its code masked.
  std::size_t masked_first = 0;
  for (std::size_t at = log.find("contents: [\"********\""); at != std::string::npos;
       at = log.find("contents: [\"********\"", at + 1)) {
    ++masked_first;
  }
  EXPECT_EQ(masked_first, 8u + 9u);
}

}  // namespace
