// Typing that the terminal does not show, for secrets (an access token, a
// Cloudflare token or key) typed at a prompt.
#ifndef VELMORA_PLATFORM_ECHO_OFF_H_
#define VELMORA_PLATFORM_ECHO_OFF_H_

namespace velmora::platform {

// While an EchoOff lives, a terminal (a console) on standard input does not
// show what is typed; Enter still moves to a new line. Input that is no
// terminal (a pipe, a file) is left alone. The terminal is put back as it
// was when the EchoOff goes, and also when an interrupt or a termination
// request ends the program first. One at a time, made and destroyed by one
// thread.
class EchoOff {
 public:
  EchoOff();
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  // Whether echo was on and is off now.
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Puts the terminal back as the living EchoOff found it, if there is one.
// Only async-signal-safe calls: the program's signal handler calls it.
void RestoreEchoNow();

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_ECHO_OFF_H_
