#include "terminal/terminal_input.h"

// One read takes whatever the terminal has, a whole key sequence or a burst
// of them, and the decoder splits it into keys. The key strings come from the
// description first, so its meaning of a sequence wins; the common forms of
// xterm, VT220, rxvt, PuTTY and the Linux console follow, for what the
// description lacks (screen-256color has no Ctrl keys, xterm-256color inside
// tmux no Home and End as tmux sends them).

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/keys.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_charset.h"
#include "terminal/terminal_tty.h"

namespace tomeloom {
namespace {

struct NamedKey {
  const char* name;
  KeyCode key;
};

// The description's keys that have a PC key.
const NamedKey kTerminfoKeys[] = {
    {"kcuu1", kKeyUp},     {"kcud1", kKeyDown},  {"kcub1", kKeyLeft},  {"kcuf1", kKeyRight},
    {"khome", kKeyHome},   {"kend", kKeyEnd},    {"kpp", kKeyPgUp},    {"knp", kKeyPgDn},
    {"kich1", kKeyIns},    {"kdch1", kKeyDel},   {"kent", kKeyEnter},  {"kcbt", 0x0F00},  // Shift+Tab
    // The keypad's corners and centre, and VT220 Find and Select where Home and End sit.
    {"ka1", kKeyHome},     {"ka3", kKeyPgUp},    {"kc1", kKeyEnd},     {"kc3", kKeyPgDn},
    {"kb2", 0x4C00},       {"kfnd", kKeyHome},   {"kslt", kKeyEnd},
    // The PC gives Shift+arrow and the like as the plain key.
    {"kri", kKeyUp},       {"kind", kKeyDown},   {"kLFT", kKeyLeft},   {"kRIT", kKeyRight},
    {"kHOM", kKeyHome},    {"kEND", kKeyEnd},    {"kPRV", kKeyPgUp},   {"kNXT", kKeyPgDn},
    {"kIC", kKeyIns},      {"kDC", kKeyDel},
};

// Extended key names (xterm's modified keys), with 3 for Alt and 5 for Ctrl.
struct ExtendedName {
  const char* base;
  PcKey key;
};
const ExtendedName kExtendedNames[] = {
    {"kUP", PcKey::kUp},     {"kDN", PcKey::kDown},   {"kLFT", PcKey::kLeft},
    {"kRIT", PcKey::kRight}, {"kHOM", PcKey::kHome},  {"kEND", PcKey::kEnd},
    {"kPRV", PcKey::kPgUp},  {"kNXT", PcKey::kPgDn},  {"kIC", PcKey::kIns},
    {"kDC", PcKey::kDel},
};

struct Sequence {
  const char* bytes;
  KeyCode key;
};
const Sequence kFallbackSequences[] = {
    {"\x1b[A", kKeyUp},          {"\x1bOA", kKeyUp},
    {"\x1b[B", kKeyDown},        {"\x1bOB", kKeyDown},
    {"\x1b[C", kKeyRight},       {"\x1bOC", kKeyRight},
    {"\x1b[D", kKeyLeft},        {"\x1bOD", kKeyLeft},
    {"\x1b[H", kKeyHome},        {"\x1bOH", kKeyHome},
    {"\x1b[1~", kKeyHome},       {"\x1b[7~", kKeyHome},
    {"\x1b[F", kKeyEnd},         {"\x1bOF", kKeyEnd},
    {"\x1b[4~", kKeyEnd},        {"\x1b[8~", kKeyEnd},
    {"\x1b[5~", kKeyPgUp},       {"\x1b[6~", kKeyPgDn},
    {"\x1b[2~", kKeyIns},        {"\x1b[3~", kKeyDel},
    {"\x1b[5;5~", kKeyCtrlPgUp}, {"\x1b[6;5~", kKeyCtrlPgDn},
    {"\x1b[1;5D", kKeyCtrlLeft}, {"\x1b[1;5C", kKeyCtrlRight},
    {"\x1b[5^", kKeyCtrlPgUp},   {"\x1b[6^", kKeyCtrlPgDn},  // rxvt
    {"\x1bOd", kKeyCtrlLeft},    {"\x1bOc", kKeyCtrlRight},  // rxvt
    {"\x1b[1;5H", 0x7700},       {"\x1b[1;5F", 0x7500},      // Ctrl+Home, Ctrl+End
    {"\x1b[1;5A", 0x8D00},       {"\x1b[1;5B", 0x9100},      // Ctrl+Up, Ctrl+Down
    {"\x1bOP", kKeyF1},          {"\x1bOQ", kKeyF2},
    {"\x1bOR", kKeyF3},          {"\x1bOS", kKeyF4},
    {"\x1b[15~", kKeyF5},
    {"\x1b[[A", kKeyF1},         {"\x1b[[B", kKeyF2},        // Linux console
    {"\x1b[[C", kKeyF3},         {"\x1b[[D", kKeyF4},
    {"\x1b[[E", kKeyF5},
    {"\x1b[11~", kKeyF1},        {"\x1b[12~", kKeyF2},       // VT220, PuTTY
    {"\x1b[13~", kKeyF3},        {"\x1b[14~", kKeyF4},
    {"\x1b[1;3P", kKeyAltF1},
};

constexpr int kDefaultEscapeDelayMs = 25;
// A look for keys this soon after the input was found empty is answered
// "none" without asking the terminal: such a poll costs about as much as
// drawing a line step, and a key that came meanwhile is read by the next
// wait before it blocks, so only the frame it shares is lost.
constexpr long kQuietNs = 1000000;

struct InputState {
  KeyDecoder decoder;
  int escape_delay_ms = kDefaultEscapeDelayMs;
  long long drained_ns = -1;  // when the input was last seen empty; -1: not lately
  bool poll_only = false;     // the plain wait cannot read the terminal alone
};
InputState input;

long long NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Learn(const char* bytes, KeyCode key) {
  if (bytes != nullptr) input.decoder.Learn(bytes, key);
}

void LearnKeys() {
  KeyDecoder& decoder = input.decoder;
  decoder.Forget();
  for (const NamedKey& named : kTerminfoKeys) Learn(TerminalKeyString(named.name), named.key);
  // xterm numbers the F keys in dozens: plain, Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
  static constexpr int kDozenModifiers[] = {0, kModShift, kModCtrl, kModCtrl, kModAlt, kModAlt};
  for (int n = 1; n <= 63; ++n) {
    const std::string name = "kf" + std::to_string(n);
    const PcKey key = static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (n - 1) % 12);
    Learn(TerminalKeyString(name.c_str()), ModifiedKey(key, kDozenModifiers[(n - 1) / 12]));
  }
  for (const ExtendedName& name : kExtendedNames) {
    for (int modifiers : {kModAlt, kModCtrl}) {
      const std::string capability = std::string(name.base) + (modifiers == kModAlt ? "3" : "5");
      Learn(TerminalKeyString(capability.c_str()), ModifiedKey(name.key, modifiers));
    }
  }
  for (const Sequence& sequence : kFallbackSequences) Learn(sequence.bytes, sequence.key);
}

int EscapeDelay() {
  const char* text = getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return kDefaultEscapeDelayMs;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 10000) return kDefaultEscapeDelayMs;
  return static_cast<int>(value);
}

}  // namespace

void StartInput(bool utf8) {
  LearnKeys();
  input.decoder.SetCharset(utf8 ? nullptr : FromCharset);
  input.decoder.Reset();
  input.escape_delay_ms = EscapeDelay();
  input.drained_ns = -1;
  input.poll_only = false;
  NowNs();  // its first call maps code that the first key would pay for
  // Keys typed before the program was ready belong to the shell, not to us.
  tcflush(STDIN_FILENO, TCIFLUSH);
}

InputResult ReadInput(int wait_ms, KeyDecoder::KeySink take, void* context, int other_fd, int second_fd,
                      int third_fd) {
  KeyDecoder& decoder = input.decoder;
  const bool open = decoder.Pending();
  if (wait_ms == 0 && !open && input.drained_ns >= 0 && NowNs() - input.drained_ns < kQuietNs) {
    return InputResult::kTimeout;
  }
  const int wait = open ? decoder.WaitMilliseconds(input.escape_delay_ms) : wait_ms;
  // A key begun (a lone Esc, until its delay is over) comes before the
  // other input: a busy one would keep it waiting for ever.
  if (open) other_fd = second_fd = third_fd = -1;
  if (wait < 0 && !open && other_fd < 0 && second_fd < 0 && third_fd < 0 && !input.poll_only) {
    uint8_t bytes[512];
    bool signalled = false;
    const ssize_t count = ReadKeysUntilSignal(bytes, sizeof bytes, &signalled);
    input.drained_ns = -1;
    if (count > 0) {
      // Less than the buffer holds: the terminal had no more.
      if (static_cast<size_t>(count) < sizeof bytes) input.drained_ns = NowNs();
      decoder.FeedBytes(bytes, static_cast<size_t>(count), take, context);
      return InputResult::kKeys;
    }
    if (count == 0) return InputResult::kLost;
    if (errno == EINTR) return InputResult::kWoken;
    if (errno != EAGAIN && errno != ENOTTY) return InputResult::kLost;
    // A terminal left non-blocking, or no descriptor of its own: poll.
    input.poll_only = true;
  }
  // A descriptor of -1 is skipped by poll.
  struct pollfd waits[5] = {{STDIN_FILENO, POLLIN, 0},
                            {WakeupFd(), POLLIN, 0},
                            {other_fd, POLLIN, 0},
                            {second_fd, POLLIN, 0},
                            {third_fd, POLLIN, 0}};
  const int ready = poll(waits, 5, wait);
  if (ready < 0) return InputResult::kWoken;
  input.drained_ns = -1;
  if (ready == 0) {
    if (!open) {
      if (wait == 0) input.drained_ns = NowNs();
      return InputResult::kTimeout;
    }
    decoder.FeedSilence(take, context);
    return InputResult::kKeys;
  }
  if (waits[1].revents != 0) DrainWakeups();
  if (waits[0].revents & POLLIN) {
    uint8_t bytes[512];
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count > 0) {
      // Less than the buffer holds: the terminal had no more.
      if (static_cast<size_t>(count) < sizeof bytes) input.drained_ns = NowNs();
      decoder.FeedBytes(bytes, static_cast<size_t>(count), take, context);
      return InputResult::kKeys;
    }
    if (count == 0 || (errno != EINTR && errno != EAGAIN)) return InputResult::kLost;
    return InputResult::kWoken;
  }
  if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return InputResult::kLost;
  if ((other_fd >= 0 && waits[2].revents != 0) || (second_fd >= 0 && waits[3].revents != 0) ||
      (third_fd >= 0 && waits[4].revents != 0)) {
    return InputResult::kOther;
  }
  return InputResult::kWoken;
}

}  // namespace tomeloom
