// Echo off at a Windows console: the input mode without ENABLE_ECHO_INPUT
// (line input stays on, so ReadConsoleW still returns at Enter). The console
// shows no line break for Enter then, so one is written when echo comes back.
#include <windows.h>

#include <atomic>

#include "platform/echo_off.h"

namespace velmora::platform {
namespace {

std::atomic<DWORD> g_before{0};
std::atomic<bool> g_saved{false};

}  // namespace

EchoOff::EchoOff() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(in, &mode) || (mode & ENABLE_ECHO_INPUT) == 0) return;
  g_before.store(mode);
  g_saved.store(true);
  active_ = ::SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  if (!active_) g_saved.store(false);
}

EchoOff::~EchoOff() {
  if (!active_) return;
  RestoreEchoNow();
  HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
  ::CloseHandle(out);
}

void RestoreEchoNow() {
  if (!g_saved.exchange(false)) return;
  ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), g_before.load());
}

}  // namespace velmora::platform
