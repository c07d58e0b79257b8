// Runs a Windows program with exactly the environment a test chose, for the
// end-to-end tests of the Windows build under wine.
//
//   wine velmora_env_launcher.exe PROGRAM [ARGS...]
//
// Wine builds a Windows program's environment itself: it drops HOME and
// sets USERPROFILE, HOMEDRIVE and HOMEPATH from its prefix, so a test could
// not choose them. The test therefore passes each variable NAME=VALUE as
// VELMORA_ENV_NAME=VALUE; this launcher starts PROGRAM with those variables
// (prefix removed) and the few a Windows process needs to run (SystemRoot,
// windir, ComSpec, PATH to the system directories), hands on its standard
// handles and returns PROGRAM's exit status.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// One argument quoted the way CommandLineToArgvW and the C runtime read it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The child's environment block: the chosen variables, then the system's.
std::vector<wchar_t> Environment() {
  static const wchar_t kPrefix[] = L"VELMORA_ENV_";
  static const wchar_t* const kKept[] = {L"SystemRoot=", L"windir=", L"SystemDrive=", L"ComSpec=",
                                         L"PATHEXT=", L"TEMP=", L"TMP="};
  std::vector<std::wstring> vars;
  bool has_path = false;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
    const std::wstring var(p);
    if (var.rfind(kPrefix, 0) == 0) {
      vars.push_back(var.substr(std::wcslen(kPrefix)));
      has_path |= _wcsnicmp(vars.back().c_str(), L"PATH=", 5) == 0;
      continue;
    }
    for (const wchar_t* kept : kKept) {
      if (_wcsnicmp(var.c_str(), kept, std::wcslen(kept)) == 0) vars.push_back(var);
    }
  }
  ::FreeEnvironmentStringsW(block);
  if (!has_path) vars.push_back(L"PATH=C:\\windows\\system32;C:\\windows");
  std::vector<wchar_t> out;
  for (const std::wstring& var : vars) {
    out.insert(out.end(), var.begin(), var.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputws(L"usage: velmora_env_launcher PROGRAM [ARGS...]\n", stderr);
    return 125;
  }
  std::wstring command_line = Quote(argv[1]);
  for (int i = 2; i < argc; ++i) command_line += L" " + Quote(argv[i]);
  std::vector<wchar_t> env = Environment();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        env.data(), nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"velmora_env_launcher: cannot start %ls (error %lu)\n", argv[1], ::GetLastError());
    return 126;
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
